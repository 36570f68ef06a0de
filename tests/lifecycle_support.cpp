#include "lifecycle_support.h"

#include "login.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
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

#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char *const RecordInsert = "INSERT INTO WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID) "
                                 "VALUES (?, '', 'desc', 'link', 'ver', 'dev', 'cat', 'comment', ?)";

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

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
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

QList<QStringList> dbRows(const QString &path, const QString &sql)
{
    QList<QStringList> result;
    if (!QFileInfo::exists(path))
        return result;
    {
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

QStringList memorySettings()
{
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
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), dir});
    return unzip.waitForFinished(60000) && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

QStringList archiveNames(const QString &archive)
{
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    if (!zipinfo.waitForFinished(60000) || zipinfo.exitCode() != 0)
        return {};
    QStringList names = QString::fromUtf8(zipinfo.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

int runInEventLoop(const std::function<void()> &action)
{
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
    const QList<QLabel *> labels = w.statusBar()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

QTableWidget *table(Login &w)
{
    return w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

void trigger(Login &w, const char *action)
{
    w.findChild<QAction *>(QLatin1String(action))->trigger();
}

UnwritableFolder::UnwritableFolder(const QString &path)
    : path(path)
    , permissions(QFile::permissions(path))
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    if (syscall(SYS_capget, &header, saved) == 0) {
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        lowered = syscall(SYS_capset, &header, reduced) == 0;
    }
}

UnwritableFolder::~UnwritableFolder()
{
    if (lowered)
        syscall(SYS_capset, &header, saved);
    QFile::setPermissions(path, permissions);
}

bool UnwritableFolder::holds() const
{
    QFile probe(path + QLatin1String("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    return false;
}

} // namespace Lifecycle
