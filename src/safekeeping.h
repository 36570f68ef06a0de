#ifndef SAFEKEEPING_H
#define SAFEKEEPING_H

#include <QString>
#include <QStringList>

#include <functional>

class QDateTime;

// What keeps the catalogue from being lost between runs: one run at a time,
// a library archive that could not be restored is kept as it is, only a
// readable catalogue is packed, and removal never leaves the Documents
// location.
namespace Safekeeping {

// The free space the unpacking may fill. The probe answers like
// QStorageInfo::bytesAvailable() (-1 when unknown); a test replaces it, and
// an empty probe restores QStorageInfo.
using SpaceProbe = std::function<qint64(const QString &path)>;
void setSpaceProbe(const SpaceProbe &probe);
// Bytes the unpacking into the working folder of `docs` may write. When the
// file system cannot tell, there is no limit: a write that does not fit
// fails on its own and is reported like any other entry left out.
qint64 unpackingSpace(const QString &docs);

// What an unpacking of the library archive delivered.
struct Restore
{
    bool complete = true;     // it was read and every file entry written
    QStringList undelivered;  // the file entries left out
};

// Keeps the archive at `archive` byte for byte beside it under a dated name
// ("yyyy-MM-dd-hh-mm-ss-Loomcase-unrestored.lcv", from `when`), and leaves it
// in place too. A copy of it kept earlier is reused. *kept gets the name.
bool keepArchive(const QString &archive, const QDateTime &when, QString *kept);

// Whether the working folder of `docs` holds a catalogue worth packing: a
// database that opens and holds the tables WatchFace, WatchApp and Nastroyki.
bool holdsCatalogue(const QString &docs);

// The user's account of an unpacking that was not complete. `kept` is where
// the archive is kept, empty when no copy could be made.
QString restoreReport(const Restore &restore, const QString &archive, const QString &kept);

// Removes `path` and everything below it without following a symbolic link
// anywhere: a link is unlinked, and nothing on another file system is
// entered. True when nothing is left at `path`.
bool removeTree(const QString &path);
// Removes the working folder of `docs`, first moving it out of the way in
// one rename, so that a run ending half-way leaves no half-emptied working
// folder that the next start would take for the newest catalogue.
bool removeWorkingFolder(const QString &docs);
// Removes what such a removal left unfinished.
void removeDiscarded(const QString &docs);

} // namespace Safekeeping

#endif // SAFEKEEPING_H
