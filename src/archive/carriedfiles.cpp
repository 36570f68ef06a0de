#include "carriedfiles.h"

#include "archive.h"
#include "fileat.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CarriedFiles {

namespace {

using FileAt::Descriptor;
using FileAt::Node;
using FileAt::namesIn;
using FileAt::openFolderAt;
using FileAt::sameFile;
using FileAt::sameMount;
using FileAt::statAt;

const char *const Folders[] = {"Images", "Watchfaces"};

// The archive holds names in UTF-8 and the unpacking writes them back in
// the file system's encoding: a name that does not come back as the same
// bytes is not carried.
bool carriedName(const QByteArray &relative, QString *name)
{
    *name = QFile::decodeName(relative);
    return QFile::encodeName(*name) == relative && Archive::carriesPath(*name);
}

Item itemOf(const QString &name, const QByteArray &path, const Node &node)
{
    Item item;
    item.name = name;
    item.path = path;
    item.folder = node.isDir();
    item.device = item.dataDevice = node.device;
    item.inode = item.dataInode = node.inode;
    item.mode = node.mode;
    item.size = node.size;
    item.modified = node.modified;
    item.changed = node.changed;
    return item;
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
    items->clear();
    const QByteArray rootPath = QFile::encodeName(root);
    // The root itself may be reached through a link; nothing below it is.
    const Descriptor folder(::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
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
        if (node.isDir() && carriedFolder) {
            items->append(itemOf(QString::fromLatin1(raw), raw, node));
            const Descriptor inner(openFolderAt(folder.get(), raw.constData()));
            if (inner.get() < 0 || !sameFile(statAt(inner.get(), "", AT_EMPTY_PATH), node.device, node.inode)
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
    const bool linked = item.device != item.dataDevice || item.inode != item.dataInode;
    Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0 || !sameFile(statAt(fd.get(), "", AT_EMPTY_PATH), item.dataDevice, item.dataInode))
        return false;
    // The descriptor was opened for a regular file, so the flag has no
    // further effect on reading; it is dropped all the same.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    fd.release();
    return true;
}

bool remove(const QString &root, const QVector<Item> &items)
{
    QByteArray rootName;
    const Descriptor parent(FileAt::openParent(root, &rootName));
    if (parent.get() < 0)
        return false;
    const Descriptor folder(openFolderAt(parent.get(), rootName.constData()));
    if (folder.get() < 0)
        return errno == ENOENT;

    constexpr int FolderCount = int(std::size(Folders));
    Descriptor inner[FolderCount];
    const Item *listedFolder[FolderCount] = {};
    for (int i = 0; i < FolderCount; ++i) {
        const auto listed = std::find_if(items.cbegin(), items.cend(),
                                         [&](const Item &item) { return item.folder && item.path == Folders[i]; });
        if (listed == items.cend())
            continue;
        listedFolder[i] = &*listed;
        inner[i].reset(openFolderAt(folder.get(), Folders[i]));
        if (inner[i].get() < 0 || !sameFile(statAt(inner[i].get(), "", AT_EMPTY_PATH), listed->device, listed->inode))
            return false;
    }
    const auto placeOf = [&](const Item &item, const char **name) {
        const int slash = item.path.indexOf('/');
        *name = item.path.constData() + slash + 1;
        for (int i = 0; slash >= 0 && i < FolderCount; ++i) {
            if (listedFolder[i] && item.path.left(slash) == Folders[i])
                return inner[i].get();
        }
        return slash < 0 ? folder.get() : -1;
    };
    // Exactly as it was read for packing: a file rewritten in place keeps its
    // name and inode, and only its size and times tell.
    const auto asPacked = [&](const Item &item) {
        const char *name = nullptr;
        const int at = placeOf(item, &name);
        if (at < 0 || !sameFile(statAt(at, name, AT_SYMLINK_NOFOLLOW), item.device, item.inode))
            return false;
        const bool linked = item.device != item.dataDevice || item.inode != item.dataInode;
        const Node data = statAt(at, name, linked ? 0 : AT_SYMLINK_NOFOLLOW);
        return sameFile(data, item.dataDevice, item.dataInode) && data.size == item.size
               && data.modified == item.modified && data.changed == item.changed;
    };
    // A file changed since it was packed holds what the archive lacks. The
    // folder then stays whole, and the next start takes it as the newest
    // catalogue, which the next close packs.
    for (const Item &item : items) {
        if (!item.folder && !asPacked(item))
            return false;
    }
    const auto unlinkPacked = [&](const Item &item) {
        const char *name = nullptr;
        const int at = placeOf(item, &name);
        return asPacked(item) && ::unlinkat(at, name, 0) == 0;
    };
    for (const Item &item : items) {
        if (!item.folder && item.name == databaseName() && !unlinkPacked(item))
            return false;   // the folder stays whole, the catalogue as packed
    }
    for (int i = 0; i < FolderCount; ++i) {
        if (!listedFolder[i])
            continue;
        const QByteArray prefix = QByteArray(Folders[i]) + '/';
        for (const Item &item : items) {
            if (!item.folder && item.path.startsWith(prefix))
                unlinkPacked(item);
        }
        if (sameFile(statAt(folder.get(), Folders[i], AT_SYMLINK_NOFOLLOW), listedFolder[i]->device,
                     listedFolder[i]->inode))
            ::unlinkat(folder.get(), Folders[i], AT_REMOVEDIR);
    }
    for (const Item &item : items) {
        if (!item.folder && !item.path.contains('/') && item.name != databaseName())
            unlinkPacked(item);
    }
    return ::unlinkat(parent.get(), rootName.constData(), AT_REMOVEDIR) == 0;
}

} // namespace CarriedFiles
