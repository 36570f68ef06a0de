/*
 * Writes a file under a random dot name and renames it over its target only after it is flushed
 * and synced, then syncs the folders the rename changed. A TempFile goes through open(), is
 * written through file(), and ends in commit() or discard(); the destructor discards, so a
 * temporary that was never committed is unlinked. replace() wraps that sequence around a writer
 * callback. At a later start, sweep() and removeLeftovers() remove the regular files whose names
 * match what create() gives, in each folder where a temporary may have been placed.
 */
#include "tempfiles.h"

#include "catalogue.h"
#include "fileat.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TempFiles {

namespace {

const char Prefix[] = ".tloom-";
// sizeof counts the terminating NUL, so this is 7, and every leftover name is 13 bytes long.
constexpr int PrefixSize = sizeof(Prefix) - 1;
constexpr int RandomSize = 6;
// The 62 characters that isLeftoverName() accepts after the prefix; sizeof(Alphabet) - 1 is the
// bound for picking one.
const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// A bind mount keeps the device number of its file system, and a rename
// between two mounts fails all the same, so the mount ID decides where the
// kernel gives one.
bool sameMount(const QByteArray &a, const QByteArray &b)
{
    struct statx first;
    struct statx second;
    // A failed statx on either path counts as another mount, so open() falls back to the target's
    // own folder.
    if (::statx(AT_FDCWD, a.constData(), 0, STATX_MNT_ID, &first) != 0
        || ::statx(AT_FDCWD, b.constData(), 0, STATX_MNT_ID, &second) != 0)
        return false;
    if ((first.stx_mask & STATX_MNT_ID) && (second.stx_mask & STATX_MNT_ID))
        return first.stx_mnt_id == second.stx_mnt_id;
    return first.stx_dev_major == second.stx_dev_major && first.stx_dev_minor == second.stx_dev_minor;
}

QString resolved(const QString &target)
{
    QFileInfo info(target);
    // At most 128 levels are followed; a chain still ending in a link (a loop, say) leaves the
    // target as given.
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? target : info.filePath();
}

} // namespace

bool isLeftoverName(const QByteArray &name)
{
    if (name.size() != PrefixSize + RandomSize || !name.startsWith(Prefix))
        return false;
    for (int i = PrefixSize; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int create(const QByteArray &folder, QByteArray *path)
{
    // The slash is added only when missing: "/tmp" gives "/tmp/.tloom-", and "/" gives "/.tloom-".
    const QByteArray stem = folder + (folder.endsWith('/') ? "" : "/") + Prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = stem;
        for (int i = 0; i < RandomSize; ++i)
            name += Alphabet[QRandomGenerator::global()->bounded(int(sizeof(Alphabet) - 1))];
        // O_EXCL with O_NOFOLLOW never opens an existing file or a link with that name. Only a
        // name clash retries; any other error returns at once with errno as open() left it.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    // All 100 names clashed.
    errno = EEXIST;
    return -1;
}

// FollowLink resolves the link once, here, so commit() renames over the file it leads to;
// ReplaceLink keeps the path, and the rename replaces the link itself.
TempFile::TempFile(const QString &target, const QString &folder, Link link)
    : finalName(link == FollowLink ? resolved(target) : target), preferredFolder(folder)
{
}

QString TempFile::errorString() const
{
    return reason;
}

bool TempFile::fail()
{
    // Always false, so callers can write "return fail()" or "synced || fail()".
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

TempFile::~TempFile()
{
    discard();
}

bool TempFile::open()
{
    // While a temporary exists a second open() fails and leaves reason as it was.
    if (!tempPath.isEmpty())
        return false;
    const QByteArray targetPath = QFile::encodeName(finalName);
    const QByteArray targetFolder = folderOf(targetPath);
    QByteArray folder = targetFolder;
    // A preferred folder on another mount is ignored, since the final rename could not cross into
    // the target's folder.
    if (!preferredFolder.isEmpty()) {
        const QByteArray preferred = QFile::encodeName(preferredFolder);
        if (sameMount(preferred, targetFolder))
            folder = preferred;
    }

    // As QSaveFile does: a file replaced keeps its permissions, a new one
    // gets those of any new file.
    struct stat existing;
    // stat() follows a link, so the permissions copied are those of the file the link leads to;
    // anything but a regular file counts as new.
    const bool replaces = ::stat(targetPath.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = create(folder, &tempPath);
    if (fd < 0)
        return fail();
    // fail() runs before close() so that errno still holds the fchmod error.
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        fail();
        ::close(fd);
        discard();
        return false;
    }
    // Should the wrap fail, the descriptor is closed here, because no QFile owns it yet.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        reason = out.errorString();
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

QFile *TempFile::file()
{
    return &out;
}

QString TempFile::target() const
{
    return finalName;
}

bool TempFile::commit()
{
    if (tempPath.isEmpty() || !out.isOpen())
        return false;
    if (!out.flush()) {
        reason = out.errorString();
        discard();
        return false;
    }
    // The sync is where a full or quota-limited file system may first tell
    // that the data did not land.
    if (::fsync(out.handle()) != 0) {
        fail();
        discard();
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        reason = out.errorString();
        discard();
        return false;
    }
    // rename() replaces a link at the target itself, and the target only as
    // a whole.
    const QByteArray targetPath = QFile::encodeName(finalName);
    if (::rename(tempPath.constData(), targetPath.constData()) != 0) {
        fail();
        discard();
        return false;
    }
    const QByteArray from = folderOf(tempPath);
    const QByteArray to = folderOf(targetPath);
    // Cleared at once, so that discard() and the destructor no longer unlink that name, which a
    // new temporary could take.
    tempPath.clear();
    // The rename reaches the disk only with the folders it changed.
    const bool synced = FileAt::syncFolder(to) && (from == to || FileAt::syncFolder(from));
    // When a folder sync fails the target already holds the new contents, yet the result is false
    // with that sync's error.
    return synced || fail();
}

void TempFile::discard()
{
    if (out.isOpen())
        out.close();
    if (!tempPath.isEmpty())
        ::unlink(tempPath.constData());
    tempPath.clear();
}

bool replace(const QString &target, const QString &folder, const std::function<bool(QFileDevice *)> &write,
             QString *reason)
{
    TempFile file(target, folder, TempFile::ReplaceLink);
    if (!file.open()) {
        *reason = file.errorString();
        return false;
    }
    // The TempFile going out of scope discards the temporary on this and the next return.
    if (!write(file.file())) {
        *reason = file.file()->error() != QFileDevice::NoError ? file.file()->errorString()
                                                               : QStringLiteral("Not everything could be written");
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

int sweep(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // On success the stream owns fd, and closedir() closes it; on failure fd is closed by hand.
    DIR *stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(stream)) {
        if (!isLeftoverName(QByteArray(entry->d_name)))
            continue;
        struct stat info;
        // Both the check and the unlink are relative to the opened folder, and a link bearing such
        // a name is never removed.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(stream);
    return removed;
}

void removeLeftovers(const QString &docs)
{
    sweep(docs);
    // A linked archive is written beside what the link leads to when that
    // lies on another mount than the Documents location.
    const QString archive = Catalogue::libraryArchivePath(docs);
    if (QFileInfo(archive).isSymLink()) {
        const QString linkedFolder = QFileInfo(resolved(archive)).absolutePath();
        if (QFileInfo(linkedFolder).isDir())
            sweep(linkedFolder);
    }
    const QString root = Catalogue::workingFolder(docs);
    sweep(root);
    for (const QString &folder : {Catalogue::imagesFolder(docs), Catalogue::watchfacesFolder(docs)}) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink() && !sameMount(QFile::encodeName(folder), QFile::encodeName(root)))
            sweep(folder);
    }
}

} // namespace TempFiles
