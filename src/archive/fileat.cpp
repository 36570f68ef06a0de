/*
 * Removes a tree by working through descriptors. removeTree opens the parent of the path and stats
 * the last name without following it. Anything that is not a folder is unlinked at once. A folder
 * is opened by openToEmpty, which first checks it is still the device and inode statx reported.
 * emptyFolder then lists it with namesIn, stats each name, and recurses into folders on the same
 * mount before unlinking them. Each Descriptor closes its fd as the recursion unwinds.
 */
#include "fileat.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace FileAt {

namespace {

Stamp stampOf(const struct statx_timestamp &time)
{
    Stamp stamp;
    stamp.seconds = time.tv_sec;
    stamp.nanoseconds = time.tv_nsec;
    return stamp;
}

// Opens the folder `name` in `parent`, which statx gave as `node`, to be
// emptied. It is held first without reading it, which a folder its owner
// closed to himself does not allow; it goes all the same, with everything
// else. The change of mode goes through the descriptor, so it reaches this
// folder and nothing a link put in its place leads to.
int openToEmpty(int parent, const char *name, const Node &node)
{
    const Descriptor held(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The O_PATH descriptor is checked against the node statx gave for the name, so a folder
    // swapped in between the stat and the open is refused.
    if (held.get() < 0 || !sameFile(statAt(held.get(), "", AT_EMPTY_PATH), node.device, node.inode))
        return -1;
    if ((node.mode & S_IRWXU) != S_IRWXU)
        ::chmod(QByteArray("/proc/self/fd/" + QByteArray::number(held.get())).constData(),
                (node.mode & 07777) | S_IRWXU);
    // Opening "." relative to the held descriptor gives a readable fd for that very folder.
    return ::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Empties the folder open as `folder` of what lies on `mount`.
bool emptyFolder(int folder, const Node &mount)
{
    QList<QByteArray> names;
    if (!namesIn(folder, &names))
        return false;
    bool emptied = true;
    for (const QByteArray &name : names) {
        const Node node = statAt(folder, name.constData(), AT_SYMLINK_NOFOLLOW);
        // A name on another mount is left in place and marks this folder as not emptied, so its
        // own unlink fails and the folders leading to it stay.
        if (!node.ok || !sameMount(node, mount)) {
            emptied = false;
            continue;
        }
        if (node.isDir()) {
            const Descriptor inner(openToEmpty(folder, name.constData(), node));
            if (inner.get() < 0 || !emptyFolder(inner.get(), mount)) {
                emptied = false;
                continue;
            }
        }
        if (::unlinkat(folder, name.constData(), node.isDir() ? AT_REMOVEDIR : 0) != 0)
            emptied = false;
    }
    return emptied;
}

} // namespace

Node statAt(int folder, const char *name, int flags)
{
    Node node;
    struct statx info;
    const unsigned int wanted =
        STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_MNT_ID;
    if (::statx(folder, name, flags, wanted, &info) != 0)
        return node;
    node.ok = true;
    // Major goes in the high 32 bits and minor in the low ones, so distinct pairs never give the
    // same number.
    node.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    node.inode = info.stx_ino;
    // Set only when the kernel returned STATX_MNT_ID in the mask; otherwise sameMount compares
    // device numbers.
    node.hasMount = info.stx_mask & STATX_MNT_ID;
    node.mount = info.stx_mnt_id;
    node.mode = info.stx_mode;
    node.size = qint64(info.stx_size);
    node.modified = stampOf(info.stx_mtime);
    node.changed = stampOf(info.stx_ctime);
    return node;
}

bool sameMount(const Node &a, const Node &b)
{
    if (a.hasMount && b.hasMount)
        return a.mount == b.mount;
    return a.device == b.device;
}

bool sameFile(const Node &node, quint64 device, quint64 inode)
{
    return node.ok && node.device == device && node.inode == inode;
}

Descriptor::~Descriptor()
{
    reset(-1);
}

void Descriptor::reset(int other)
{
    if (fd >= 0)
        ::close(fd);
    fd = other;
}

int openFolderAt(int parent, const char *name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool namesIn(int folder, QList<QByteArray> *names)
{
    // readdir runs on a duplicate, so closedir closes only the copy and the caller's descriptor
    // stays open.
    const int own = ::dup(folder);
    if (own < 0)
        return false;
    DIR *stream = ::fdopendir(own);
    if (!stream) {
        ::close(own);
        return false;
    }
    // readdir returns null both at the end and on error; only errno set beforehand to zero tells
    // the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    const bool ok = errno == 0;
    ::closedir(stream);
    return ok;
}

int openParent(const QString &path, QByteArray *name)
{
    const QByteArray full = QFile::encodeName(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    const int slash = full.lastIndexOf('/');
    // For "/a/b/" the trailing slash goes, so the parent is "/a" and the name is "b". "/x" gives
    // "/" and "x"; "x" gives "." and "x".
    const QByteArray parentPath = slash > 0 ? full.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    *name = full.mid(slash + 1);
    return ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool syncFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

bool removeTree(const QString &path)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return errno == ENOENT;
    const Node own = statAt(parent.get(), name.constData(), AT_SYMLINK_NOFOLLOW);
    if (!own.ok)
        return errno == ENOENT;
    if (!own.isDir())
        return ::unlinkat(parent.get(), name.constData(), 0) == 0;
    const Descriptor folder(openToEmpty(parent.get(), name.constData(), own));
    if (folder.get() < 0)
        return false;
    const bool emptied = emptyFolder(folder.get(), own);
    // The unlink is tried even after a partial emptying; it fails while anything remains, and both
    // steps must succeed.
    return ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) == 0 && emptied;
}

} // namespace FileAt
