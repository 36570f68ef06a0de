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
// ("yyyy-MM-dd-hh-mm-ss-Loomcase-unrestored.lcv", from `when`), as a regular
// file of its own that nothing later written to the archive (or to what a
// link there leads to) changes, and leaves the archive in place too. A copy
// kept earlier is reused. Only a regular file (or a link to one) is kept, and
// a copy that needs more room than there is (where no reflink can be made)
// is not tried.
// *kept gets the name, or is cleared when no copy could be made.
bool keepArchive(const QString &archive, const QDateTime &when, QString *kept);

// Keeps the archive at `archive` under the kept name as keepArchive() does
// for a link, and moves a regular file there: a rename beside it needs
// neither room nor the right to read the archive, so it works where no copy
// could be made. `archive` may be gone afterwards. True when the archive's
// bytes are kept (*kept names them) or nothing restorable lies at `archive`
// (*kept is cleared).
bool setArchiveAside(const QString &archive, const QDateTime &when, QString *kept);
// The user's account of an archive that setArchiveAside() could not keep.
QString setAsideReport(const QString &archive);

// Whether the working folder of `docs` holds a catalogue worth packing: a
// database that opens and holds the tables WatchFace, WatchApp and Nastroyki,
// each passing Catalogue::checkSchema.
bool holdsCatalogue(const QString &docs);

// The user's account of an unpacking that was not complete. `kept` is where
// the archive is kept, empty when no copy could be made.
QString restoreReport(const Restore &restore, const QString &archive, const QString &kept);

// Removes from `folder` what the library archive carries of it
// (CarriedFiles), database first, and leaves everything else where it is; a
// link at `folder` is removed as a name. True when nothing is left there.
bool removeCarried(const QString &folder);
// Removes the working folder of `docs` with everything in it (File > New),
// database first, as FileAt::removeTree() does: a link there as the link
// alone, and a mount inside with what is behind it left standing. A
// database that cannot be removed leaves the folder whole (false).
bool removeWorkingFolder(const QString &docs);
// Removes what earlier runs left in ".Loomcase-discarded", which they moved
// a packed working folder to before removing it.
void removeDiscarded(const QString &docs);

} // namespace Safekeeping

#endif // SAFEKEEPING_H
