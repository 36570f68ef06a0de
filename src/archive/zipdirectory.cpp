#include "zipdirectory.h"

#include <QDir>
#include <QHash>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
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
constexpr int MaxCommentSize = 65535;
constexpr quint16 HighestVersion = 20;
constexpr int ChunkSize = 64 * 1024;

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
    const qint64 tailStart = qMax<qint64>(0, size - EndRecordSize - MaxCommentSize);
    if (!archive->seek(tailStart))
        return -1;
    const QByteArray tail = archive->read(size - tailStart);
    if (tail.size() != size - tailStart)
        return -1;
    for (int pos = tail.size() - EndRecordSize; pos >= 0; --pos) {
        if (u32(tail.constData() + pos) == EndRecordSignature) {
            *record = tail.mid(pos, EndRecordSize);
            return tailStart + pos;
        }
    }
    return -1;
}

// Deflate codes a run of 258 bytes in no fewer than two bits, so no stream
// of n bytes inflates to more than 1032 n (plus the first literal).
constexpr qint64 DeflateMaxRatio = 1032;

// The output of one entry on its way to the disk, with the CRC-32 of what
// has passed so far.
class Sink
{
public:
    explicit Sink(QIODevice *out) : out(out), crc(crc32(0, nullptr, 0)) {}

    bool take(const char *data, qint64 size)
    {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
        return out->write(data, size) == size;
    }
    quint32 checksum() const { return quint32(crc); }

private:
    QIODevice *out;
    uLong crc;
};

// Inflates the raw deflate stream of `compressedSize` bytes at the device's
// position into `sink`, which must get exactly `expectedSize` bytes. A stream
// that would give more stops at the first byte too many. `zs` is ready for a
// new stream; `in` and `out` hold ChunkSize bytes each.
bool inflateTo(QIODevice *archive, qint64 compressedSize, qint64 expectedSize, Sink *sink, z_stream *zs,
               QByteArray *in, QByteArray *out)
{
    qint64 left = compressedSize;
    qint64 produced = 0;
    bool ended = false;
    bool ok = true;
    while (ok && !ended) {
        if (zs->avail_in == 0) {
            if (left == 0) {
                ok = false;   // the stream runs past its compressed size
                break;
            }
            const qint64 n = archive->read(in->data(), qMin<qint64>(left, ChunkSize));
            if (n <= 0) {
                ok = false;
                break;
            }
            left -= n;
            zs->next_in = reinterpret_cast<Bytef *>(in->data());
            zs->avail_in = uInt(n);
        }
        // Room for one byte past the declared size, only to learn whether
        // the stream ends there.
        const qint64 room = qMin<qint64>(ChunkSize, expectedSize - produced + 1);
        zs->next_out = reinterpret_cast<Bytef *>(out->data());
        zs->avail_out = uInt(room);
        const int rc = inflate(zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            ended = true;
        else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs->avail_in == 0))
            ok = false;
        const qint64 n = room - zs->avail_out;
        produced += n;
        if (produced > expectedSize || (n > 0 && !sink->take(out->constData(), n)))
            ok = false;
    }
    return ok && ended && produced == expectedSize;
}

bool copyStored(QIODevice *archive, qint64 size, Sink *sink, QByteArray *buffer)
{
    for (qint64 left = size; left > 0;) {
        const qint64 n = archive->read(buffer->data(), qMin<qint64>(left, ChunkSize));
        if (n <= 0 || !sink->take(buffer->constData(), n))
            return false;
        left -= n;
    }
    return true;
}

// Where the entry's local header says its data begins; -1 when the header
// cannot be read. The caller asks the archive's size once: for a file every
// ask is a system call.
qint64 dataStart(QIODevice *archive, qint64 archiveSize, const Entry &entry, quint16 *method = nullptr)
{
    if (qint64(entry.localHeaderOffset) + LocalHeaderSize > archiveSize || !archive->seek(entry.localHeaderOffset))
        return -1;
    const QByteArray local = archive->read(LocalHeaderSize);
    if (local.size() != LocalHeaderSize || u32(local.constData()) != LocalHeaderSignature)
        return -1;
    if (method)
        *method = u16(local.constData() + 8);
    return qint64(entry.localHeaderOffset) + LocalHeaderSize + u16(local.constData() + 26)
           + u16(local.constData() + 28);
}

// Where the entry's data begins, when its headers allow delivering it (see
// deliverable()); -1 otherwise. *method gets the local header's method.
qint64 checkedStart(QIODevice *archive, const Entry &entry, quint16 *method = nullptr)
{
    if ((entry.flags & EncryptedFlag) || entry.versionNeeded > HighestVersion)
        return -1;
    if (entry.compressedSize >= MaxUnpackedSize || entry.uncompressedSize >= MaxUnpackedSize)
        return -1;
    quint16 localMethod = 0;
    const qint64 archiveSize = archive->size();
    const qint64 start = dataStart(archive, archiveSize, entry, &localMethod);
    if (start < 0 || start + qint64(entry.compressedSize) > archiveSize)
        return -1;
    if (method)
        *method = localMethod;
    if (localMethod == Stored)
        return entry.compressedSize == entry.uncompressedSize ? start : -1;
    if (localMethod != Deflated || entry.uncompressedSize > DeflateMaxRatio * (qint64(entry.compressedSize) + 1))
        return -1;
    return start;
}

} // namespace

QVector<Entry> read(QIODevice *archive, qint64 *directoryStart)
{
    QVector<Entry> entries;
    if (!archive->isReadable() || !archive->seek(0))
        return entries;
    const QByteArray signature = archive->read(4);
    if (signature.size() != 4 || u32(signature.constData()) != LocalHeaderSignature)
        return entries;

    QByteArray end;
    if (findEndRecord(archive, &end) < 0)
        return entries;
    const quint32 start = u32(end.constData() + 16);
    const int count = u16(end.constData() + 10);
    // The reader keeps the offset in an int; past that it reads from wherever
    // it happens to be, which nothing here should imitate.
    if (start > quint32(std::numeric_limits<int>::max()) || !archive->seek(start))
        return entries;
    if (directoryStart)
        *directoryStart = start;

    for (int i = 0; i < count; ++i) {
        const QByteArray header = archive->read(CentralHeaderSize);
        if (header.size() != CentralHeaderSize || u32(header.constData()) != CentralHeaderSignature)
            break;
        const char *h = header.constData();
        Entry entry;
        entry.versionMadeBy = u16(h + 4);
        entry.versionNeeded = u16(h + 6);
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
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
    while (from < path.size() && (path.at(from) == QLatin1Char('.') || path.at(from) == QLatin1Char('/')))
        ++from;
    int to = path.size();
    while (to > from && path.at(to - 1) == QLatin1Char('/'))
        --to;
    return path.mid(from, to - from);
}

bool ordinaryName(const QStringList &components, int index)
{
    return index == 1 && components.size() == 2
           && (components.first() == QLatin1String("Images") || components.first() == QLatin1String("Watchfaces"));
}

QString extractionPath(const QString &decoded)
{
    if (decoded.isEmpty() || decoded.endsWith(QLatin1Char('/')) || decoded.startsWith(QLatin1Char('/'))
        || decoded.contains(QChar(0)))
        return QString();
    if (decoded.size() >= 2 && decoded.at(1) == QLatin1Char(':') && decoded.at(0).unicode() < 128
        && decoded.at(0).isLetter())
        return QString();

    QStringList parts = decoded.split(QLatin1Char('/'));
    while (parts.size() > 1 && parts.first() == QLatin1String("."))
        parts.removeFirst();
    if (parts.size() > 2)
        return QString();
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
        if ((part.startsWith(QLatin1Char('.')) || part.contains(QLatin1Char('\\'))) && !ordinaryName(parts, i))
            return QString();
    }
    if (parts.size() == 1 || ordinaryName(parts, 1))
        return parts.join(QLatin1Char('/'));
    return QString();
}

QVector<bool> overlapping(QIODevice *archive, const QVector<Entry> &entries, qint64 directoryStart)
{
    struct Span
    {
        qint64 start;
        qint64 end;
        int index;
    };
    QVector<Span> spans;
    spans.reserve(entries.size());
    // Central headers that share a local header need it read only once.
    QHash<quint32, qint64> starts;
    const qint64 archiveSize = archive->size();
    for (int i = 0; i < entries.size(); ++i) {
        const quint32 offset = entries.at(i).localHeaderOffset;
        auto known = starts.find(offset);
        if (known == starts.end())
            known = starts.insert(offset, dataStart(archive, archiveSize, entries.at(i)));
        const qint64 data = known.value();
        // An entry whose local header cannot be read is refused on its own.
        if (data >= 0)
            spans.append({qint64(entries.at(i).localHeaderOffset), data + entries.at(i).compressedSize, i});
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });

    // Sorted by start, a span overlaps an earlier one exactly when it starts
    // before the furthest end so far, and a later one exactly when the next
    // span starts before its end.
    QVector<bool> flagged(entries.size(), false);
    qint64 furthest = 0;
    for (int k = 0; k < spans.size(); ++k) {
        const Span &s = spans.at(k);
        if (s.start < furthest || (k + 1 < spans.size() && spans.at(k + 1).start < s.end) || s.end > directoryStart)
            flagged[s.index] = true;
        furthest = qMax(furthest, s.end);
    }
    return flagged;
}

bool deliverable(QIODevice *archive, const Entry &entry)
{
    return checkedStart(archive, entry) >= 0;
}

Extractor::Extractor() : in(ChunkSize, Qt::Uninitialized), out(ChunkSize, Qt::Uninitialized)
{
}

Extractor::~Extractor()
{
    if (stream)
        inflateEnd(stream);
    delete stream;
}

bool Extractor::copyData(QIODevice *archive, const Entry &entry, QIODevice *target)
{
    quint16 method = 0;
    const qint64 start = checkedStart(archive, entry, &method);
    if (start < 0 || !archive->seek(start))
        return false;
    Sink sink(target);
    bool whole = false;
    if (method == Stored) {
        whole = copyStored(archive, entry.uncompressedSize, &sink, &in);
    } else {
        // inflateReset keeps the window and the state's own memory.
        if (stream && inflateReset(stream) != Z_OK) {
            inflateEnd(stream);
            delete stream;
            stream = nullptr;
        }
        if (!stream) {
            stream = new z_stream{};
            if (inflateInit2(stream, -MAX_WBITS) != Z_OK) {
                delete stream;
                stream = nullptr;
                return false;
            }
        }
        stream->avail_in = 0;
        whole = inflateTo(archive, entry.compressedSize, entry.uncompressedSize, &sink, stream, &in, &out);
    }
    return whole && sink.checksum() == entry.crc;
}

bool Extractor::holdsData(QIODevice *file, const Entry &entry)
{
    if (file->size() != qint64(entry.uncompressedSize) || !file->seek(0))
        return false;
    uLong crc = crc32(0, nullptr, 0);
    for (qint64 left = entry.uncompressedSize; left > 0;) {
        const qint64 n = file->read(in.data(), qMin<qint64>(left, ChunkSize));
        if (n <= 0)
            return false;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(in.constData()), uInt(n));
        left -= n;
    }
    // A file that grew while it was read is not the entry's either.
    char extra;
    return quint32(crc) == entry.crc && file->read(&extra, 1) == 0;
}

} // namespace ZipDirectory
