#ifndef ARCHIVE_H
#define ARCHIVE_H

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

class QFile;

namespace CarriedFiles {
struct Item;
}

// Packs the working folder (Documents location + "/Loomcase/") into the ZIP
// archive at archivePath. True only when the whole archive reached the disk.
bool CompressTest(const QString &archivePath);

// Unpacks the archive at archivePath into the working folder. True when the
// archive could be read and every file entry in it was written; otherwise the
// names of the file entries left out go to *undelivered (see unpackArchive).
bool DecompressTest(const QString &archivePath, QStringList *undelivered = nullptr);

namespace Archive {

// The root both of the above work on: the Documents location, asked afresh,
// followed by "/Loomcase/".
QString workingRoot();

// Packs what the archive carries of `root` (CarriedFiles::list) into the
// archive at archivePath. The archive is written under a temporary name
// beside it and renamed over it only once every byte is on the disk, so on
// any failure (false) an existing archive stays as it was.
bool packFolder(const QString &root, const QString &archivePath);
// The same for a listing made beforehand, which is what a removal after the
// packing may then remove.
bool packListed(const QString &root, const QVector<CarriedFiles::Item> &items, const QString &archivePath);

// Packs what the archive carries of `root` into `device`, which is open for
// writing. True only when every listed folder and file went in, every write
// and seek on the device succeeded, and the archive stays within what the
// ZIP fields and QZipReader can address.
bool packFolderTo(const QString &root, QIODevice *device);
bool packListedTo(const QString &root, const QVector<CarriedFiles::Item> &items, QIODevice *device);

// Unpacks the archive at archivePath into `root`. Entries whose data cannot be
// delivered intact are skipped, as are entries whose bytes overlap another
// entry's, entries for a file that an earlier entry already names (written or
// not), and entries that would not fit into spaceAvailable bytes together
// with those before them (a negative value asks the file system for the free
// space of `root`; when it cannot tell, only the writes themselves limit).
// Each entry's data is inflated at most once and never past its declared
// size, so the work stays in proportion to the archive, and it goes to the
// disk in pieces of a fixed size, so memory does not grow with the entry.
// True only when the archive could be read and every file entry was written.
// Folder entries are never reported; every file entry that was not written is
// named in *undelivered (as its name decodes). An archive that cannot be
// opened or read at all gives false with no names.
bool unpackArchive(const QString &archivePath, const QString &root, qint64 spaceAvailable = -1,
                   QStringList *undelivered = nullptr);

// Puts on disk what the archive carries of `root` (CarriedFiles::list), which
// is what an unpacking into it writes: each file, then the folders that hold
// them, so that a power cut soon after leaves none of them empty or unnamed.
// True when every sync succeeded; the entry names of the files that could
// not be synced (their data may never have reached the disk) go to
// *unsynced.
bool syncUnpacked(const QString &root, QStringList *unsynced = nullptr);

// Opens the file at `path` into *file, which must not be open yet, for
// reading (`mode` may add Unbuffered to ReadOnly) when it is a regular file or
// a symbolic link to one. The open does not wait: an ordinary open of a FIFO
// blocks until some writer comes, and a device may never end, so these and
// anything else that is not a regular file are refused at once, as is a mode
// that writes. The check is made on the descriptor that is then read, so a
// name replaced in between cannot slip another kind of file in. *file owns
// the descriptor and, opened through it, has no file name. False leaves
// *file closed.
bool openRegularFile(const QString &path, QFile *file, QIODevice::OpenMode mode = QIODevice::ReadOnly);

// Whether a file stored as `fileName` directly in `folder` ("Images" or
// "Watchfaces") is packed and comes back from unpacking under the same name
// and with the same bytes on disk. When not, *reason says why, for the user.
bool carriesFileName(const QString &folder, const QString &fileName, QString *reason);
// The same for a path below the working folder: a file directly in it, or
// directly in Images or Watchfaces.
bool carriesPath(const QString &relative, QString *reason = nullptr);

} // namespace Archive

#endif // ARCHIVE_H
