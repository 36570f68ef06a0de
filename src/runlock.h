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

struct Refusal
{
    bool refused = false;   // another run, or something tLoom did not make, is in the way
    QString text;           // what the box tells the user
};

// Takes the lock at lockPath(docs) into *lock. False with refusal->refused
// set (and *lock empty) when this run must end; false with it clear when no
// lock can be made there (the Documents location cannot be written), and the
// run goes on without one.
//
// Taken over: a lock of a run on this computer that ended without releasing
// it, and a lock file older than a minute that no process holds, whether it
// names no owner (a power cut can leave it empty) or names a live process
// that has nothing to do with it (its number was reused). Refused: a lock
// held by a live run however old, one younger than a minute that no process
// holds (its run may be taking it right now), a lock of another computer
// (its processes cannot be seen from here) whatever its age, and anything
// that is not a plain file.
bool lockRun(const QString &docs, QScopedPointer<QLockFile> *lock, Refusal *refusal);

} // namespace RunLock

#endif // RUNLOCK_H
