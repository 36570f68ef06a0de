#include "safekeeping.h"

#include "archive.h"
#include "carriedfiles.h"
#include "catalogue.h"
#include "fileat.h"
#include "tempfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QStorageInfo>
#include <QVector>

#include <limits>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Safekeeping::SpaceProbe &spaceProbe()
{
    static Safekeeping::SpaceProbe probe;
    return probe;
}

// Free bytes at `path` as the probe or QStorageInfo tell them, -1 when
// neither can.
qint64 spaceAt(const QString &path)
{
    if (spaceProbe())
        return spaceProbe()(path);
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

QString discardedFolder(const QString &docs)
{
    return docs + QLatin1String("/.Loomcase-discarded");
}

const QLatin1String KeptSuffix("-Loomcase-unrestored");

// Lists at most this many names in the box; an archive may hold thousands.
constexpr int ListedNames = 20;

bool sameInode(const QFile &a, const QFile &b)
{
    struct stat first;
    struct stat second;
    return ::fstat(a.handle(), &first) == 0 && ::fstat(b.handle(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

// A copy kept earlier counts only as a regular file of its own (not a link,
// not a second name of the archive) with the same bytes.
bool keptAlready(const QString &archive, const QString &candidate)
{
    struct stat own;
    if (::lstat(QFile::encodeName(candidate).constData(), &own) != 0 || !S_ISREG(own.st_mode))
        return false;
    QFile first;
    QFile second;
    if (!Archive::openRegularFile(archive, &first) || !Archive::openRegularFile(candidate, &second)
        || sameInode(first, second) || first.size() != second.size())
        return false;
    constexpr qint64 Chunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray left = first.read(Chunk);
        if (left.isEmpty() || left != second.read(Chunk))
            return false;
    }
    return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
}

// Writes the archive's bytes into a new regular file `name`. A reflink shares
// the blocks where the file system offers it, so a large archive costs no
// space just when space may be short; otherwise the bytes are copied. Either
// way later writes into the archive, in place or through a link, leave the
// copy as it is, which a second name of the same file would not. The copy
// takes its name only once it is whole, so a run ended half-way leaves no
// part of an archive under a name that says it is kept.
bool keepUnder(const QString &archive, const QString &name, bool *taken)
{
    *taken = QFileInfo::exists(name) || QFileInfo(name).isSymLink();
    QFile source;
    if (*taken || !Archive::openRegularFile(archive, &source))
        return false;
    // What a run ended half-way leaves of it, the next start sweeps away.
    TempFiles::TempFile copy(name);
    if (!copy.open())
        return false;
    QFile *out = copy.file();
    if (::ioctl(out->handle(), FICLONE, source.handle()) != 0) {
        // A copy that cannot fit would fail only once it had filled the disk.
        const qint64 room = spaceAt(QFileInfo(name).absolutePath());
        if (room >= 0 && room < source.size()) {
            copy.discard();
            return false;
        }
        constexpr qint64 Chunk = 1 << 20;
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(Chunk);
            if (chunk.isEmpty() || out->write(chunk) != chunk.size())
                return false;
        }
    }
    return source.error() == QFileDevice::NoError && copy.commit();
}

} // namespace

namespace Safekeeping {

void setSpaceProbe(const SpaceProbe &probe)
{
    spaceProbe() = probe;
}

qint64 unpackingSpace(const QString &docs)
{
    const qint64 available = spaceAt(Catalogue::workingFolder(docs));
    return available >= 0 ? available : std::numeric_limits<qint64>::max();
}

namespace {

// The first free one of "yyyy-MM-dd-hh-mm-ss-Loomcase-unrestored.lcv", "...-2.lcv"
// and so on beside the archive, filled by `put`, which says whether the name
// was taken already.
bool underKeptName(const QString &archive, const QDateTime &when, QString *kept,
                   const std::function<bool(const QString &name, bool *taken)> &put)
{
    const QString stem = QFileInfo(archive).absoluteDir().filePath(Catalogue::timeKey(when) + KeptSuffix);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString name =
            stem + (attempt == 1 ? QString() : QLatin1Char('-') + QString::number(attempt)) + QLatin1String(".lcv");
        bool taken = false;
        if (put(name, &taken)) {
            *kept = name;
            return true;
        }
        if (!taken)
            break;
    }
    return false;
}

} // namespace

bool keepArchive(const QString &archive, const QDateTime &when, QString *kept)
{
    kept->clear();
    const QFileInfo info(archive);
    const QDir folder = info.absoluteDir();
    const QStringList earlier = folder.entryList({QLatin1Char('*') + KeptSuffix + QLatin1String("*.lcv")},
                                                 QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : earlier) {
        if (keptAlready(archive, folder.filePath(name))) {
            *kept = folder.filePath(name);
            return true;
        }
    }
    return underKeptName(archive, when, kept,
                         [&](const QString &name, bool *taken) { return keepUnder(archive, name, taken); });
}

bool setArchiveAside(const QString &archive, const QDateTime &when, QString *kept)
{
    kept->clear();
    struct stat own;
    const QByteArray from = QFile::encodeName(archive);
    if (::lstat(from.constData(), &own) != 0)
        return errno == ENOENT;
    // Nothing else holds entries that a start could have left out.
    if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode))
        return true;
    // A link is kept as the bytes it leads to where they can be read: moved,
    // it would still lead to a file that later writes may change.
    if (S_ISLNK(own.st_mode) && keepArchive(archive, when, kept))
        return true;
    return underKeptName(archive, when, kept, [&](const QString &name, bool *taken) {
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // File systems without the flag: the check and the rename are two
        // steps, but nothing but tLoom gives files such names, and only one
        // run at a time.
        if (errno == EINVAL) {
            struct stat there;
            *taken = ::lstat(to.constData(), &there) == 0;
            return !*taken && ::rename(from.constData(), to.constData()) == 0;
        }
        *taken = errno == EEXIST;
        return false;
    });
}

bool holdsCatalogue(const QString &docs)
{
    const QString path = Catalogue::databasePath(docs);
    if (!QFileInfo(path).isFile())
        return false;
    const QString connection = QStringLiteral("safekeeping-check");
    bool usable = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(Catalogue::databaseUri(path, "ro"));
        if (db.open()) {
            // The tables the program itself would refuse do not make a
            // catalogue to put in the archive's place.
            QStringList missing;
            usable = Catalogue::checkSchema(db, nullptr, &missing) && missing.isEmpty();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return usable;
}

QString restoreReport(const Restore &restore, const QString &archive, const QString &kept)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Login", text); };
    QString text;
    if (restore.undelivered.isEmpty()) {
        text = tr("The library archive %1 could not be read, so nothing was restored from it.")
                   .arg(QDir::toNativeSeparators(archive));
    } else {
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

QString setAsideReport(const QString &archive)
{
    return QCoreApplication::translate("Login",
                                       "The library archive %1 holds entries that were not restored, and it could "
                                       "neither be copied nor renamed beside it, so it stays as it is and no new "
                                       "catalogue was started.")
        .arg(QDir::toNativeSeparators(archive));
}

bool removeCarried(const QString &folder)
{
    const QFileInfo info(folder);
    // A link is the user's own arrangement; it is removed as a name, and
    // nothing behind it is touched.
    if (info.isSymLink())
        return QFile::remove(folder);
    if (!info.exists())
        return true;
    QVector<CarriedFiles::Item> items;
    return CarriedFiles::list(folder, &items) && CarriedFiles::remove(folder, items);
}

bool removeWorkingFolder(const QString &docs)
{
    // The database goes first, as at a close: a removal cut short then leaves
    // a folder that the next start fills from the archive again, never one
    // it takes for the newest catalogue with part of its files gone. Should
    // the database stay, so does everything else.
    const QString folder = Catalogue::workingFolder(docs);
    QByteArray name;
    const FileAt::Descriptor parent(FileAt::openParent(folder, &name));
    const FileAt::Descriptor own(parent.get() < 0 ? -1 : FileAt::openFolderAt(parent.get(), name.constData()));
    if (own.get() >= 0) {
        const QByteArray database = QFile::encodeName(CarriedFiles::databaseName());
        const FileAt::Node node = FileAt::statAt(own.get(), database.constData(), AT_SYMLINK_NOFOLLOW);
        if (node.ok && !node.isDir() && ::unlinkat(own.get(), database.constData(), 0) != 0)
            return false;
        // Its removal is on the disk before any other, also where the file
        // system keeps names in no order of its own.
        if (node.ok)
            ::fsync(own.get());
    }
    return FileAt::removeTree(folder);
}

void removeDiscarded(const QString &docs)
{
    removeCarried(discardedFolder(docs));
}

} // namespace Safekeeping
