#ifndef ARCHIVE_H
#define ARCHIVE_H

#include <QString>

// Packs the working folder (Documents location + "/Loomcase/") into the ZIP
// archive at archivePath. True only when the whole archive reached the disk.
bool CompressTest(const QString &archivePath);

// Unpacks the archive at archivePath into the working folder.
void DecompressTest(const QString &archivePath);

#endif // ARCHIVE_H
