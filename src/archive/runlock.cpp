#include "runlock.h"

#include "tempfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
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
    bool gone = false;      // recorded here, and no process has its number
};

// The owner as QLockFile records it: process number, program, host name,
// machine id, each on a line of its own.
Owner ownerFrom(const QByteArray &record)
{
    Owner owner;
    const QList<QByteArray> lines = record.split('\n');
    bool number = false;
    owner.pid = lines.value(0).trimmed().toLongLong(&number);
    owner.recorded = number && owner.pid > 0;
    if (!owner.recorded)
        return owner;
    owner.host = QString::fromUtf8(lines.value(2));
    // Qt goes by the machine id when it is there; a name alone may have
    // changed with the computer staying the same, but a shared home must
    // never lose a lock to a computer that cannot see the owner, so either
    // one differing counts.
    const QByteArray machineId = lines.value(3).trimmed();
    owner.foreign = (!owner.host.isEmpty() && owner.host != QSysInfo::machineHostName())
                    || (!machineId.isEmpty() && machineId != QSysInfo::machineUniqueId());
#ifdef Q_OS_UNIX
    // No process can have a number beyond pid_t.
    owner.gone = !owner.foreign
                 && (owner.pid > std::numeric_limits<pid_t>::max()
                     || (::kill(pid_t(owner.pid), 0) != 0 && errno == ESRCH));
#endif
    return owner;
}

// Unlockable: the file system does not say whether a process holds it.
enum class Takeover { Removed, Changed, Young, Held, Foreign, Unreadable, Unlockable, Unremovable };

struct Leftover
{
    Takeover takeover = Takeover::Held;
    Owner owner;
    int error = 0;   // why it could not be read or removed
};

// Judges the lock file at `path` that QLockFile could not take, and removes
// it when it is a plain file of this computer that no process holds and that
// is older than TakingSecs or names a process that is gone. Record, age and
// holder are read from the very file that goes: QLockFile::removeStaleLockFile
// unlinks whatever it opens at the path, which by then may be a new run's
// lock, made and not yet locked. A file that names a process was written
// under its maker's flock: when no one holds that and the process is gone,
// its maker let it go, however young the file.
Leftover judge(const QString &path)
{
    Leftover leftover;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gone, or something else took its place, meanwhile.
        const int error = errno;
        const bool changed = error == ENOENT || error == ELOOP;
        leftover.takeover = changed ? Takeover::Changed : Takeover::Unreadable;
        leftover.error = changed ? 0 : error;
        return leftover;
    }
    struct stat opened;
    struct stat current;
    QByteArray record(4096, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        leftover.takeover = Takeover::Changed;
    } else if ((got = ::read(fd, record.data(), size_t(record.size()))) < 0) {
        leftover.takeover = Takeover::Unreadable;
        leftover.error = errno;
    } else {
        record.truncate(int(got));
        leftover.owner = ownerFrom(record);
        // Either way round, as QLockFile reckons it: a lock dated ahead by a
        // clock set back must not stay young for good.
        const bool young = qAbs(QDateTime::currentSecsSinceEpoch() - qint64(opened.st_mtime)) <= TakingSecs;
        int error = 0;
        // Its processes cannot be seen from here, nor its flock on every
        // shared file system.
        if (leftover.owner.foreign) {
            leftover.takeover = Takeover::Foreign;
        } else if (young && !leftover.owner.gone) {
            leftover.takeover = Takeover::Young;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A run's QLockFile keeps this flock for as long as the run lasts.
            error = errno;
            leftover.takeover = error == EWOULDBLOCK ? Takeover::Held : Takeover::Unlockable;
        } else if (::stat(name.constData(), &current) != 0 || current.st_dev != opened.st_dev
                   || current.st_ino != opened.st_ino) {
            // Under the flock no QLockFile removes the file, so the one at
            // the path stays this one until the unlink.
            leftover.takeover = Takeover::Changed;
        } else if (::unlink(name.constData()) == 0) {
            leftover.takeover = Takeover::Removed;
        } else {
            error = errno;
            leftover.takeover = Takeover::Unremovable;
        }
        if (leftover.takeover == Takeover::Unlockable || leftover.takeover == Takeover::Unremovable)
            leftover.error = error;
    }
    ::close(fd);
#else
    Q_UNUSED(path)
#endif
    return leftover;
}

// Why no lock file can be written into the folder of `path`, as the system
// tells it. QLockFile keeps the reason to itself, so the write is made again
// into a file of its own, which goes at once; empty when that one worked.
QString writeFailure(const QString &path)
{
#ifdef Q_OS_UNIX
    // Under a temporary's name: should the run end before it is removed,
    // the next start sweeps it away.
    QByteArray name;
    const int fd = TempFiles::create(QFile::encodeName(QFileInfo(path).absolutePath()), &name);
    if (fd < 0)
        return qt_error_string(errno);
    // As much as a lock holds; on a full file system the first block fails.
    const QByteArray bytes(512, '\n');
    int error = 0;
    for (qint64 written = 0; written < bytes.size() && !error;) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step > 0)
            written += step;
        else if (step == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    ::unlink(name.constData());
    return error ? qt_error_string(error) : QString();
#else
    Q_UNUSED(path)
    return QString();
#endif
}

QString cannotWrite(const QString &path, QLockFile::LockError lockError)
{
    QString reason = writeFailure(path);
    if (reason.isEmpty())
        reason = lockError == QLockFile::PermissionError ? tr("the system does not let tLoom write it")
                                                         : tr("the system did not say why");
    return tr("tLoom cannot start: its lock file\n%1\ncannot be written: %2.\n\nWithout it a second start could "
              "use the catalogue at the same time. Make room in that folder, or let it be written, and start "
              "tLoom again.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString refusalText(const Leftover &leftover, const QString &nativePath)
{
    const Owner &owner = leftover.owner;
    const QString reason = qt_error_string(leftover.error);
    QString head;
    switch (leftover.takeover) {
    case Takeover::Unreadable:
        return tr("tLoom cannot start: its lock file\n%1\ncannot be read: %2.\n\nSo tLoom cannot tell whether "
                  "another run holds it, and leaves it as it is. If no tLoom is running, remove that file and "
                  "start tLoom again.")
            .arg(nativePath, reason);
    case Takeover::Unlockable:
        return tr("tLoom cannot start: whether a run holds its lock file\n%1\ncannot be told: %2.\n\nIf no tLoom "
                  "is running, remove that file and start tLoom again.")
            .arg(nativePath, reason);
    case Takeover::Unremovable:
        return tr("tLoom cannot start: no run holds its lock file\n%1\nany more, but tLoom cannot remove it: "
                  "%2.\n\nRemove that file and start tLoom again.")
            .arg(nativePath, reason);
    case Takeover::Foreign:
        head = tr("tLoom is already running on another computer, %1 (process %2), that shares this Documents "
                  "folder. Use that run, or close it before starting tLoom here.")
                   .arg(owner.host.isEmpty() ? tr("whose name was not recorded") : owner.host)
                   .arg(owner.pid);
        break;
    case Takeover::Young:
    case Takeover::Held:
        if (owner.recorded && !owner.gone) {
            head = tr("tLoom is already running (process %1 on %2). Use the window that is open, or close it "
                      "before starting tLoom again.")
                       .arg(owner.pid)
                       .arg(owner.host.isEmpty() ? QSysInfo::machineHostName() : owner.host);
        } else if (owner.recorded) {
            head = tr("tLoom may already be running: a process holds its lock file, though not process %1, "
                      "which the file names and which has ended. Close any tLoom that is open before starting "
                      "tLoom again.")
                       .arg(owner.pid);
        } else if (leftover.takeover == Takeover::Young) {
            head = tr("tLoom may already be running: its lock file was made moments ago and does not say yet "
                      "which run holds it. Wait a moment and start tLoom again.");
        } else {
            head = tr("tLoom may already be running: a process holds its lock file without saying which run "
                      "it is. Close any tLoom that is open before starting tLoom again.");
        }
        break;
    case Takeover::Removed:
    case Takeover::Changed:
        head = tr("tLoom may already be running: its lock file kept changing while tLoom looked at it. Wait a "
                  "moment and start tLoom again.");
        break;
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

bool lockRun(const QString &docs, QScopedPointer<QLockFile> *lock, QString *refusal)
{
    refusal->clear();
    const QString path = lockPath(docs);
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString stranger = strangerAt(path);
    if (!stranger.isEmpty()) {
        lock->reset();
        *refusal = tr("tLoom cannot start: where its lock file belongs there is %1, which tLoom did not make and "
                      "leaves as it is.\n\nMove or remove what stands at\n%2\n(look first at what it holds) and "
                      "start tLoom again.")
                       .arg(stranger, nativePath);
        qDebug() << "Run lock: not a lock file at" << path << stranger;
        return false;
    }

    lock->reset(new QLockFile(path));
    // A run may go on for days; only a lock whose owner is gone is stale,
    // never one that is merely old (the default would let a second run take
    // the lock from a first that has been running for 30 seconds). Qt itself
    // takes over a lock of this computer whose process has ended or now runs
    // another program, where it can write its own lock beside it; what it
    // leaves is judged here.
    (*lock)->setStaleLockTime(0);
    // Another start may make and take the lock between two tries, or remove
    // it; a few rounds settle that.
    constexpr int Tries = 3;
    for (int tried = 1;; ++tried) {
        if ((*lock)->tryLock(0))
            return true;
        const QLockFile::LockError lockError = (*lock)->error();
        if (lockError != QLockFile::LockFailedError) {
            lock->reset();
            *refusal = cannotWrite(path, lockError);
            qDebug() << "Run lock: cannot write" << path << lockError;
            return false;
        }
        const Leftover leftover = judge(path);
        if (leftover.takeover == Takeover::Removed)
            qDebug() << "Run lock: took over" << path << "left without a holder by process" << leftover.owner.pid;
        if ((leftover.takeover == Takeover::Removed || leftover.takeover == Takeover::Changed) && tried < Tries)
            continue;
        lock->reset();
        *refusal = refusalText(leftover, nativePath);
        qDebug() << "Run lock: refused" << path << "process" << leftover.owner.pid << leftover.owner.host
                 << (leftover.error ? qt_error_string(leftover.error) : QString());
        return false;
    }
}

} // namespace RunLock
