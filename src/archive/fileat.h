#ifndef FILEAT_H
#define FILEAT_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>

// Names looked at and removed relative to a folder that is held open, so that
// a link or a mount put in the way is seen as what it is and never walked
// through.
namespace FileAt {

// A time as statx gives it, to the nanosecond.
struct Stamp
{
    qint64 seconds = 0;
    quint32 nanoseconds = 0;
    bool operator==(const Stamp &other) const
    {
        return seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
    bool operator!=(const Stamp &other) const { return !(*this == other); }
};

// What statx says of one name: its identity, type, size and times, and the
// mount it lies on.
struct Node
{
    bool ok = false;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 mount = 0;
    bool hasMount = false;
    quint32 mode = 0;
    qint64 size = 0;
    Stamp modified;
    Stamp changed;

    bool isDir() const { return S_ISDIR(mode); }
    bool isFile() const { return S_ISREG(mode); }
    bool isLink() const { return S_ISLNK(mode); }
};

// `flags` as for statx: AT_SYMLINK_NOFOLLOW for the name itself, AT_EMPTY_PATH
// with "" for the folder or file open as `folder`.
Node statAt(int folder, const char *name, int flags);

// A bind mount of the same file system keeps the device number, so the
// mount ID decides where the kernel gives one.
bool sameMount(const Node &a, const Node &b);
bool sameFile(const Node &node, quint64 device, quint64 inode);

// Closes what it holds when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    void reset(int other);
    int release()
    {
        const int out = fd;
        fd = -1;
        return out;
    }

private:
    int fd;
};

// Opens the folder `name` in `parent` for reading, never through a link.
int openFolderAt(int parent, const char *name);

// The names in the folder open as `folder`, in the file system's order,
// without "." and "..".
bool namesIn(int folder, QList<QByteArray> *names);

// Opens the folder that holds `path` (links on the way to it followed) and
// gives the last name of `path` in *name; -1 when it does not open.
int openParent(const QString &path, QByteArray *name);

// Syncs the folder at `path`, so that the names made or removed in it are on
// disk. A file system that cannot sync a folder says EINVAL; its renames are
// as durable as it makes them, and that counts as synced.
bool syncFolder(const QByteArray &path);

// Removes `path` with everything in it: a link, a file or anything else that
// is no folder as the name alone, a folder with all below it that lies on
// the folder's own mount. A mount inside stays standing with what is behind
// it, and so do the folders that lead to it; a folder that is itself a mount
// point is emptied and stays. True when nothing is left at `path`.
bool removeTree(const QString &path);

} // namespace FileAt

#endif // FILEAT_H
