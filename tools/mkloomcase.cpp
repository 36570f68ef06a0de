// Build-time tool: runs the template catalogue's SQL into a fresh SQLite file
// and packs it as the template archive, a ZIP with the single deflated entry
// "Loomcase.db", written the way MS-DOS-family zippers write it (no UTF-8
// name flag), with a fixed time stamp so the build is reproducible.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>

#include <zlib.h>

#include <cstdio>

namespace {

// Appends v little-endian, low byte first, as every ZIP field is stored; 0x0814 becomes the bytes
// 0x14, 0x08.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

// Writes the low half, then the high half, through put16, so the signature 0x04034b50 lands in the
// file as the bytes 50 4b 03 04.
void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

// Negative window bits make zlib write a bare deflate stream with no zlib header or Adler-32
// trailer, which is what ZIP method 8 holds. The buffer is sized by deflateBound, so one Z_FINISH
// call is expected to end the stream; any other result returns false.
bool rawDeflate(const QByteArray &in, QByteArray *out)
{
    z_stream zs = {};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(int(deflateBound(&zs, uLong(in.size()))));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out->data());
    zs.avail_out = uInt(out->size());
    const int rc = deflate(&zs, Z_FINISH);
    // total_out counts the bytes written, so the buffer is cut down from the bound to the real
    // length.
    out->resize(int(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

// Lays out one local header, the data, one central directory entry and the end record. The CRC and
// both sizes repeat in both headers, and offsets count from the start of out, so the result must
// sit at byte 0 of its file.
QByteArray zipOneEntry(const QByteArray &name, const QByteArray &data, const QByteArray &deflated)
{
    // crc32(0, nullptr, 0) yields zlib's starting CRC value, which is then run over the
    // uncompressed bytes.
    const quint32 crc = quint32(crc32(crc32(0, nullptr, 0),
                                      reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    const quint16 dosTime = 0;                              // 00:00:00
    const quint16 dosDate = quint16(((2016 - 1980) << 9) | (1 << 5) | 1); // 2016-01-01
    QByteArray out;
    put32(out, 0x04034b50);
    // Version needed is 2.0, and general flags are 0, so there is no UTF-8 name bit and no data
    // descriptor. Method 8 is deflate.
    put16(out, 20); put16(out, 0); put16(out, 8);
    put16(out, dosTime); put16(out, dosDate);
    put32(out, crc); put32(out, quint32(deflated.size())); put32(out, quint32(data.size()));
    put16(out, quint16(name.size())); put16(out, 0);
    out += name;
    out += deflated;
    const quint32 centralOffset = quint32(out.size());
    put32(out, 0x02014b50);
    put16(out, 20);               // made by: MS-DOS host, version 2.0
    put16(out, 20); put16(out, 0); put16(out, 8);
    put16(out, dosTime); put16(out, dosDate);
    put32(out, crc); put32(out, quint32(deflated.size())); put32(out, quint32(data.size()));
    put16(out, quint16(name.size())); put16(out, 0); put16(out, 0);
    put16(out, 0); put16(out, 0);
    put32(out, 0x20);             // MS-DOS "archive" attribute
    // The local header's offset is 0 because the single entry starts the archive.
    put32(out, 0);
    out += name;
    const quint32 centralSize = quint32(out.size()) - centralOffset;
    put32(out, 0x06054b50);
    // Disk numbers are 0, with one entry on this disk and one in all.
    put16(out, 0); put16(out, 0); put16(out, 1); put16(out, 1);
    put32(out, centralSize); put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace

// Takes three arguments: the SQL script, a scratch database path and the output archive. It
// returns 2 on bad usage and 1 on any failure.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: mkloomcase SCHEMA.sql WORK.db OUT.lcv\n");
        return 2;
    }
    QFile sqlFile(args.at(1));
    if (!sqlFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "mkloomcase: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QStringList statements;
    QString current;
    QTextStream in(&sqlFile);
    in.setCodec("UTF-8");
    // A statement ends at a line whose trimmed text ends in ';'. Lines starting with -- are
    // dropped whole.
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements << current.trimmed();
            current.clear();
        }
    }
    // Text after the last semicolon still runs as a final statement.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();

    // The old work file is deleted first, so the script builds into an empty database instead of
    // adding to earlier tables.
    QFile::remove(args.at(2));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mkloomcase"));
        db.setDatabaseName(args.at(2));
        if (!db.open()) {
            std::fprintf(stderr, "mkloomcase: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        // Statements run in file order. The first failure prints the statement and returns 1.
        for (const QString &statement : qAsConst(statements)) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                std::fprintf(stderr, "mkloomcase: %s\n  in: %s\n", qPrintable(query.lastError().text()),
                             qPrintable(statement));
                return 1;
            }
        }
        // The block's scope drops db before removeDatabase, because Qt warns when a connection is
        // removed while a QSqlDatabase still refers to it.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mkloomcase"));

    QFile dbFile(args.at(2));
    if (!dbFile.open(QIODevice::ReadOnly))
        return 1;
    // The whole database is read into memory, since the CRC and the deflate both need it in one
    // piece.
    const QByteArray data = dbFile.readAll();
    QByteArray deflated;
    if (!rawDeflate(data, &deflated))
        return 1;
    QFile out(args.at(3));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const QByteArray zip = zipOneEntry(QByteArrayLiteral("Loomcase.db"), data, deflated);
    if (out.write(zip) != zip.size() || !out.flush())
        return 1;
    return 0;
}
