#ifndef LIFECYCLE_SUPPORT_H
#define LIFECYCLE_SUPPORT_H

#include <QByteArray>
#include <QFileDevice>
#include <QList>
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

QStringList memorySettings();
void setMemorySettings(const QStringList &values);

// Info-ZIP reads the archive back, so the check does not rest on the
// program's own unpacking.
bool unzipInto(const QString &archive, const QString &dir);
QStringList archiveNames(const QString &archive);

// Runs `action` inside the application's event loop, as the program does;
// returns the loop's result, or 99 when nothing ended the loop in time.
int runInEventLoop(const std::function<void()> &action);

QString statusText(Login &w);
QTableWidget *table(Login &w);
void trigger(Login &w, const char *action);

// Makes a folder unwritable for this process. Root passes permission checks
// through CAP_DAC_OVERRIDE, so that capability leaves the effective set while
// this lives (it stays permitted and comes back afterwards).
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString &path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;
    // Whether a file can no longer be made in the folder.
    bool holds() const;

private:
    QString path;
    QFileDevice::Permissions permissions;
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool lowered = false;
};

} // namespace Lifecycle

#endif // LIFECYCLE_SUPPORT_H
