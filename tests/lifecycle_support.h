#ifndef LIFECYCLE_SUPPORT_H
#define LIFECYCLE_SUPPORT_H

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

#include <linux/capability.h>

class Login;
class QTableWidget;

// Paths, files, databases and event-loop runs that the life-cycle test works with.
namespace Lifecycle {

QString docs();
QString folder();
QString archivePath();
QString marker();

QByteArray readAll(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray templateArchiveBytes();
// Adds a watchface record named `name` to the working folder's database.
bool addRecord(const QString &name);

// Rows of a query on any SQLite file (an unpacked archive's database, the
// template), each column as text.
QList<QStringList> dbRows(const QString &path, const QString &sql);
QStringList installRows(const QString &dbPath);
QStringList recordNames(const QString &dbPath);

QByteArray fixturePicture();
// A library archive packed by the program from the template catalogue with
// `records` more watchface records ("Rec1"...), the picture Images/Pic.png
// (`picture`) and the package Watchfaces/Pkg.pbw. Leaves the Documents
// location empty.
QByteArray catalogueArchive(int records, const QByteArray &picture = fixturePicture());
QByteArray fixturePackage();
// The record names such an archive holds, in rowid order.
QStringList catalogueNames(int records);

// Damage to one entry of an archive, found through its central directory.
enum class Damage { FlipDataBit, WrongCrc };
bool damageEntry(QByteArray *zip, const QByteArray &name, Damage damage);

// Files in the Documents location that hold exactly `bytes`.
QStringList filesHolding(const QByteArray &bytes);
// The copies kept of archives that did not come back whole.
QStringList keptArchives();

QStringList memorySettings();
void setMemorySettings(const QStringList &values);

// Info-ZIP reads the archive back, so the check does not rest on the
// program's own unpacking.
bool unzipInto(const QString &archive, const QString &dir);
QStringList archiveNames(const QString &archive);

// Starts lifecycle_child with `arguments` in this test's HOME, headless,
// its standard error forwarded. False when it did not start.
bool startChild(QProcess *child, const QStringList &arguments);
// A child process that, started as root, passes no permission check a
// user's run would fail: the capabilities that override them leave its
// bounding set. possible() says whether this process can take them away.
class ChildWithoutOverride : public QProcess
{
public:
    static bool possible();

protected:
    void setupChildProcess() override;
};

// Starts lifecycle_child with "--close" (or "--new", File > New before the
// close), cut short (exit code 77) at its file removal number `unlinks` (0
// is the first).
bool startCutChild(QProcess *child, int unlinks, bool withNew = false);
// Starts lifecycle_child with "--close", noting each of its syncs and
// removals in order as one line "call path" in the file `log`.
bool startRecordingChild(QProcess *child, const QString &log);
// Starts lifecycle_child with "--close", and just before its new library
// archive is renamed into place gives the file at `path` the bytes of the
// file at `with`: "in place", "times put back" (in place, with the times it
// had) or "replaced" (`with` renamed over it). Exit code 78 when that failed.
bool startRewritingChild(QProcess *child, const QString &path, const QString &with, const QString &how);
// Starts lifecycle_child with "--close", cut short (exit code 77) at the
// first rename to a name that ends in `target`, before it happens.
bool startRenameCutChild(QProcess *child, const QString &target);

// Bind-mounts `source` at `target` in a mount namespace of this process's
// own, so no one else sees it (needs root), read-only if asked. False when
// it cannot.
bool bindMount(const QString &source, const QString &target, bool readOnly = false);
void unmount(const QString &target);

// Runs `action` inside the application's event loop, as the program does;
// returns the loop's result, or 99 when nothing ended the loop in time.
int runInEventLoop(const std::function<void()> &action);

QString statusText(Login &w);
QTableWidget *table(Login &w);
void trigger(Login &w, const char *action);

// Root passes permission checks through CAP_DAC_OVERRIDE and its kin, so
// those capabilities leave the effective set while this lives (they stay
// permitted and come back afterwards).
class LoweredCapabilities
{
public:
    LoweredCapabilities();
    ~LoweredCapabilities();
    LoweredCapabilities(const LoweredCapabilities &) = delete;
    LoweredCapabilities &operator=(const LoweredCapabilities &) = delete;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool lowered = false;
};

// Takes permissions from a file or folder for this process while it lives;
// holds() says whether that worked.
class WithoutPermissions
{
public:
    WithoutPermissions(const QString &path, QFileDevice::Permissions left);
    ~WithoutPermissions();
    WithoutPermissions(const WithoutPermissions &) = delete;
    WithoutPermissions &operator=(const WithoutPermissions &) = delete;

protected:
    QString path;

private:
    QFileDevice::Permissions permissions;
    LoweredCapabilities capabilities;
};

// A folder in which no file can be made.
class UnwritableFolder : public WithoutPermissions
{
public:
    explicit UnwritableFolder(const QString &path);
    bool holds() const;
};

// A file that cannot be opened for reading.
class UnreadableFile : public WithoutPermissions
{
public:
    explicit UnreadableFile(const QString &path);
    bool holds() const;
};

} // namespace Lifecycle

#endif // LIFECYCLE_SUPPORT_H
