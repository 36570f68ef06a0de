// The catalogue's bring-up and shutdown, and the File actions New and Save.
#include "login.h"
#include "ui_login.h"

#include "archive.h"
#include "catalogue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QShowEvent>

QString Login::PebbleIP;
QString Login::SDKPath;
QString Login::PebbleMac;
QString Login::Method;

namespace {

// Lies in the working folder while an archive is being unpacked into it. A
// folder that still holds it was left by an unpacking that never finished, so
// its database alone does not prove that the rest arrived. Hidden names are
// never packed.
QString unpackingMarker(const QString &docs)
{
    return Catalogue::workingFolder(docs) + QLatin1String("/.unpacking");
}

// Where the working folder goes to be deleted. Moving it away first is one
// rename, so a run that ends half-way through the deletion leaves no
// half-emptied working folder that the next start would take for the newest
// catalogue.
QString discardedFolder(const QString &docs)
{
    return docs + QLatin1String("/.Loomcase-discarded");
}

void createWorkingFolder(const QString &docs)
{
    QDir().mkpath(Catalogue::workingFolder(docs));
    QDir().mkpath(Catalogue::imagesFolder(docs));
    QDir().mkpath(Catalogue::watchfacesFolder(docs));
}

// Resource files are read-only and QFile::copy carries that over, so the copy
// is made writable or the next packing could not replace it.
void copyTemplateArchive(const QString &archive)
{
    if (!QFile::copy(Catalogue::templateArchive(), archive))
        return;
    QFile::setPermissions(archive, QFile::permissions(archive) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
}

void removeWorkingFolder(const QString &docs)
{
    const QString folder = Catalogue::workingFolder(docs);
    const QString discarded = discardedFolder(docs);
    QDir(discarded).removeRecursively();
    if (QDir().rename(folder, discarded))
        QDir(discarded).removeRecursively();
    else
        QDir(folder).removeRecursively();
}

} // namespace

void Login::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (broughtUp)
        return;
    broughtUp = true;

    Unpack();
    const bool open = connOpen();
    statusLabel->setText(open ? QStringLiteral("Connected...") : QStringLiteral("Faild to  open the database"));
    if (open) {
        Catalogue::readSetting(Catalogue::PhoneIpRow, &PebbleIP);
        Catalogue::readSetting(Catalogue::SdkPathRow, &SDKPath);
        Catalogue::readSetting(Catalogue::WatchNameRow, &PebbleMac);
        Catalogue::readSetting(Catalogue::MethodRow, &Method);
    } else {
        qDebug() << "Failed to open the database";
    }
    connClose();
}

void Login::closeE()
{
    // Quit runs this before the event loop ends; anything that closes the
    // window after that must not pack a second time over the archive just
    // written, from a working folder that is gone.
    if (shutDown)
        return;
    shutDown = true;

    storeInstallSettings();

    // The working folder is the only copy of the newest catalogue until the
    // archive holding it is complete on disk.
    if (CompressTest(Catalogue::libraryArchivePath(Downloadfolder)))
        removeWorkingFolder(Downloadfolder);
}

void Login::closeEvent(QCloseEvent *event)
{
    closeE();
    event->accept();
}

void Login::on_actionQuit_tLoom_triggered()
{
    closeE();
    QCoreApplication::quit();
}

void Login::Unpack()
{
    const QString docs = Downloadfolder;
    // A fresh desktop account has no Documents folder yet.
    QDir().mkpath(docs);
    QDir(discardedFolder(docs)).removeRecursively();

    const QString archive = Catalogue::libraryArchivePath(docs);
    if (!QFileInfo::exists(archive))
        copyTemplateArchive(archive);

    createWorkingFolder(docs);

    // A working folder that already holds a database was left by a run that
    // ended without packing (or whose packing failed): it is newer than the
    // archive, which must not be unpacked over it.
    const QString marker = unpackingMarker(docs);
    if (QFileInfo::exists(Catalogue::databasePath(docs)) && !QFileInfo::exists(marker))
        return;
    QFile markerFile(marker);
    markerFile.open(QIODevice::WriteOnly);
    markerFile.close();
    DecompressTest(archive);
    QFile::remove(marker);
}

void Login::on_actionNew_triggered()
{
    const QString docs = Downloadfolder;
    removeWorkingFolder(docs);
    QFile::remove(Catalogue::libraryArchivePath(docs));
    createWorkingFolder(docs);
    copyTemplateArchive(Catalogue::libraryArchivePath(docs));
    Unpack();
    RefreshTable();
}

void Login::on_actionSave_triggered()
{
    CompressTest(Catalogue::backupArchivePath(Downloadfolder, QDateTime::currentDateTime()));
}
