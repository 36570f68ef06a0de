/*
 * Reads a ZIP archive's central directory straight from a QIODevice and checks each entry against
 * the file before anything is unpacked. read() finds the end record among the file's last 22 +
 * 65535 bytes, seeks to the directory offset it gives, and parses each fixed 46-byte central
 * header with its variable name, extra and comment fields. deliverable() compares an entry with
 * its local header and, for deflated data, inflates it chunk by chunk to confirm the declared
 * size. EntryView presents one entry as a complete single-entry archive: its local header and data
 * followed by a freshly built central header and end record.
 */
#include "zipdirectory.h"

#include <QDir>
#include <QIODevice>
#include <QStringList>

#include <cstring>
#include <limits>

#include <zlib.h>

namespace ZipDirectory {

namespace {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 EndRecordSignature = 0x06054b50;
constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndRecordSize = 22;
// The end record's comment length is a 16-bit field, so the record can lie at most this far before
// the end of the file.
constexpr int MaxCommentSize = 65535;
constexpr quint16 HighestVersion = 20;
constexpr int ChunkSize = 64 * 1024;

// Little-endian read; the caller must guarantee two readable bytes at p.
quint16 u16(const char *p)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    return quint16(b[0] | (b[1] << 8));
}

quint32 u32(const char *p)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

// The end record nearest the end of the file, as the reader searches for it.
qint64 findEndRecord(QIODevice *archive, QByteArray *record)
{
    const qint64 size = archive->size();
    if (size < EndRecordSize)
        return -1;
    // The search window is the record plus the longest comment: a 100000-byte file is read from
    // 100000 - 22 - 65535 = 34443, and any file under 65557 bytes is read from 0.
    const qint64 tailStart = qMax<qint64>(0, size - EndRecordSize - MaxCommentSize);
    if (!archive->seek(tailStart))
        return -1;
    const QByteArray tail = archive->read(size - tailStart);
    if (tail.size() != size - tailStart)
        return -1;
    // Scanning backwards from the last position where a whole record fits returns the match
    // nearest the end.
    for (int pos = tail.size() - EndRecordSize; pos >= 0; --pos) {
        if (u32(tail.constData() + pos) == EndRecordSignature) {
            *record = tail.mid(pos, EndRecordSize);
            return tailStart + pos;
        }
    }
    return -1;
}

// Inflates the raw deflate stream of `compressedSize` bytes at the device's
// position in small pieces, without keeping the output.
bool inflatesTo(QIODevice *archive, qint64 compressedSize, qint64 expectedSize)
{
    // Zero initialisation leaves the allocator fields null, so zlib uses its defaults; negative
    // window bits select raw deflate with no zlib header, as ZIP stores it.
    z_stream zs = {};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return false;
    QByteArray in(ChunkSize, Qt::Uninitialized);
    QByteArray out(ChunkSize, Qt::Uninitialized);
    qint64 left = compressedSize;
    bool ended = false;
    bool ok = true;
    while (ok && !ended) {
        // New input is read only after zlib has consumed the previous chunk, and never more than
        // `left`, so the read stays inside the entry's data.
        if (zs.avail_in == 0) {
            if (left == 0) {
                ok = false;   // the stream runs past its compressed size
                break;
            }
            const qint64 n = archive->read(in.data(), qMin<qint64>(left, ChunkSize));
            if (n <= 0) {
                ok = false;
                break;
            }
            left -= n;
            zs.next_in = reinterpret_cast<Bytef *>(in.data());
            zs.avail_in = uInt(n);
        }
        // The output buffer is overwritten every round; only total_out is kept.
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            ended = true;
        else if (rc != Z_OK)
            ok = false;
        // Inflating stops as soon as output passes the declared size, so a stream that expands
        // enormously costs at most about one chunk past it.
        if (qint64(zs.total_out) > expectedSize)
            ok = false;
    }
    // All three must hold: no error, the stream end reached, and exactly the declared output.
    // Expecting 1000 bytes and ending at 999 fails.
    const bool exact = ok && ended && qint64(zs.total_out) == expectedSize;
    inflateEnd(&zs);
    return exact;
}

// Values above 0xffff keep only their low 16 bits.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Where the entry's data ends, from its local header; -1 when the header
// cannot be read.
qint64 dataEnd(QIODevice *archive, const Entry &entry)
{
    if (!archive->seek(entry.localHeaderOffset))
        return -1;
    const QByteArray local = archive->read(LocalHeaderSize);
    if (local.size() != LocalHeaderSize)
        return -1;
    // Name and extra lengths come from the local header, at offsets 26 and 28, not from the
    // central copy. Offset 100, name 8, extra 0 and compressed size 500 give 100 + 30 + 8 + 0 +
    // 500 = 638.
    return qint64(entry.localHeaderOffset) + LocalHeaderSize + u16(local.constData() + 26)
           + u16(local.constData() + 28) + entry.compressedSize;
}

} // namespace

QVector<Entry> read(QIODevice *archive)
{
    QVector<Entry> entries;
    if (!archive->isReadable() || !archive->seek(0))
        return entries;
    // A file that does not begin with a local header gives an empty list, even when it has a valid
    // end record.
    const QByteArray signature = archive->read(4);
    if (signature.size() != 4 || u32(signature.constData()) != LocalHeaderSignature)
        return entries;

    QByteArray end;
    if (findEndRecord(archive, &end) < 0)
        return entries;
    // In the end record, the directory's offset is at 16 and the total entry count at 10.
    const quint32 directoryStart = u32(end.constData() + 16);
    const int count = u16(end.constData() + 10);
    // The reader keeps the offset in an int; past that it reads from wherever
    // it happens to be, which nothing here should imitate.
    if (directoryStart > quint32(std::numeric_limits<int>::max()) || !archive->seek(directoryStart))
        return entries;

    for (int i = 0; i < count; ++i) {
        const QByteArray header = archive->read(CentralHeaderSize);
        // A short or wrongly signed header ends the loop, and the entries read so far are
        // returned, so the result can hold fewer than `count`.
        if (header.size() != CentralHeaderSize || u32(header.constData()) != CentralHeaderSignature)
            break;
        const char *h = header.constData();
        Entry entry;
        entry.versionMadeBy = u16(h + 4);
        entry.versionNeeded = u16(h + 6);
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        // The time and date at 12 and 14, and the disk number and internal attributes at 34 to 37,
        // are not kept.
        entry.crc = u32(h + 16);
        entry.compressedSize = u32(h + 20);
        entry.uncompressedSize = u32(h + 24);
        entry.externalAttributes = u32(h + 38);
        entry.localHeaderOffset = u32(h + 42);
        const int nameLength = u16(h + 28);
        const int extraLength = u16(h + 30);
        const int commentLength = u16(h + 32);
        entry.rawName = archive->read(nameLength);
        if (entry.rawName.size() != nameLength)
            break;
        // The extra field and comment are read only to move the device to the next header.
        if (archive->read(extraLength).size() != extraLength)
            break;
        if (archive->read(commentLength).size() != commentLength)
            break;
        entries.append(entry);
    }
    return entries;
}

bool isEmptyArchive(QIODevice *archive)
{
    QByteArray record;
    // Total entry count, after the signature and the two disk fields.
    return findEndRecord(archive, &record) >= 0 && u16(record.constData() + 10) == 0;
}

QString decodedName(const Entry &entry)
{
    return (entry.flags & Utf8NameFlag) ? QString::fromUtf8(entry.rawName) : QString::fromLocal8Bit(entry.rawName);
}

QString readerPath(const QString &decoded)
{
    const QString path = QDir::fromNativeSeparators(decoded);
    int from = 0;
    // Leading dots and slashes are stripped together, so "../Images/x.png" becomes "Images/x.png"
    // and ".hidden" becomes "hidden".
    while (from < path.size() && (path.at(from) == QLatin1Char('.') || path.at(from) == QLatin1Char('/')))
        ++from;
    int to = path.size();
    while (to > from && path.at(to - 1) == QLatin1Char('/'))
        --to;
    return path.mid(from, to - from);
}

QString lookupKey(const Entry &entry)
{
    // Always decodes with the local 8-bit encoding, whatever the UTF-8 flag says, unlike
    // decodedName().
    return QString::fromLocal8Bit(entry.rawName);
}

QString extractionPath(const QString &decoded)
{
    if (decoded.isEmpty() || decoded.endsWith(QLatin1Char('/')) || decoded.startsWith(QLatin1Char('/'))
        || decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0)))
        return QString();
    // An ASCII letter followed by ':' counts as a drive-letter path, as in "C:x.png".
    if (decoded.size() >= 2 && decoded.at(1) == QLatin1Char(':') && decoded.at(0).unicode() < 128
        && decoded.at(0).isLetter())
        return QString();

    QStringList parts = decoded.split(QLatin1Char('/'));
    // Only leading "." parts are dropped, and only while another part remains: "./a.png" becomes
    // "a.png", while a lone "." stays and is refused below.
    while (parts.size() > 1 && parts.first() == QLatin1String("."))
        parts.removeFirst();
    for (const QString &part : qAsConst(parts)) {
        // Also refuses "." and "..": hidden names are never packed, so an
        // archive that holds one did not come from the packing.
        if (part.isEmpty() || part.startsWith(QLatin1Char('.')))
            return QString();
    }
    if (parts.size() == 1)
        return parts.first();
    // "Images/Pic.png" is accepted; "Images/sub/x.png" and "Other/x.png" give an empty text.
    if (parts.size() == 2 && (parts.first() == QLatin1String("Images") || parts.first() == QLatin1String("Watchfaces")))
        return parts.join(QLatin1Char('/'));
    return QString();
}

bool deliverable(QIODevice *archive, const Entry &entry)
{
    if ((entry.flags & EncryptedFlag) || entry.versionNeeded > HighestVersion)
        return false;
    if (entry.compressedSize >= MaxEntrySize || entry.uncompressedSize >= MaxEntrySize)
        return false;
    const qint64 fileSize = archive->size();
    const qint64 offset = entry.localHeaderOffset;
    // The fixed header must fit inside the file before it is read; the data range is checked once
    // the name and extra lengths are known.
    if (offset + LocalHeaderSize > fileSize || !archive->seek(offset))
        return false;
    const QByteArray local = archive->read(LocalHeaderSize);
    if (local.size() != LocalHeaderSize || u32(local.constData()) != LocalHeaderSignature)
        return false;
    // The method is taken from the local header, not from the central one.
    const quint16 method = u16(local.constData() + 8);
    const qint64 dataStart = offset + LocalHeaderSize + u16(local.constData() + 26) + u16(local.constData() + 28);
    if (dataStart + qint64(entry.compressedSize) > fileSize)
        return false;
    if (method == Stored)
        return entry.compressedSize == entry.uncompressedSize;
    if (method != Deflated || !archive->seek(dataStart))
        return false;
    return inflatesTo(archive, entry.compressedSize, entry.uncompressedSize);
}

EntryView::EntryView(QIODevice *archive, const Entry &entry)
    : archive(archive), start(entry.localHeaderOffset)
{
    // The view spans the local header, name, extra field and data. If dataEnd() fails with -1, the
    // difference is negative and qMax makes the length 0.
    length = qMax<qint64>(0, dataEnd(archive, entry) - start);
    // The central header copies the entry's fields, but with time and date zeroed, no extra field
    // or comment, and offset 0.
    put32(tail, CentralHeaderSignature);
    put16(tail, entry.versionMadeBy);
    put16(tail, entry.versionNeeded);
    put16(tail, entry.flags);
    put16(tail, entry.method);
    put32(tail, 0);   // time and date
    put32(tail, entry.crc);
    put32(tail, entry.compressedSize);
    put32(tail, entry.uncompressedSize);
    put16(tail, quint32(entry.rawName.size()));
    put16(tail, 0);   // extra field
    put16(tail, 0);   // comment
    put16(tail, 0);   // disk
    put16(tail, 0);   // internal attributes
    put32(tail, entry.externalAttributes);
    put32(tail, 0);   // the local header now begins the file
    tail += entry.rawName;
    // The directory size is measured before the end record is appended, so it counts only the
    // central header and the name.
    const quint32 directorySize = quint32(tail.size());
    put32(tail, EndRecordSignature);
    // The end record holds disk numbers 0, one entry on this disk and one in total, the directory
    // size, the directory offset right after the copied bytes, and no comment.
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, 1);
    put16(tail, 1);
    put32(tail, directorySize);
    put32(tail, quint32(length));
    put16(tail, 0);
    // The device is opened last, once length and tail are final, so size() is already correct.
    QIODevice::open(QIODevice::ReadOnly);
}

bool EntryView::isSequential() const
{
    return false;
}

qint64 EntryView::size() const
{
    return length + tail.size();
}

qint64 EntryView::readData(char *data, qint64 maxSize)
{
    // QIODevice asks for zero bytes into a null buffer when an entry's
    // compressed size is 0.
    if (maxSize <= 0)
        return 0;
    // Every read seeks the underlying device, so the view does not depend on where that device was
    // left.
    const qint64 at = pos();
    if (at < length) {
        if (!archive->seek(start + at))
            return -1;
        // A read never crosses from the data into the tail; QIODevice asks again for the rest.
        return archive->read(data, qMin(maxSize, length - at));
    }
    const qint64 inTail = at - length;
    if (inTail >= tail.size())
        return 0;
    const qint64 n = qMin(maxSize, tail.size() - inTail);
    memcpy(data, tail.constData() + inTail, size_t(n));
    return n;
}

qint64 EntryView::writeData(const char *data, qint64 size)
{
    Q_UNUSED(data);
    Q_UNUSED(size);
    // The view is read-only, so every write fails.
    return -1;
}

} // namespace ZipDirectory
