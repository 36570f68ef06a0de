#include "runlock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// QLockFile writes its contents right after making the file and locking it,
// so a lock this old that no process holds has lost its owner, while a
// younger one may be a run's that is taking it this very moment.
constexpr qint64 TakingSecs = 60;

QString tr(const char *text)
{
    return QCoreApplication::translate("RunLock", text);
}

// What stands at `path` when it is not a plain file (nor nothing), told for
// the box; empty otherwise. tLoom never makes anything else there, and
// QLockFile would read through a link or wait on a FIFO for a writer.
QString strangerAt(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = QDir::toNativeSeparators(info.symLinkTarget());
        return info.exists() ? tr("a symbolic link to %1").arg(target)
                             : tr("a symbolic link to %1, which does not exist").arg(target);
    }
    if (!info.exists() || info.isFile())
        return QString();
    return info.isDir() ? tr("a folder") : tr("a special file (neither a plain file nor a folder)");
}

struct Owner
{
    bool recorded = false;
    qint64 pid = 0;
    QString host;
    bool foreign = false;   // recorded by another computer
};

Owner ownerOf(const QLockFile &lock, const QString &path)
{
    Owner owner;
    QString appName;
    owner.recorded = lock.getLockInfo(&owner.pid, &owner.host, &appName);
    if (!owner.recorded)
        return owner;
    // Qt records the machine id on the line after the host name and goes by
    // it when it is there; a name alone may have changed with the computer
    // staying the same, but a shared home must never lose a lock to a
    // computer that cannot see the owner, so either one differing counts.
    QByteArray machineId;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        machineId = file.read(4096).split('\n').value(3).trimmed();
    owner.foreign = (!owner.host.isEmpty() && owner.host != QSysInfo::machineHostName())
                    || (!machineId.isEmpty() && machineId != QSysInfo::machineUniqueId());
    return owner;
}

enum class Takeover { Removed, Young, Held, Unremovable, Changed };

// Removes the lock file at `path` when it is a plain file older than
// TakingSecs that no process holds. Age and holder are checked on the very
// file that goes: QLockFile::removeStaleLockFile unlinks whatever it opens at
// the path, which by then may be a new run's lock, made and not yet locked.
Takeover takeOver(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Takeover::Changed;
    Takeover result = Takeover::Changed;
    struct stat opened;
    struct stat current;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        // Either way round, as QLockFile reckons it: a lock dated ahead by a
        // clock set back must not stay young for good.
        if (qAbs(QDateTime::currentSecsSinceEpoch() - qint64(opened.st_mtime)) <= TakingSecs)
            result = Takeover::Young;
        // A run's QLockFile keeps this flock for as long as the run lasts.
        else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            result = Takeover::Held;
        // Under the flock no QLockFile removes the file, so the one at the
        // path stays this one until the unlink.
        else if (::stat(name.constData(), &current) == 0 && current.st_dev == opened.st_dev
                 && current.st_ino == opened.st_ino)
            result = ::unlink(name.constData()) == 0 ? Takeover::Removed : Takeover::Unremovable;
    }
    ::close(fd);
    return result;
#else
    Q_UNUSED(path)
    return Takeover::Held;
#endif
}

QString refusalText(const Owner &owner, Takeover takeover, const QString &nativePath)
{
    QString head;
    if (owner.foreign) {
        head = tr("tLoom is already running on another computer, %1 (process %2), that shares this Documents "
                  "folder. Use that run, or close it before starting tLoom here.")
                   .arg(owner.host.isEmpty() ? tr("whose name was not recorded") : owner.host)
                   .arg(owner.pid);
    } else if (owner.recorded) {
        head = tr("tLoom is already running (process %1 on %2). Use the window that is open, or close it "
                  "before starting tLoom again.")
                   .arg(owner.pid)
                   .arg(owner.host.isEmpty() ? QSysInfo::machineHostName() : owner.host);
    } else if (takeover == Takeover::Young) {
        head = tr("tLoom may already be running: its lock file was made moments ago and does not say yet "
                  "which run holds it. Wait a moment and start tLoom again.");
    } else {
        head = tr("tLoom may already be running: a process holds its lock file without saying which run it "
                  "is. Close any tLoom that is open before starting tLoom again.");
    }
    return head + QLatin1String("\n\n")
           + tr("If that run is gone, remove its lock file\n%1\nand start tLoom again.").arg(nativePath);
}

} // namespace

namespace RunLock {

QString lockPath(const QString &docs)
{
    return docs + QLatin1String("/.Loomcase.lock");
}

bool lockRun(const QString &docs, QScopedPointer<QLockFile> *lock, Refusal *refusal)
{
    *refusal = Refusal();
    const QString path = lockPath(docs);
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString stranger = strangerAt(path);
    if (!stranger.isEmpty()) {
        lock->reset();
        refusal->refused = true;
        refusal->text = tr("tLoom cannot start: where its lock file belongs there is %1, which tLoom did not "
                           "make and leaves as it is.\n\nMove or remove what stands at\n%2\n(look first at "
                           "what it holds) and start tLoom again.")
                            .arg(stranger, nativePath);
        qDebug() << "Run lock: not a lock file at" << path << stranger;
        return false;
    }

    lock->reset(new QLockFile(path));
    // A run may go on for days; only a lock whose owner is gone is stale,
    // never one that is merely old (the default would let a second run take
    // the lock from a first that has been running for 30 seconds). Qt itself
    // takes over a lock of this computer whose process has ended or now runs
    // another program; what it leaves is judged here.
    (*lock)->setStaleLockTime(0);
    for (bool retried = false;; retried = true) {
        if ((*lock)->tryLock(0))
            return true;
        if ((*lock)->error() != QLockFile::LockFailedError)
            return false;
        const Owner owner = ownerOf(**lock, path);
        Takeover takeover = Takeover::Held;
        if (!owner.foreign && !retried) {
            takeover = takeOver(path);
            if (takeover == Takeover::Removed) {
                qDebug() << "Run lock: took over" << path << "left without a holder by process" << owner.pid;
                continue;
            }
            if (takeover == Takeover::Changed)
                continue;
            // Like a Documents location that cannot be written.
            if (takeover == Takeover::Unremovable) {
                qDebug() << "Run lock: cannot remove" << path;
                return false;
            }
        }
        lock->reset();
        refusal->refused = true;
        refusal->text = refusalText(owner, takeover, nativePath);
        qDebug() << "Run lock: refused" << path << "process" << owner.pid << owner.host;
        return false;
    }
}

} // namespace RunLock
