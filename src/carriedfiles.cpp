/*
 * Lists what gets packed from a working folder, opens each listed file again for reading, and
 * deletes the listed things along with the folder. The listing covers regular files directly in
 * the root whose names survive the archive's round trip, the database name even as a symlink, and
 * regular files directly in Images and Watchfaces; the root must be on the same mount throughout.
 * Each Item records the device and inode of its name and of the data behind it. open() and
 * remove() act on a name only while it still has the identity the listing recorded, so anything
 * swapped in since then is refused or left in place.
 */
#include "carriedfiles.h"

#include "archive.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CarriedFiles {

namespace {

// Only these two top-level folders are descended into, and remove() walks them in this order.
const char *const Folders[] = {"Images", "Watchfaces"};

// What statx says of one name: its identity, type and the mount it lies on.
struct Node
{
    // Stays false when statx fails, and every other field then stays zero.
    bool ok = false;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 mount = 0;
    // Set only when the mask statx returns includes STATX_MNT_ID; without it sameMount() compares
    // device numbers instead.
    bool hasMount = false;
    quint32 mode = 0;
    qint64 size = 0;

    bool isDir() const { return S_ISDIR(mode); }
    bool isFile() const { return S_ISREG(mode); }
    bool isLink() const { return S_ISLNK(mode); }
};

// The flags pass through unchanged: with "" and AT_EMPTY_PATH the node describes `folder` itself,
// AT_SYMLINK_NOFOLLOW describes a link rather than its target, and 0 follows the link.
Node statAt(int folder, const char *name, int flags)
{
    Node node;
    struct statx info;
    if (::statx(folder, name, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MNT_ID, &info) != 0)
        return node;
    node.ok = true;
    // The major number fills the high 32 bits and the minor the low ones, so major 8, minor 1
    // gives 0x800000001; Item device fields hold this same form.
    node.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    node.inode = info.stx_ino;
    node.hasMount = info.stx_mask & STATX_MNT_ID;
    node.mount = info.stx_mnt_id;
    node.mode = info.stx_mode;
    node.size = qint64(info.stx_size);
    return node;
}

// A bind mount of the same file system keeps the device number, so the
// mount ID decides where the kernel gives one.
bool sameMount(const Node &a, const Node &b)
{
    if (a.hasMount && b.hasMount)
        return a.mount == b.mount;
    return a.device == b.device;
}

// Owns one descriptor and closes it on destruction unless release() has handed it on.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    int release()
    {
        const int out = fd;
        fd = -1;
        return out;
    }

private:
    int fd;
};

int openFolderAt(int parent, const char *name)
{
    // O_NOFOLLOW fails when the last component is a symlink, and O_DIRECTORY fails when it is not
    // a folder.
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in the folder open as `folder`, in the file system's order.
bool namesIn(int folder, QList<QByteArray> *names)
{
    // closedir() closes the descriptor that fdopendir() took, so the duplicate is used and the
    // caller's descriptor stays open.
    const int own = ::dup(folder);
    if (own < 0)
        return false;
    DIR *stream = ::fdopendir(own);
    if (!stream) {
        ::close(own);
        return false;
    }
    // readdir() returns null both at the end and on error; only errno tells the two apart.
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

// The archive holds names in UTF-8 and the unpacking writes them back in
// the file system's encoding: a name that does not come back as the same
// bytes is not carried.
bool carriedName(const QByteArray &relative, QString *name)
{
    *name = QFile::decodeName(relative);
    // A name whose bytes do not decode and encode back to themselves is dropped, as is one
    // Archive::carriesPath rejects.
    return QFile::encodeName(*name) == relative && Archive::carriesPath(*name);
}

Item itemOf(const QString &name, const QByteArray &path, const Node &node)
{
    Item item;
    item.name = name;
    item.path = path;
    item.folder = node.isDir();
    // The name and the data share one identity here; list() splits them only for the linked
    // database.
    item.device = item.dataDevice = node.device;
    item.inode = item.dataInode = node.inode;
    item.mode = node.mode;
    item.size = node.size;
    return item;
}

bool same(const Node &node, quint64 device, quint64 inode)
{
    // Also false when the stat failed.
    return node.ok && node.device == device && node.inode == inode;
}

// Lists the regular files directly in `folder` that are carried.
bool listFiles(int folder, const QByteArray &prefix, const Node &mount, QVector<Item> *items)
{
    QList<QByteArray> names;
    if (!namesIn(folder, &names))
        return false;
    for (const QByteArray &raw : names) {
        QString name;
        if (!carriedName(prefix + raw, &name))
            continue;
        // Not following links means a symlink in Images is seen as a link and skipped. Comparing
        // against the root's mount skips anything mounted inside the folder.
        const Node node = statAt(folder, raw.constData(), AT_SYMLINK_NOFOLLOW);
        if (node.ok && node.isFile() && sameMount(node, mount))
            items->append(itemOf(name, prefix + raw, node));
    }
    return true;
}

} // namespace

QString databaseName()
{
    return QStringLiteral("Loomcase.db");
}

bool list(const QString &root, QVector<Item> *items)
{
    // On a false return, items may still hold what was listed before the failure.
    items->clear();
    const QByteArray rootPath = QFile::encodeName(root);
    // The root itself may be reached through a link; nothing below it is.
    const Descriptor folder(::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    // The root's own identity, used as the mount every listed name must share.
    const Node own = statAt(folder.get(), "", AT_EMPTY_PATH);
    QList<QByteArray> names;
    if (!own.ok || !namesIn(folder.get(), &names))
        return false;
    const QByteArray database = QFile::encodeName(databaseName());
    for (const QByteArray &raw : names) {
        const Node node = statAt(folder.get(), raw.constData(), AT_SYMLINK_NOFOLLOW);
        if (!node.ok || !sameMount(node, own))
            continue;
        const bool carriedFolder = std::any_of(std::begin(Folders), std::end(Folders),
                                               [&](const char *f) { return raw == f; });
        // A carried folder is listed under its Latin-1 name without the carriedName() check.
        if (node.isDir() && carriedFolder) {
            items->append(itemOf(QString::fromLatin1(raw), raw, node));
            const Descriptor inner(openFolderAt(folder.get(), raw.constData()));
            // The folder opened by name must be the one just stat-ed; if it differs, or cannot be
            // listed, the whole listing fails.
            if (inner.get() < 0 || !same(statAt(inner.get(), "", AT_EMPTY_PATH), node.device, node.inode)
                || !listFiles(inner.get(), raw + '/', own, items))
                return false;
            continue;
        }
        QString name;
        if (!carriedName(raw, &name))
            continue;
        if (node.isFile()) {
            items->append(itemOf(name, raw, node));
        } else if (node.isLink() && raw == database) {
            const Node target = statAt(folder.get(), raw.constData(), 0);
            if (!target.ok || !target.isFile())
                return false;
            Item item = itemOf(name, raw, target);
            item.device = node.device;
            item.inode = node.inode;
            items->append(item);
        }
    }
    return true;
}

bool holdsDatabase(const QVector<Item> &items)
{
    // Folder items never count, even one that bears the database's name.
    return std::any_of(items.cbegin(), items.cend(),
                       [](const Item &item) { return !item.folder && item.name == databaseName(); });
}

bool open(const QString &root, const Item &item, QFile *file)
{
    if (item.folder)
        return false;
    // One open by the whole path: whatever it reaches is checked against the
    // listing below. O_NONBLOCK: a FIFO put in a file's place must not stall
    // the packing.
    const QByteArray rootPath = QFile::encodeName(root);
    const QByteArray path = rootPath + (rootPath.endsWith('/') ? "" : "/") + item.path;
    // True only for the linked database, the one item that open() lets follow a symlink.
    const bool linked = item.device != item.dataDevice || item.inode != item.dataInode;
    Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW)));
    // Checking the opened descriptor, not the path, refuses a file that was replaced after the
    // listing.
    if (fd.get() < 0 || !same(statAt(fd.get(), "", AT_EMPTY_PATH), item.dataDevice, item.dataInode))
        return false;
    // The descriptor was opened for a regular file, so the flag has no
    // further effect on reading; it is dropped all the same.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle gives QFile the descriptor to close, so Descriptor must let go of it.
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    fd.release();
    return true;
}

bool remove(const QString &root, const QVector<Item> &items)
{
    // Splits the root into its parent and last name: "/home/u/Loomcase/" gives "/home/u" and
    // "Loomcase", "/Loomcase" gives "/", and "Loomcase" alone gives ".".
    const QByteArray rootPath = QFile::encodeName(root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root);
    const int slash = rootPath.lastIndexOf('/');
    const QByteArray parentPath = slash > 0 ? rootPath.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray rootName = rootPath.mid(slash + 1);
    const Descriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return false;
    const Descriptor folder(openFolderAt(parent.get(), rootName.constData()));
    // A root that no longer exists counts as removed; any other failure does not.
    if (folder.get() < 0)
        return errno == ENOENT;

    // Unlinks a name only while it still has the listed identity; for the linked database that
    // identity is the link's own, so the target stays.
    const auto unlinkListed = [&](int at, const char *name, const Item &item, int flags) {
        if (!same(statAt(at, name, AT_SYMLINK_NOFOLLOW), item.device, item.inode))
            return false;
        return ::unlinkat(at, name, flags) == 0;
    };
    // The database goes first, and if it cannot be removed nothing else is touched.
    for (const Item &item : items) {
        if (!item.folder && item.name == databaseName()
            && !unlinkListed(folder.get(), item.path.constData(), item, 0))
            return false;   // the folder stays whole, the catalogue as packed
    }
    for (const char *name : Folders) {
        const auto listed = std::find_if(items.cbegin(), items.cend(),
                                         [&](const Item &item) { return item.folder && item.path == name; });
        if (listed == items.cend())
            continue;
        const Descriptor inner(openFolderAt(folder.get(), name));
        // A folder that was replaced is skipped whole. Because it stays, the final removal of the
        // root fails.
        if (inner.get() < 0 || !same(statAt(inner.get(), "", AT_EMPTY_PATH), listed->device, listed->inode))
            continue;
        const QByteArray prefix = QByteArray(name) + '/';
        for (const Item &item : items) {
            if (!item.folder && item.path.startsWith(prefix))
                unlinkListed(inner.get(), item.path.constData() + prefix.size(), item, 0);
        }
        // AT_REMOVEDIR succeeds only on an empty folder.
        unlinkListed(folder.get(), name, *listed, AT_REMOVEDIR);
    }
    for (const Item &item : items) {
        // Files directly in the root; the database was already removed above.
        if (!item.folder && !item.path.contains('/') && item.name != databaseName())
            unlinkListed(folder.get(), item.path.constData(), item, 0);
    }
    // The overall result rests on this step: it fails whenever anything unlisted or left behind
    // remains in the root.
    return ::unlinkat(parent.get(), rootName.constData(), AT_REMOVEDIR) == 0;
}

} // namespace CarriedFiles
