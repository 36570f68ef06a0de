#ifndef ZIPDIRECTORY_H
#define ZIPDIRECTORY_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

// What the unpacking needs to know about an archive before it lets QZipReader
// touch an entry's data. The reader's FileInfo hides the raw name (which its
// fileData looks entries up by), the compressed size and where the data lies,
// and the reader trusts all of them; so the central directory is read here a
// second time, the same way the reader reads it, and every entry is checked
// against the file before its data is asked for.
namespace ZipDirectory {

struct Entry
{
    QByteArray rawName;
    quint16 versionMadeBy = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 localHeaderOffset = 0;
    quint32 externalAttributes = 0;
};

enum : quint16 { EncryptedFlag = 0x0001, Utf8NameFlag = 0x0800 };
enum : quint16 { Stored = 0, Deflated = 8 };

// The largest entry the unpacking takes: QZipReader keeps sizes in an int and
// delivers an entry as one QByteArray, which cannot reach 2 GiB.
constexpr qint64 MaxEntrySize = (qint64(1) << 31) - (qint64(1) << 20);

// The central directory in the reader's order: empty when the file does not
// begin with a local header or has no end record in its last 64 KiB; cut
// short where a header is damaged.
QVector<Entry> read(QIODevice *archive);

// True when the file is a readable archive that holds no entries: its end
// record is there and counts none.
bool isEmptyArchive(QIODevice *archive);

// The entry's name as QZipReader decodes it (UTF-8 with the flag, the local
// 8-bit encoding without), before the reader's cleaning.
QString decodedName(const Entry &entry);
// The name as QZipReader's FileInfo gives it: leading "." and "/" characters
// and trailing "/" stripped.
QString readerPath(const QString &decoded);
// The key QZipReader::fileData finds the entry by.
QString lookupKey(const Entry &entry);

// The path below the working folder that an entry named `decoded` may be
// written to, or an empty text when the entry must be skipped: folder
// entries, empty, absolute and drive-letter names, backslashes, NUL, empty,
// "." (other than leading) and ".." components, hidden components, and
// anything but a file directly in the working folder, in Images or in
// Watchfaces.
QString extractionPath(const QString &decoded);

// True when QZipReader can deliver the entry's data safely and whole: not
// encrypted, version 2.0 or lower, sizes below MaxEntrySize, local header and
// data inside the file, stored or deflated (the method the reader takes from
// the local header), and a deflated stream that ends within its compressed
// size after exactly the declared number of bytes. The stream is inflated in
// small pieces, so a lying size costs no memory.
bool deliverable(QIODevice *archive, const Entry &entry);

// A read-only view of one entry as an archive of its own: the entry's local
// header and data, read from the archive where they lie, then a central
// header and an end record made for it alone. QZipReader::fileData finds an
// entry by a linear search over names decoded in the local 8-bit encoding, so
// on the whole archive it costs time in proportion to the entry count and, for
// names that decode alike, hands out the first of them; on the view the one
// entry is the only candidate. Check the entry with deliverable() first.
class EntryView : public QIODevice
{
public:
    EntryView(QIODevice *archive, const Entry &entry);

    bool isSequential() const override;
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *archive;
    qint64 start;
    qint64 length;
    QByteArray tail;
};

} // namespace ZipDirectory

#endif // ZIPDIRECTORY_H
