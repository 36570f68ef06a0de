#ifndef ZIPDIRECTORY_H
#define ZIPDIRECTORY_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;
struct z_stream_s;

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

// The largest file the packing takes: it hands QZipWriter each file as one
// QByteArray, which cannot reach 2 GiB.
constexpr qint64 MaxEntrySize = (qint64(1) << 31) - (qint64(1) << 20);
// The unpacking takes entries below this size: QZipReader lists sizes as the
// 32 bits the header holds, and all ones is ZIP64's mark that the true size
// lies in an extra field, which nothing here reads. The data goes to the disk
// in pieces, so no limit of memory applies.
constexpr qint64 MaxUnpackedSize = 0xffffffff;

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

// Whether the entry's headers allow its data to be delivered at all; false
// when it is encrypted, needs a version above 2.0, has a size of
// MaxUnpackedSize or more, a local header or data outside the file, a method
// other than stored or deflated (the reader takes it from the local header),
// a stored size that differs from the compressed one, or a declared size that
// no deflate stream of the compressed size can reach. Reads no data.
bool deliverable(QIODevice *archive, const Entry &entry);

// What the unpacking needs for each entry's data, made once for a whole
// archive: two buffers of 64 KiB and an inflate state. Made anew for every
// entry, they went back to the system after each, and each entry faulted in
// fresh pages.
class Extractor
{
public:
    Extractor();
    ~Extractor();
    Extractor(const Extractor &) = delete;
    Extractor &operator=(const Extractor &) = delete;

    // Writes the entry's data, inflated once, to `out` in pieces of a fixed
    // size, so that memory stays the same whatever the size of the entry.
    // True only when the entry is deliverable(), every write took all it was
    // given, the data came to exactly the declared size (a deflate stream
    // that does not end within its compressed size right there fails at the
    // first byte too many) and its CRC-32 is the declared one. On false part
    // of the data may have reached `out`, which the caller must discard.
    bool copyData(QIODevice *archive, const Entry &entry, QIODevice *out);
    // Whether `file`, read from its start, holds the entry's data: the same
    // size first, then the same CRC-32 as it is read.
    bool holdsData(QIODevice *file, const Entry &entry);

private:
    QByteArray in;
    QByteArray out;
    z_stream_s *stream = nullptr;
};

} // namespace ZipDirectory

#endif // ZIPDIRECTORY_H
