#include "archive.h"

#include "carriedfiles.h"
#include "catalogue.h"
#include "fileat.h"
#include "tempfiles.h"
#include "writerecorder.h"
#include "zipdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <QVector>

#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The entry count is a 16-bit field of the end record.
constexpr int MaxEntries = 65535;
// QZipReader holds sizes and offsets in an int, so an archive it is to read
// back must stay below 2 GiB.
constexpr qint64 MaxArchiveSize = (qint64(1) << 31) - 1;
constexpr int LocalHeaderSize = 30;
// NAME_MAX of Linux and of Apple's file systems; far below the 64 KiB a ZIP
// name may have.
constexpr int MaxFileNameBytes = 255;

QString withSlash(const QString &root)
{
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// One central-directory header's share: the length of its name and the mode
// the entry should carry.
struct RecordedMode
{
    int nameSize;
    quint32 mode;
};

// Owner and user alike: the packing runs as the files' owner.
QFile::Permissions permissionsOf(quint32 mode)
{
    static const struct { quint32 bit; QFile::Permissions flags; } bits[] = {
        {0400, QFile::ReadOwner | QFile::ReadUser}, {0200, QFile::WriteOwner | QFile::WriteUser},
        {0100, QFile::ExeOwner | QFile::ExeUser},   {040, QFile::ReadGroup}, {020, QFile::WriteGroup},
        {010, QFile::ExeGroup}, {04, QFile::ReadOther}, {02, QFile::WriteOther}, {01, QFile::ExeOther},
    };
    QFile::Permissions permissions;
    for (const auto &b : bits) {
        if (mode & b.bit)
            permissions |= b.flags;
    }
    return permissions;
}

quint32 unixMode(QFile::Permissions permissions, bool folder)
{
    static const struct { QFile::Permission flag; quint32 bit; } bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 040},  {QFile::WriteGroup, 020},  {QFile::ExeGroup, 010},
        {QFile::ReadOther, 04},   {QFile::WriteOther, 02},   {QFile::ExeOther, 01},
    };
    quint32 mode = folder ? 0040000 : 0100000;
    for (const auto &b : bits) {
        if (permissions & b.flag)
            mode |= b.bit;
    }
    return mode;
}

// QZipWriter (Qt 5) records the owner's execute permission as write, so a
// folder packed as drwxr-xr-x comes out as drw-r-xr-x and Info-ZIP's unzip
// makes a folder its owner cannot enter. The central headers have no extra
// field and no comment, so each one's external attributes lie at a known
// place and are written again here.
bool correctModes(QIODevice *device, qint64 directoryStart, const QVector<RecordedMode> &modes)
{
    constexpr int CentralHeaderSize = 46;
    constexpr int ExternalAttributesAt = 38;
    qint64 header = directoryStart;
    for (const RecordedMode &m : modes) {
        const quint32 value = m.mode << 16;
        const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                               char((value >> 24) & 0xff)};
        if (!device->seek(header + ExternalAttributesAt) || device->write(bytes, 4) != 4)
            return false;
        header += CentralHeaderSize + m.nameSize;
    }
    return true;
}

// The entry's data goes to the disk as it is inflated, and only its end
// tells whether it arrived intact. A file not yet there is written directly
// and removed again if anything fails. One that is there and already holds
// the entry's bytes is left as it is: a folder the user made read-only keeps
// its files, and they count as restored. Any other is replaced in one rename,
// so that it stays as it was unless the whole entry arrived. The temporary
// lies in the working folder itself unless the file is on another mount:
// there a close never packs a dot name, which in Images and Watchfaces it
// would, were a run to end half-way.
bool writeTarget(const QString &base, const QString &relative, QIODevice *archive, const ZipDirectory::Entry &entry,
                 ZipDirectory::Extractor *extractor)
{
    const QString target = base + relative;
    const QFileInfo existing(target);
    if (existing.isSymLink())
        return false;
    if (existing.exists()) {
        if (!existing.isFile())
            return false;
        {
            QFile present;
            if (existing.size() == qint64(entry.uncompressedSize)
                && Archive::openRegularFile(target, &present, QIODevice::ReadOnly | QIODevice::Unbuffered)
                && extractor->holdsData(&present, entry))
                return true;
        }
        TempFiles::TempFile out(target, base);
        return out.open() && extractor->copyData(archive, entry, out.file()) && out.commit();
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = extractor->copyData(archive, entry, &out) && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok)
        out.remove();
    return ok;
}

// QZipWriter makes and frees zlib's deflate state, about 256 KiB, for every
// file. glibc hands the top of the heap back to the system on each free that
// leaves more than 128 KiB there, so every file cost two brk calls and
// faulted its pages in anew. While this lives, the heap keeps what it has;
// afterwards the threshold is glibc's default again and the spare is trimmed.
class HeapKept
{
public:
#ifdef __GLIBC__
    HeapKept() { mallopt(M_TRIM_THRESHOLD, 64 << 20); }
    HeapKept(const HeapKept &) = delete;
    HeapKept &operator=(const HeapKept &) = delete;
    ~HeapKept()
    {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
#endif
};

// Reads the whole file into *data, whose room is kept for the next file.
bool readWhole(QFile *file, QByteArray *data)
{
    qint64 room = file->size() + 1;
    qint64 got = 0;
    for (;;) {
        if (room >= ZipDirectory::MaxEntrySize)
            return false;
        data->resize(int(room));
        const qint64 n = file->read(data->data() + got, room - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
        // A file that grew since its size was asked is read to its end.
        if (got == room)
            room *= 2;
    }
    data->resize(int(got));
    return file->error() == QFileDevice::NoError;
}

// Only the working folder itself, Images and Watchfaces take files, and a
// sub-folder that is a link could lead anywhere.
// What it found for each folder is kept in *known for the rest of one unpacking.
bool parentAccepts(const QString &base, const QString &relative, QHash<QString, bool> *known)
{
    const int slash = relative.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    const QString folder = relative.left(slash);
    auto found = known->constFind(folder);
    if (found == known->cend()) {
        const QFileInfo parent(base + folder);
        found = known->insert(folder, parent.isDir() && !parent.isSymLink());
    }
    return found.value();
}

} // namespace

namespace Archive {

QString workingRoot()
{
    return Catalogue::workingFolder(Catalogue::documentsLocation()) + QLatin1Char('/');
}

bool packListedTo(const QString &root, const QVector<CarriedFiles::Item> &items, QIODevice *device)
{
    const QString base = withSlash(root);
    if (items.size() > MaxEntries)
        return false;
    WriteRecorder recorder(device);
    if (!recorder.open(QIODevice::WriteOnly))
        return false;
    HeapKept heap;

    bool complete = true;
    // One buffer for every file: its pages stay with the process from one to
    // the next instead of going back to the system and faulting in anew.
    QByteArray data;
    QVector<RecordedMode> modes;
    qint64 directoryStart = 0;
    {
        QZipWriter writer(&recorder);
        writer.setCompressionPolicy(QZipWriter::AutoCompress);
        for (const CarriedFiles::Item &item : items) {
            const qint64 before = recorder.highWater();
            const QFile::Permissions permissions = permissionsOf(item.mode);
            writer.setCreationPermissions(permissions);
            if (item.folder) {
                writer.addDirectory(item.name);
                modes.append({(item.name + QLatin1Char('/')).toUtf8().size(), unixMode(permissions, true)});
            } else {
                QFile file;
                if (item.size >= ZipDirectory::MaxEntrySize || !CarriedFiles::open(base, item, &file)
                    || !readWhole(&file, &data)) {
                    complete = false;
                    break;
                }
                writer.addFile(item.name, data);
                const int nameSize = item.name.toUtf8().size();
                modes.append({nameSize, unixMode(permissions, false)});
                // The writer stores an empty body when deflate runs out of
                // memory, and says nothing.
                if (!data.isEmpty() && recorder.highWater() - before <= LocalHeaderSize + nameSize)
                    complete = false;
            }
            if (recorder.failed() || recorder.highWater() >= MaxArchiveSize)
                complete = false;
            if (!complete)
                break;
        }
        directoryStart = recorder.highWater();
        writer.close();
        complete = complete && writer.status() == QZipWriter::NoError;
    }
    // The writer is gone, so reopening the recorder cannot make it write the
    // directory a second time.
    if (complete && recorder.open(QIODevice::WriteOnly))
        complete = correctModes(&recorder, directoryStart, modes);
    recorder.close();
    return complete && !recorder.failed() && recorder.highWater() < MaxArchiveSize;
}

bool packFolderTo(const QString &root, QIODevice *device)
{
    QVector<CarriedFiles::Item> items;
    return CarriedFiles::list(withSlash(root), &items) && packListedTo(root, items, device);
}

bool packListed(const QString &root, const QVector<CarriedFiles::Item> &items, const QString &archivePath)
{
    if (!QFileInfo(withSlash(root)).isDir())
        return false;
    // The archive is written under a dot name beside it (beside a link there
    // too, where the rename can reach what the link leads to), which no
    // close carries and the next start sweeps away should this run end
    // half-way.
    // It goes to QZipWriter only through the recorder, because QZipWriter
    // closes its device and the temporary must stay open for its sync.
    TempFiles::TempFile file(archivePath, QFileInfo(archivePath).absolutePath());
    return file.open() && packListedTo(root, items, file.file()) && file.commit();
}

bool packFolder(const QString &root, const QString &archivePath)
{
    QVector<CarriedFiles::Item> items;
    return CarriedFiles::list(withSlash(root), &items) && packListed(root, items, archivePath);
}

bool syncUnpacked(const QString &root, QStringList *unsynced)
{
    const QString base = withSlash(root);
    // One write-back of each file system the folders lie on, names and all:
    // syncing the files one by one makes each sync wait for a flush of the
    // disk's cache of its own, some five times as long for a folder of 2,000
    // files. A picture or package folder may be a mount of its own, which
    // the unpacking writes into all the same. syncfs reports a failed
    // write-back without saying whose it was (and before Linux 5.8 not at
    // all), and writes back whatever else is waiting on that file system.
    bool written = true;
    QList<dev_t> synced;
    for (const char *folder : {"", "Images", "Watchfaces"}) {
        const FileAt::Descriptor fd(::open(QFile::encodeName(base + QLatin1String(folder)).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
            written = false;
        } else if (!synced.contains(status.st_dev)) {
            synced.append(status.st_dev);
            written = ::syncfs(fd.get()) == 0 && written;
        }
    }
    if (written)
        return true;
    // Each file's own sync then tells which of them met the failure (a full
    // disk of delayed allocation, say): its data may never have landed.
    QVector<CarriedFiles::Item> items;
    if (!CarriedFiles::list(base, &items))
        return false;
    QList<QByteArray> folders{QFile::encodeName(base)};
    bool filesSynced = true;
    for (const CarriedFiles::Item &item : items) {
        if (item.folder) {
            folders.append(QFile::encodeName(base) + item.path);
            continue;
        }
        QFile file;
        if (!CarriedFiles::open(base, item, &file) || ::fsync(file.handle()) != 0) {
            filesSynced = false;
            if (unsynced)
                unsynced->append(item.name);
        }
    }
    for (const QByteArray &folder : folders)
        filesSynced = FileAt::syncFolder(folder) && filesSynced;
    return filesSynced;
}

bool openRegularFile(const QString &path, QFile *file, QIODevice::OpenMode mode)
{
    if (file->isOpen() || (mode & ~QIODevice::Unbuffered) != QIODevice::ReadOnly)
        return false;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    // Only the open had to be spared the wait; reads of a regular file
    // never wait, and whoever gets the descriptor should see it as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
        || !file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file->setFileName(path);
    return QFileInfo(path).isFile() && file->open(mode);
#endif
}

bool unpackArchive(const QString &archivePath, const QString &root, qint64 spaceAvailable, QStringList *undelivered)
{
    const QString base = withSlash(root);
    for (const char *folder : {"Images", "Watchfaces"}) {
        if (!QFileInfo::exists(base + QLatin1String(folder)))
            QDir().mkpath(base + QLatin1String(folder) + QLatin1Char('/'));
    }

    QFile raw;
    if (!openRegularFile(archivePath, &raw))
        return false;
    // Unbuffered, because the reader hunts for the end record backwards one
    // byte at a time, and every step back would refill a 16 KiB buffer.
    QFile readerFile;
    if (!openRegularFile(archivePath, &readerFile, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QZipReader reader(&readerFile);
    const QVector<QZipReader::FileInfo> listed = reader.fileInfoList();
    qint64 directoryStart = 0;
    const QVector<ZipDirectory::Entry> directory = ZipDirectory::read(&raw, &directoryStart);
    // An archive with no end record (cut short, or no ZIP file at all) lists
    // nothing; one that is readable and empty has an end record saying so.
    if (listed.isEmpty() || directory.isEmpty())
        return ZipDirectory::isEmptyArchive(&raw);

    bool complete = listed.size() == directory.size();
    const auto leftOut = [&](const QString &name) {
        complete = false;
        if (undelivered)
            undelivered->append(name);
    };
    const QVector<bool> overlaps = ZipDirectory::overlapping(&raw, directory, directoryStart);
    qint64 space = spaceAvailable >= 0 ? spaceAvailable : QStorageInfo(base).bytesAvailable();
    // A file system that cannot tell its free space still refuses a write
    // that does not fit, and writeTarget() then leaves the target as it was.
    if (space < 0)
        space = std::numeric_limits<qint64>::max();
    qint64 claimed = 0;
    ZipDirectory::Extractor extractor;
    QHash<QString, bool> parents;
    // Extraction paths named so far, whether their entries were written or not.
    QSet<QString> taken;
    const int count = qMin(listed.size(), directory.size());
    for (int i = 0; i < count; ++i) {
        const QZipReader::FileInfo &info = listed.at(i);
        const ZipDirectory::Entry &entry = directory.at(i);
        const QString decoded = ZipDirectory::decodedName(entry);
        if (info.isDir || decoded.endsWith(QLatin1Char('/')))
            continue;
        // Of two entries for one file only the first can be restored, and
        // the archive does not say which of them the user meant to keep, so
        // the second makes the restore incomplete instead of overwriting.
        const QString relative = ZipDirectory::extractionPath(decoded);
        if (!relative.isEmpty()) {
            if (taken.contains(relative)) {
                leftOut(decoded);
                continue;
            }
            taken.insert(relative);
        }
        if (!info.isFile || info.isSymLink) {
            leftOut(decoded);
            continue;
        }
        // The reader decodes a raw name only up to its first NUL byte.
        if (entry.rawName.contains('\0')) {
            leftOut(decoded);
            continue;
        }
        // Both readings of the directory must agree on the entry, or the
        // checks below would be about a different one.
        if (info.filePath != ZipDirectory::readerPath(decoded) || info.crc != entry.crc
            || info.size != qint64(entry.uncompressedSize)) {
            leftOut(decoded);
            continue;
        }
        // Both before anything is inflated or even looked up on the disk, so
        // that the work done stays in proportion to the archive and to the
        // room there is.
        if (overlaps.at(i) || qint64(entry.uncompressedSize) > space - claimed) {
            leftOut(decoded);
            continue;
        }
        if (relative.isEmpty() || !parentAccepts(base, relative, &parents)) {
            leftOut(decoded);
            continue;
        }
        // Before the target is touched: an entry refused from its headers
        // alone need not make and remove a file.
        if (!ZipDirectory::deliverable(&raw, entry)) {
            leftOut(decoded);
            continue;
        }
        if (writeTarget(base, relative, &raw, entry, &extractor))
            claimed += entry.uncompressedSize;
        else
            leftOut(decoded);
    }
    for (int i = count; i < directory.size(); ++i)
        leftOut(ZipDirectory::decodedName(directory.at(i)));
    reader.close();
    return complete;
}

bool carriesFileName(const QString &folder, const QString &fileName, QString *reason)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0))) {
        *reason = QStringLiteral("it is not the name of a file.");
        return false;
    }
    return carriesPath(folder + QLatin1Char('/') + fileName, reason);
}

bool carriesPath(const QString &relative, QString *reason)
{
    QString why;
    const QString fileName = relative.mid(relative.indexOf(QLatin1Char('/')) + 1);
    const QByteArray onDisk = QFile::encodeName(fileName);
    if (QString::fromUtf8(relative.toUtf8()) != relative || QFile::decodeName(QFile::encodeName(relative)) != relative) {
        // The archive holds names in UTF-8, and the file system in its own
        // encoding; a name one of them changes would come back as another.
        why = QStringLiteral("the name holds characters that cannot be written as they are.");
    } else if (onDisk.size() > MaxFileNameBytes) {
        why = QStringLiteral("the name is longer than the %1 bytes a file name may have.").arg(MaxFileNameBytes);
    } else if (ZipDirectory::extractionPath(relative) != relative) {
        why = QStringLiteral("the library archive cannot hold the name.");
    } else {
        return true;
    }
    if (reason)
        *reason = why;
    return false;
}

} // namespace Archive

bool CompressTest(const QString &archivePath)
{
    return Archive::packFolder(Archive::workingRoot(), archivePath);
}

bool DecompressTest(const QString &archivePath, QStringList *undelivered)
{
    return Archive::unpackArchive(archivePath, Archive::workingRoot(), -1, undelivered);
}
