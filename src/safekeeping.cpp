/*
 * Guards the catalogue between runs. It measures the free space an unpacking may fill, through one
 * static probe shared by every call until setSpaceProbe replaces it. It keeps a library archive
 * that could not be restored beside itself under a dated name, checks that a working folder's
 * database holds the three catalogue tables, and words the report of an incomplete restore. Its
 * removals work relative to an open parent folder, so no link is followed and no other file system
 * is entered. removeWorkingFolder first renames the working folder to the discarded folder, and
 * removeDiscarded later finishes what that left.
 */
#include "safekeeping.h"

#include "catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QVariant>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Built on first use and empty until setSpaceProbe fills it; while it is empty, unpackingSpace
// asks QStorageInfo.
Safekeeping::SpaceProbe &spaceProbe()
{
    static Safekeeping::SpaceProbe probe;
    return probe;
}

QString discardedFolder(const QString &docs)
{
    return docs + QLatin1String("/.Loomcase-discarded");
}

// Lists at most this many names in the box; an archive may hold thousands.
constexpr int ListedNames = 20;

// Reads both files in chunks of 1 MiB, so two 3 MiB files take three rounds. A failed open,
// differing sizes, a short read or a read error all give false.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    constexpr qint64 Chunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray left = first.read(Chunk);
        if (left.isEmpty() || left != second.read(Chunk))
            return false;
    }
    return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
}

// A shared device and inode means the two names are one file (such as a hard link made by
// keepUnder), so it needs no reading; otherwise the sizes, then the bytes, decide.
bool sameFile(const QString &a, const QString &b)
{
#ifdef Q_OS_UNIX
    struct stat first;
    struct stat second;
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 && ::stat(QFile::encodeName(b).constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino)
        return true;
#endif
    return QFileInfo(a).size() == QFileInfo(b).size() && sameBytes(a, b);
}

// A second name for the same bytes costs no space, which may be short just
// when an archive could not be unpacked; a copy is the fallback for file
// systems without hard links.
bool keepUnder(const QString &archive, const QString &name)
{
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(archive).constData(), QFile::encodeName(name).constData()) == 0)
        return true;
    // The name was taken after keepArchive looked. False lets keepArchive see something there and
    // move on to the next numbered name; a copy would not go over it either.
    if (errno == EEXIST)
        return false;
#endif
    return QFile::copy(archive, name);
}

#ifdef Q_OS_UNIX
bool removeAt(int parent, const char *name, dev_t device);

// Empties the folder open as `folder` and closes it.
bool emptyFolder(int folder, dev_t device)
{
    DIR *stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return false;
    }
    // Names first: removing entries while the stream is read may skip some.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    bool ok = true;
    // removeAt comes first in the expression, so every entry is still tried after one has failed.
    for (const QByteArray &name : names)
        ok = removeAt(::dirfd(stream), name.constData(), device) && ok;
    ::closedir(stream);
    return ok;
}

bool removeAt(int parent, const char *name, dev_t device)
{
    struct stat info;
    // An entry already gone counts as removed.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // A folder on another file system is a mount of something else.
    if (info.st_dev != device)
        return false;
    // O_NOFOLLOW: a folder swapped for a link since the look above is not entered.
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool emptied = emptyFolder(folder, device);
    // The folder's own removal is tried even when emptying it failed; the result is true only when
    // both succeeded.
    return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}
#endif

} // namespace

namespace Safekeeping {

void setSpaceProbe(const SpaceProbe &probe)
{
    spaceProbe() = probe;
}

qint64 unpackingSpace(const QString &docs)
{
    const QString folder = Catalogue::workingFolder(docs);
    qint64 available = -1;
    // A probe answer of -1, or storage that cannot be queried, leaves -1, which becomes the
    // largest qint64: no limit.
    if (spaceProbe()) {
        available = spaceProbe()(folder);
    } else {
        const QStorageInfo storage(folder);
        if (storage.isValid())
            available = storage.bytesAvailable();
    }
    return available >= 0 ? available : std::numeric_limits<qint64>::max();
}

bool keepArchive(const QString &archive, const QDateTime &when, QString *kept)
{
    const QFileInfo info(archive);
    const QDir folder = info.absoluteDir();
    const QString suffix = QStringLiteral("-Loomcase-unrestored");
    // A copy kept by an earlier run carries the same suffix, so only those names are compared byte
    // for byte.
    const QStringList earlier = folder.entryList({QLatin1Char('*') + suffix + QLatin1String("*.lcv")},
                                                 QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : earlier) {
        if (sameFile(archive, folder.filePath(name))) {
            *kept = folder.filePath(name);
            return true;
        }
    }
    const QString stem = folder.filePath(Catalogue::timeKey(when) + suffix);
    // Tries the stem alone and then "-2" up to "-100". With two copies already kept under the same
    // second, the third goes to "-3".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString name =
            stem + (attempt == 1 ? QString() : QLatin1Char('-') + QString::number(attempt)) + QLatin1String(".lcv");
        // A dangling link is skipped as well, since linking or copying onto it would not make a
        // plain file of our own.
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (keepUnder(archive, name)) {
            *kept = name;
            return true;
        }
        // keepUnder failed and nothing appeared at the name, so the next names would most likely
        // fail the same way.
        if (!QFileInfo::exists(name))
            break;
    }
    kept->clear();
    return false;
}

bool holdsCatalogue(const QString &docs)
{
    const QString path = Catalogue::databasePath(docs);
    if (!QFileInfo(path).isFile())
        return false;
    // The inner block ends the database handle and the query before removeDatabase, which Qt wants
    // so that no connection is still in use.
    const QString connection = QStringLiteral("safekeeping-check");
    QSet<QString> tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Read-only through a URI built with mode "ro", so the check cannot change the catalogue
        // it judges.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(Catalogue::databaseUri(path, "ro"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                while (query.next())
                    tables.insert(query.value(0).toString());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // A database that did not open leaves the set empty, so the answer is false.
    return tables.contains(QStringLiteral("WatchFace")) && tables.contains(QStringLiteral("WatchApp"))
           && tables.contains(QStringLiteral("Nastroyki"));
}

QString restoreReport(const Restore &restore, const QString &archive, const QString &kept)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Login", text); };
    QString text;
    // No undelivered entries means the archive could not be read at all.
    if (restore.undelivered.isEmpty()) {
        text = tr("The library archive %1 could not be read, so nothing was restored from it.")
                   .arg(QDir::toNativeSeparators(archive));
    } else {
        // With 25 entries left out, 20 names are listed followed by "... and 5 more".
        QStringList names = restore.undelivered.mid(0, ListedNames);
        if (restore.undelivered.size() > ListedNames)
            names << tr("... and %1 more").arg(restore.undelivered.size() - ListedNames);
        text = tr("These entries of the library archive %1 could not be restored:\n%2")
                   .arg(QDir::toNativeSeparators(archive), names.join(QLatin1Char('\n')));
    }
    text += QLatin1String("\n\n");
    if (kept.isEmpty())
        text += tr("No copy of the archive could be made, so it stays as it is at %1 and is not replaced "
                   "until a copy can be kept.")
                    .arg(QDir::toNativeSeparators(archive));
    else
        text += tr("The archive is kept unchanged as %1.").arg(QDir::toNativeSeparators(kept));
    return text;
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_UNIX
    const QByteArray parentPath = QFile::encodeName(info.absolutePath());
    const int parent = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without an openable parent, the path counts as removed only when nothing, not even a
    // dangling link, stands there.
    if (parent < 0)
        return !info.exists() && !info.isSymLink();
    struct stat parentInfo;
    bool ok = ::fstat(parent, &parentInfo) == 0;
    if (ok) {
        const QByteArray name = QFile::encodeName(info.fileName());
        struct stat own;
        // The device the folder itself lies on; it may be the mount point
        // of the file system that holds it.
        const dev_t device =
            ::fstatat(parent, name.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0 ? own.st_dev : parentInfo.st_dev;
        ok = removeAt(parent, name.constData(), device);
    }
    ::close(parent);
    return ok;
#else
    // Without the Unix calls, a link or a plain file is removed directly and only a real folder is
    // emptied recursively.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path) || !info.exists();
    return QDir(path).removeRecursively();
#endif
}

bool removeWorkingFolder(const QString &docs)
{
    const QString folder = Catalogue::workingFolder(docs);
    const QString discarded = discardedFolder(docs);
    // Clears what an earlier removal left, so that the rename below has a free name to move the
    // folder to.
    removeTree(discarded);
    // rename() moves a link itself, never its target.
    if (QDir().rename(folder, discarded))
        return removeTree(discarded);
    // When the rename fails, the folder is removed where it stands.
    return removeTree(folder);
}

void removeDiscarded(const QString &docs)
{
    removeTree(discardedFolder(docs));
}

} // namespace Safekeeping
