/*
 * Helpers for the catalogue lifecycle tests: paths in the test's Documents location and working
 * folder, whole-file reads and writes, queries on a SQLite file through a temporary connection, a
 * fixture archive packed from a filled template catalogue, and in-memory damage to one ZIP entry.
 * Others start the lifecycle child, with or without a preloaded library that intercepts system
 * calls, bind-mount paths in the test's mount namespace and run an action inside the event loop
 * under a time limit. The capability and permission classes make reads and writes fail, even for
 * root, and restore on destruction what they changed.
 */
#include "lifecycle_support.h"

#include "archive.h"
#include "login.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Takes two bound values, the name and its MyID; every other column is fixed text.
const char *const RecordInsert = "INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                 "VALUES (?, '', 'desc', 'link', 'ver', 'dev', 'cat', 'comment', ?)";

// What lets root pass the permission checks of files and folders.
constexpr int OverridingCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

} // namespace

namespace Lifecycle {

QString docs()
{
    return TestSupport::documents();
}

QString folder()
{
    return TestSupport::workingFolder();
}

QString archivePath()
{
    return docs() + QLatin1String("/Loomcase.lcv");
}

QString marker()
{
    return folder() + QLatin1String("/.unpacking");
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray templateArchiveBytes()
{
    return readAll(QStringLiteral(":/Loomcase.lcv"));
}

bool addRecord(const QString &name)
{
    return TestSupport::exec(QLatin1String(RecordInsert), {name, name + QLatin1String("-id")});
}

// A missing path returns no rows before any connection is opened, because opening a missing SQLite
// file would create it.
QList<QStringList> dbRows(const QString &path, const QString &sql)
{
    QList<QStringList> result;
    if (!QFileInfo::exists(path))
        return result;
    {
        // A named connection leaves the program's default connection alone. The inner block
        // destroys db and query before removeDatabase, so the connection is no longer in use when
        // Qt removes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lifecycle-reader"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList row;
                    for (int i = 0; i < query.record().count(); ++i)
                        row << query.value(i).toString();
                    result << row;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lifecycle-reader"));
    return result;
}

QStringList installRows(const QString &dbPath)
{
    QStringList values;
    // Only N1 of rows 2, 3, 7 and 8, in rowid order, so a comparison also sees their order.
    for (const QStringList &row : dbRows(dbPath, QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid IN (2, 3, 7, 8) ORDER BY rowid")))
        values << row.value(0);
    return values;
}

QStringList recordNames(const QString &dbPath)
{
    QStringList names;
    for (const QStringList &row : dbRows(dbPath, QStringLiteral("SELECT Name FROM WatchFace ORDER BY rowid")))
        names << row.value(0);
    return names;
}

QByteArray fixturePicture()
{
    QByteArray bytes;
    // Deterministic bytes, so a copy can be recognised later by comparing content.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 7919) >> 3));
    return bytes;
}

QByteArray fixturePackage()
{
    QByteArray bytes;
    for (int i = 0; i < 9000; ++i)
        bytes.append(char((i * i) ^ (i >> 5)));
    return bytes;
}

QStringList catalogueNames(int records)
{
    // These match what catalogueArchive(records) inserts: the template's names, then Rec1 to RecN.
    QStringList names = recordNames(TestSupport::templateDatabase());
    for (int i = 1; i <= records; ++i)
        names << QStringLiteral("Rec%1").arg(i);
    return names;
}

QByteArray catalogueArchive(int records, const QByteArray &picture)
{
    TestSupport::installTemplateCatalogue();
    // The recursive query counts from 1 to `records`; records = 3 adds Rec1 to Rec3 with MyIDs id1
    // to id3.
    const bool filled = TestSupport::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                       "SELECT 'Rec' || i, '', 'description ' || i, 'link', 'v1', 'dev', 'cat', 'note', 'id' || i "
                       "FROM n"),
        {records});
    QByteArray bytes;
    const QString packed = TestSupport::home() + QLatin1String("/fixture.lcv");
    // Any failing step leaves bytes empty. The packed file and the Documents location are cleared
    // in every case, so the next test starts bare.
    if (filled && writeFile(folder() + QLatin1String("/Images/Pic.png"), picture)
        && writeFile(folder() + QLatin1String("/Watchfaces/Pkg.pbw"), fixturePackage())
        && Archive::packFolder(folder(), packed))
        bytes = readAll(packed);
    QFile::remove(packed);
    TestSupport::clearDocuments();
    return bytes;
}

bool damageEntry(QByteArray *zip, const QByteArray &name, Damage damage)
{
    // Both read little-endian at a byte offset into the ZIP.
    const auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(zip->constData() + at); };
    const auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(zip->constData() + at); };
    // The last end record signature is used; its directory offset is at 16 and its entry count at
    // 10.
    const int end = zip->lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return false;
    qint64 central = u32(end + 16);
    for (int i = 0; i < u16(end + 10); ++i) {
        const int nameSize = u16(central + 28);
        const qint64 local = u32(central + 42);
        if (zip->mid(int(central + 46), nameSize) == name) {
            if (damage == Damage::WrongCrc) {
                // The same CRC bit is flipped in the central header (offset 16) and the local
                // header (offset 14), so the two headers still agree but no longer match the data.
                const quint32 wrong = u32(central + 16) ^ 0x00010000u;
                qToLittleEndian(wrong, zip->data() + central + 16);
                qToLittleEndian(wrong, zip->data() + local + 14);
            } else {
                const qint64 data = local + 30 + u16(local + 26) + u16(local + 28);
                // Otherwise one bit is flipped halfway through the entry's data: compressed size
                // 600 with data at 80 changes byte 380.
                char *byte = zip->data() + data + u32(central + 20) / 2;
                *byte = char(*byte ^ 0x10);
            }
            return true;
        }
        // Steps past the fixed header and the name, extra and comment fields to the next central
        // header.
        central += 46 + nameSize + u16(central + 30) + u16(central + 32);
    }
    return false;
}

QStringList filesHolding(const QByteArray &bytes)
{
    QStringList names;
    // Hidden files are included, so a copy kept under a dotted name is also found.
    for (const QString &name : QDir(docs()).entryList(QDir::Files | QDir::Hidden)) {
        if (readAll(docs() + QLatin1Char('/') + name) == bytes)
            names << name;
    }
    return names;
}

QStringList keptArchives()
{
    return QDir(docs()).entryList({QStringLiteral("*-Loomcase-unrestored*.lcv")}, QDir::Files, QDir::Name);
}

QStringList memorySettings()
{
    // Same order as setMemorySettings() takes; values missing from its list become empty.
    return {Login::PebbleIP, Login::SDKPath, Login::PebbleMac, Login::Method};
}

void setMemorySettings(const QStringList &values)
{
    Login::PebbleIP = values.value(0);
    Login::SDKPath = values.value(1);
    Login::PebbleMac = values.value(2);
    Login::Method = values.value(3);
}

bool unzipInto(const QString &archive, const QString &dir)
{
    QProcess unzip;
    // -o overwrites without asking. A timeout, a crash or a nonzero exit code counts as failure.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), dir});
    return unzip.waitForFinished(60000) && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

QStringList archiveNames(const QString &archive)
{
    QProcess zipinfo;
    // -Z1 prints one name per line; sorting makes the result independent of the archive's order.
    zipinfo.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    if (!zipinfo.waitForFinished(60000) || zipinfo.exitCode() != 0)
        return {};
    QStringList names = QString::fromUtf8(zipinfo.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

namespace {

bool startChildWith(QProcess *child, const QStringList &arguments, QProcessEnvironment environment)
{
    // The child refuses to run without TLOOM_LIFECYCLE_CHILD=1. The offscreen platform needs no
    // display, and its standard error goes to the test's output.
    environment.insert(QStringLiteral("TLOOM_LIFECYCLE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QStringLiteral(TLOOM_LIFECYCLE_CHILD), arguments);
    return child->waitForStarted(30000);
}

// Under AddressSanitizer the preloaded library comes before its runtime,
// which it would otherwise refuse.
QProcessEnvironment preloading(const char *library)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(library));
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Existing options are kept, and this one is appended after a ':'.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QLatin1String("verify_asan_link_order=0"));
    return environment;
}

} // namespace

bool startChild(QProcess *child, const QStringList &arguments)
{
    return startChildWith(child, arguments, QProcessEnvironment::systemEnvironment());
}

namespace {

// A "--close" run (or `mode`) with `library` preloaded and `settings` in its
// environment.
bool startClosingChildWith(QProcess *child, const QString &library, const QList<QPair<QString, QString>> &settings,
                           const QString &mode = QStringLiteral("--close"))
{
    // The preload comes first, then each setting is added on top.
    QProcessEnvironment environment = preloading(QFile::encodeName(library).constData());
    for (const auto &setting : settings)
        environment.insert(setting.first, setting.second);
    return startChildWith(child, {mode}, environment);
}

} // namespace

bool startCutChild(QProcess *child, int unlinks, bool withNew)
{
    // `unlinks` is how many file removals the child makes before it exits with 77; withNew has it
    // choose File > New before closing.
    return startClosingChildWith(child, QStringLiteral(TLOOM_CUT_UNLINKAT),
                                 {{QStringLiteral("TLOOM_CUT_AFTER_UNLINKS"), QString::number(unlinks)}},
                                 withNew ? QStringLiteral("--new") : QStringLiteral("--close"));
}

bool startRecordingChild(QProcess *child, const QString &log)
{
    return startClosingChildWith(child, QStringLiteral(TLOOM_RECORD_SYNCS), {{QStringLiteral("TLOOM_RECORD_SYNCS_TO"), log}});
}

bool startRenameCutChild(QProcess *child, const QString &target)
{
    return startClosingChildWith(child, QStringLiteral(TLOOM_CUT_RENAME), {{QStringLiteral("TLOOM_CUT_RENAME_TO"), target}});
}

bool startRewritingChild(QProcess *child, const QString &path, const QString &with, const QString &how)
{
    return startClosingChildWith(child, QStringLiteral(TLOOM_REWRITE_ON_RENAME),
                                 {{QStringLiteral("TLOOM_REWRITE_PATH"), path},
                                  {QStringLiteral("TLOOM_REWRITE_WITH"), with},
                                  {QStringLiteral("TLOOM_REWRITE_HOW"), how}});
}

bool bindMount(const QString &source, const QString &target, bool readOnly)
{
    const QByteArray at = QFile::encodeName(target);
    // Fails unless TestSupport::ownMountNamespace() succeeds.
    if (!TestSupport::ownMountNamespace()
        || ::mount(QFile::encodeName(source).constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // A bind mount takes its own flags only when it is mounted again.
    if (readOnly && ::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // When the read-only remount fails, the bind is undone so no writable mount is left
        // behind.
        unmount(target);
        return false;
    }
    return true;
}

// MNT_DETACH detaches the mount at once, even while it is in use.
void unmount(const QString &target)
{
    ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
}

int runInEventLoop(const std::function<void()> &action)
{
    // The action starts from a zero timer once exec() is running, so it can rely on the loop and
    // end it itself. If it does not, the guard ends the loop with 99 after 30 seconds.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, action);
    start.start(0);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    return QCoreApplication::exec();
}

QString statusText(Login &w)
{
    // The text of the status bar's first label child, or empty when it has none.
    const QList<QLabel *> labels = w.statusBar()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

QTableWidget *table(Login &w)
{
    return w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

void trigger(Login &w, const char *action)
{
    // Finds the action by its object name.
    w.findChild<QAction *>(QLatin1String(action))->trigger();
}

bool ChildWithoutOverride::possible()
{
    // A non-root user has no capabilities to drop; root can drop them only while it holds
    // CAP_SETPCAP.
    if (::geteuid() != 0)
        return true;
    // Version 3 of the interface reports 64 capability bits in two structs; capabilities below 32
    // sit in data[0].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_SETPCAP));
}

// Between fork and exec, so only system calls. Root gets every capability of
// its bounding set when it starts a program, and none outside it.
void ChildWithoutOverride::setupChildProcess()
{
    // The bounding set is dropped before exec, so the program then started lacks all three
    // capabilities; failures are not checked.
    for (const int capability : OverridingCapabilities)
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

LoweredCapabilities::LoweredCapabilities()
{
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    // saved keeps both halves for the destructor. Only data[0]'s effective set changes, because
    // all three capabilities are below 32.
    if (syscall(SYS_capget, &header, saved) == 0) {
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        for (const int capability : OverridingCapabilities)
            reduced[0].effective &= ~(1u << capability);
        // The destructor restores only when this call succeeded.
        lowered = syscall(SYS_capset, &header, reduced) == 0;
    }
}

LoweredCapabilities::~LoweredCapabilities()
{
    if (lowered)
        syscall(SYS_capset, &header, saved);
}

// The old permissions are read before the change, so the destructor can put them back.
WithoutPermissions::WithoutPermissions(const QString &path, QFileDevice::Permissions left)
    : path(path)
    , permissions(QFile::permissions(path))
{
    QFile::setPermissions(path, left);
}

WithoutPermissions::~WithoutPermissions()
{
    QFile::setPermissions(path, permissions);
}

// Owner read and search only, so no entry can be created inside.
UnwritableFolder::UnwritableFolder(const QString &path)
    : WithoutPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner)
{
}

bool UnwritableFolder::holds() const
{
    // If a file can still be created, as when root keeps its override, the restriction does not
    // hold; the probe file is then removed.
    QFile probe(path + QLatin1String("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    return false;
}

UnreadableFile::UnreadableFile(const QString &path)
    : WithoutPermissions(path, QFileDevice::WriteOwner)
{
}

bool UnreadableFile::holds() const
{
    // Only owner write permission is left, so holds() is true when opening for reading fails.
    QFile probe(path);
    return !probe.open(QIODevice::ReadOnly);
}

} // namespace Lifecycle
