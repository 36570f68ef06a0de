#ifndef ZIPFIXTURE_H
#define ZIPFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Small ZIP archives made byte by byte, so that a test can say exactly which
// field lies.
namespace ZipFixture {

// The test's working folder, with a trailing slash, and its library archive.
QString root();
QString archivePath();

struct Entry
{
    QByteArray name;
    QByteArray data;                 // uncompressed
    bool deflate = false;
    quint16 flags = 0x0800;
    quint16 madeBy = 0x0314;         // Unix, 2.0
    quint32 externalAttributes = 0100644u << 16;
    quint16 versionNeeded = 20;
    // Values that replace the true ones in both headers when set.
    qint64 crc = -1;
    qint64 compressedSize = -1;
    qint64 uncompressedSize = -1;
    qint64 localOffset = -1;         // central header only
    int localMethod = -1;            // local header only
    QByteArray body;                 // replaces the (compressed) data when not null
    bool centralOnly = false;        // no local header of its own: set localOffset
};

Entry unixFile(const QByteArray &name, const QByteArray &data, bool deflate = false);
Entry unixDir(const QByteArray &name);
// As MS-DOS-family zippers write it: no UTF-8 flag, FAT attributes.
Entry dosFile(const QByteArray &name, const QByteArray &data, bool deflate = true);
Entry dosDir(const QByteArray &name);

struct Options
{
    qint64 directoryOffset = -1;
    int entryCount = -1;
};

QByteArray build(const QList<Entry> &entries, const Options &options = Options());
QByteArray rawDeflate(const QByteArray &data);
quint32 crc(const QByteArray &data);

bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
// Every file and folder below `root` (hidden ones included), relative path
// -> contents; folders map to "<dir>".
QMap<QString, QByteArray> tree(const QString &root);

} // namespace ZipFixture

#endif // ZIPFIXTURE_H
