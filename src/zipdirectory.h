#ifndef ZIPDIRECTORY_H
#define ZIPDIRECTORY_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

// What the unpacking needs to know about an archive before it writes an
// entry. QZipReader's FileInfo hides the raw name, the compressed size and
// where the data lies, and its fileData trusts all of them (it doubles its
// buffer for as long as a stream claims more room), so the central directory
// is read here a second time, the same way the reader reads it, every entry
// is checked against the file, and the data is inflated here.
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
// short where a header is damaged. *directoryStart gets the offset the end
// record gives for the directory.
QVector<Entry> read(QIODevice *archive, qint64 *directoryStart = nullptr);

// True when the file is a readable archive that holds no entries: its end
// record is there and counts none.
bool isEmptyArchive(QIODevice *archive);

// The entry's name as QZipReader decodes it (UTF-8 with the flag, the local
// 8-bit encoding without), before the reader's cleaning.
QString decodedName(const Entry &entry);
// The name as QZipReader's FileInfo gives it: leading "." and "/" characters
// and trailing "/" stripped.
QString readerPath(const QString &decoded);

// Whether a component of a path below the working folder may begin with a
// dot or hold a backslash: only the name of a file directly in Images or
// Watchfaces may, because there Add and Image keep whatever name the user's
// file has. Anywhere else such a name is the working folder's own (the marker
// bring-up keeps there) or no part of the catalogue.
bool ordinaryName(const QStringList &components, int index);

// The path below the working folder that an entry named `decoded` may be
// written to, or an empty text when the entry must be skipped: folder
// entries, empty, absolute and drive-letter names, NUL, empty, "." (other
// than leading) and ".." components, hidden or backslashed components that
// ordinaryName() does not allow, and anything but a file directly in the
// working folder, in Images or in Watchfaces.
QString extractionPath(const QString &decoded);

// For each entry, whether the bytes it occupies (local header, name, extra
// field and data) overlap those of another entry or the central directory.
// No archive a zipper writes has such entries; a handful of central headers
// pointing at one stream is how a small archive claims terabytes.
QVector<bool> overlapping(QIODevice *archive, const QVector<Entry> &entries, qint64 directoryStart);

// The entry's data, inflated once, into *data; false when it cannot be
// delivered safely and whole: encrypted, version above 2.0, sizes of
// MaxEntrySize or more, local header or data outside the file, a method
// other than stored or deflated (the reader takes it from the local header),
// a declared size that no deflate stream of the compressed size can reach,
// or a stream that does not end within its compressed size after exactly the
// declared number of bytes. Memory and time stay within the declared size:
// inflating stops at the first byte past it.
bool entryData(QIODevice *archive, const Entry &entry, QByteArray *data);

} // namespace ZipDirectory

#endif // ZIPDIRECTORY_H
