/*
 * Builds ZIP archives byte for byte from Entry descriptions. Each entry gets a local header and
 * body, then the whole archive gets a central directory and an end record. Any Entry or Options
 * field set to a non-negative value replaces the value the builder would compute. rawDeflate and
 * crc supply the true body and checksum. writeFile and readFile move archives to and from disk,
 * and tree snapshots an extracted folder so a test can compare the whole result as one map.
 */
#include "zipfixture.h"

#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

namespace ZipFixture {

namespace {

// Writes the low 16 bits of v, least significant byte first, as every ZIP field is stored; higher
// bits are dropped.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Low half first, so 0x12345678 comes out as 78 56 34 12.
void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

QString root()
{
    return TestSupport::workingFolder() + QLatin1Char('/');
}

QString archivePath()
{
    return TestSupport::documents() + QLatin1String("/Loomcase.lcv");
}

Entry unixFile(const QByteArray &name, const QByteArray &data, bool deflate)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    return e;
}

Entry unixDir(const QByteArray &name)
{
    Entry e;
    e.name = name;
    // Unix mode bits sit in the upper 16 bits of the external attributes; 040755 is a directory
    // with mode 755, where the Entry default 0100644 is a regular file.
    e.externalAttributes = 040755u << 16;
    return e;
}

Entry dosFile(const QByteArray &name, const QByteArray &data, bool deflate)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    // Clearing flags drops the default 0x0800 UTF-8 name flag. madeBy 20 has a high byte of 0, the
    // MS-DOS host, and 0x20 is the FAT archive attribute.
    e.flags = 0;
    e.madeBy = 20;
    e.externalAttributes = 0x20;
    return e;
}

Entry dosDir(const QByteArray &name)
{
    Entry e = dosFile(name, QByteArray(), false);
    // 0x10 is the FAT directory attribute; the body stays empty and stored.
    e.externalAttributes = 0x10;
    return e;
}

QByteArray rawDeflate(const QByteArray &data)
{
    // Zero-filled so zalloc, zfree and opaque are null and zlib uses its own allocator.
    z_stream zs = {};
    // Negative window bits give a raw deflate stream with no zlib header or checksum, which is
    // what ZIP method 8 stores.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound leaves room for the whole output, so the single Z_FINISH call below completes
    // the stream; out is then trimmed to total_out.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

quint32 crc(const QByteArray &data)
{
    // crc32 with a null buffer returns the starting value, so the result is the plain CRC-32 of
    // data.
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QByteArray build(const QList<Entry> &entries, const Options &options)
{
    QByteArray out;
    QList<quint32> offsets;
    QList<QByteArray> bodies;
    for (const Entry &e : entries) {
        // The body is computed once and kept in bodies, so the central directory's compressed size
        // matches the local header's.
        const QByteArray body = !e.body.isNull() ? e.body : (e.deflate ? rawDeflate(e.data) : e.data);
        bodies.append(body);
        // Recorded before the centralOnly skip, so such an entry's default offset is where the
        // next local header, or the central directory, begins.
        offsets.append(quint32(out.size()));
        if (e.centralOnly)
            continue;
        const quint32 method = e.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, e.versionNeeded);
        put16(out, e.flags);
        // localMethod changes only this field; the central header keeps the method from deflate,
        // so a test can make the two disagree.
        put16(out, e.localMethod >= 0 ? quint32(e.localMethod) : method);
        put16(out, 0);
        // A fixed MS-DOS date, with years since 1980 in bits 9 and up, month in bits 5 to 8 and
        // day in bits 0 to 4, and time 0 above, so the same entries always build the same bytes.
        put16(out, (2020 - 1980) << 9 | 1 << 5 | 1);
        put32(out, e.crc >= 0 ? quint32(e.crc) : crc(e.data));
        put32(out, e.compressedSize >= 0 ? quint32(e.compressedSize) : quint32(body.size()));
        put32(out, e.uncompressedSize >= 0 ? quint32(e.uncompressedSize) : quint32(e.data.size()));
        put16(out, quint32(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += body;
    }
    // The central directory follows the last local body; its start and size feed the end record.
    const quint32 directoryStart = quint32(out.size());
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        put32(out, 0x02014b50);
        put16(out, e.madeBy);
        put16(out, e.versionNeeded);
        put16(out, e.flags);
        put16(out, e.deflate ? 8 : 0);
        put16(out, 0);
        put16(out, (2020 - 1980) << 9 | 1 << 5 | 1);
        put32(out, e.crc >= 0 ? quint32(e.crc) : crc(e.data));
        put32(out, e.compressedSize >= 0 ? quint32(e.compressedSize) : quint32(bodies.at(i).size()));
        put32(out, e.uncompressedSize >= 0 ? quint32(e.uncompressedSize) : quint32(e.data.size()));
        put16(out, quint32(e.name.size()));
        // Extra field length, comment length, disk number start and internal attributes, all zero.
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.externalAttributes);
        put32(out, e.localOffset >= 0 ? quint32(e.localOffset) : offsets.at(i));
        out += e.name;
    }
    const quint32 directorySize = quint32(out.size()) - directoryStart;
    // entryCount overrides both the per-disk and the total count; otherwise both are
    // entries.size().
    const quint32 count = options.entryCount >= 0 ? quint32(options.entryCount) : quint32(entries.size());
    put32(out, 0x06054b50);
    // Disk numbers 0 for a single-disk archive.
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    // directoryOffset lets a test point the end record away from where the directory really
    // starts.
    put32(out, options.directoryOffset >= 0 ? quint32(options.directoryOffset) : directoryStart);
    put16(out, 0);
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // Truncates any existing file; true only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An unreadable file yields an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Relative paths come from cutting this absolute prefix off each entry's absolute path, so
    // root/a/b.txt becomes a/b.txt.
    const QString base = QDir(root).absolutePath() + QLatin1Char('/');
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QFileInfo(path).absoluteFilePath().mid(base.size());
        // Links are checked first, so a link to a folder is recorded as "<link>" rather than
        // "<dir>", and a link to a file is not read through.
        if (info.isSymLink())
            out.insert(rel, "<link>");
        else if (info.isDir())
            out.insert(rel, "<dir>");
        else
            out.insert(rel, readFile(path));
    }
    return out;
}

} // namespace ZipFixture
