#ifndef RUNLOCK_H
#define RUNLOCK_H

#include <QLockFile>
#include <QScopedPointer>
#include <QString>

// One run at a time per Documents location. A lock whose owner is gone must
// not keep the user out, and one that still has an owner, or that tLoom did
// not make, must not be taken: each refusal says what stands in the way and
// how to go on.
namespace RunLock {

// The lock that lets one run at a time use the catalogue of `docs`.
QString lockPath(const QString &docs);

// Takes the lock at lockPath(docs) into *lock. False, with *lock empty and
// *refusal telling the user what stands in the way, when this run must end:
// without a lock a second start could use the catalogue at the same time, so
// one that cannot be written (a full or read-only Documents location) ends
// the run as well, and so does a leftover that cannot be read or removed.
//
// Taken over: a lock of a run on this computer that ended without releasing
// it, and a lock file older than a minute that no process holds, whether it
// names no owner (a power cut can leave it empty) or names a live process
// that has nothing to do with it (its number was reused). Refused: a lock
// held by a live run however old, one younger than a minute that no process
// holds (its run may be taking it right now), a lock of another computer
// (its processes cannot be seen from here) whatever its age, one that this
// user cannot read (its owner cannot be told), and anything that is not a
// plain file.
bool lockRun(const QString &docs, QScopedPointer<QLockFile> *lock, QString *refusal);

} // namespace RunLock

#endif // RUNLOCK_H
