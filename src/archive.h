#ifndef ARCHIVE_H
#define ARCHIVE_H

#include <QString>

class QIODevice;

// Packs the working folder (Documents location + "/Loomcase/") into the ZIP
// archive at archivePath. True only when the whole archive reached the disk.
bool CompressTest(const QString &archivePath);

// Unpacks the archive at archivePath into the working folder.
void DecompressTest(const QString &archivePath);

namespace Archive {

// The root both of the above work on: the Documents location, asked afresh,
// followed by "/Loomcase/".
QString workingRoot();

// Packs `root` into the archive at archivePath. The archive is written under
// a temporary name beside it and renamed over it only once every byte is on
// the disk, so on any failure (false) an existing archive stays as it was.
bool packFolder(const QString &root, const QString &archivePath);

// Packs `root` into `device`, which is open for writing. True only when every
// folder and file went in, every write and seek on the device succeeded, and
// the archive stays within what the ZIP fields and QZipReader can address.
bool packFolderTo(const QString &root, QIODevice *device);

// Unpacks the archive at archivePath into `root`. Entries whose data cannot be
// delivered intact are skipped, as are entries that would not fit into
// spaceAvailable bytes together with those before them (a negative value asks
// the file system for the free space of `root`).
void unpackArchive(const QString &archivePath, const QString &root, qint64 spaceAvailable = -1);

} // namespace Archive

#endif // ARCHIVE_H
