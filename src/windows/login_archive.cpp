// The catalogue's bring-up and shutdown, and the File actions New and Save.
#include "login.h"
#include "ui_login.h"

#include "archive.h"
#include "carriedfiles.h"
#include "catalogue.h"
#include "dialogs.h"
#include "fileat.h"
#include "runlock.h"
#include "safekeeping.h"
#include "tempfiles.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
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

// Lies in the working folder while the library archive in place holds
// entries the folder lacks and no copy of it could be kept: packing would
// replace the only archive that has them, in this run or a later one.
QString unkeptMarker(const QString &docs)
{
    return Catalogue::workingFolder(docs) + QLatin1String("/.archive-not-kept");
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

// Replaces what the link at `archive` leads to with the template, as a
// close replaces it with its packing.
void writeTemplateThrough(const QString &archive, const QString &docs)
{
    QFile source(Catalogue::templateArchive());
    TempFiles::TempFile out(archive, docs);
    if (!source.open(QIODevice::ReadOnly) || !out.open())
        return;
    const QByteArray bytes = source.readAll();
    if (out.file()->write(bytes) == bytes.size())
        out.commit();
}

void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
}

// A marker stands for what comes after it, so its name is on the disk before
// any of that is: a file system that does not keep names in the order they
// were made could otherwise lose the marker of a start cut short and keep the
// half-restored files it speaks for.
void touchDurably(const QString &path)
{
    touch(path);
    FileAt::syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
}

} // namespace

void Login::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (broughtUp)
        return;
    broughtUp = true;

    // The lock comes before anything in the Documents location is touched:
    // a second run must leave the first one's working folder alone.
    QDir().mkpath(Downloadfolder);
    QString refusal;
    if (!RunLock::lockRun(Downloadfolder, &runLock, &refusal)) {
        Dialogs::critical(this, tr("tLoom"), refusal);
        // Queued, so that it reaches the window from the event loop the
        // program is about to enter; closing ends the program.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    ownsCatalogue = true;
    TempFiles::removeLeftovers(Downloadfolder);

    Safekeeping::Restore restore;
    unpackLibrary(&restore);
    QString kept;
    if (!restore.complete)
        keepUnrestoredArchive(&kept);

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
    if (!unusableSchema.isEmpty())
        Dialogs::critical(this, tr("error::"),
                          tr("The catalogue database %1 cannot be used:\n%2\n\nClosing tLoom leaves the working "
                             "folder and the library archive as they are.")
                              .arg(QDir::toNativeSeparators(Catalogue::databasePath(Downloadfolder)), unusableSchema));

    if (!restore.complete)
        Dialogs::critical(this, tr("error::"),
                          Safekeeping::restoreReport(restore, Catalogue::libraryArchivePath(Downloadfolder), kept));
}

bool Login::keepUnrestoredArchive(QString *kept)
{
    if (Safekeeping::keepArchive(Catalogue::libraryArchivePath(Downloadfolder), QDateTime::currentDateTime(), kept)) {
        QFile::remove(unkeptMarker(Downloadfolder));
        archiveUnkept = false;
        return true;
    }
    // Remembered twice: the marker tells later runs that take this folder
    // over, and the member holds when not even an empty file can be made.
    archiveUnkept = true;
    touch(unkeptMarker(Downloadfolder));
    return false;
}

void Login::closeE()
{
    // Quit runs this before the event loop ends; anything that closes the
    // window after that must not pack a second time over the archive just
    // written, from a working folder that is gone. A run that did not bring
    // the catalogue up has nothing of its own to store.
    if (shutDown || !ownsCatalogue)
        return;
    shutDown = true;

    storeInstallSettings(false);

    // A folder without a readable catalogue (its database never arrived, or
    // vanished) would replace the archive with an empty one; it stays, and
    // so does the archive.
    const QString docs = Downloadfolder;
    if (!Safekeeping::holdsCatalogue(docs))
        return;
    QString kept;
    if ((archiveUnkept || QFileInfo::exists(unkeptMarker(docs))) && !keepUnrestoredArchive(&kept))
        return;
    // What is packed is exactly what is removed afterwards, and only once
    // the archive holding it is complete on disk: until then the working
    // folder is the only copy of the newest catalogue. A database the
    // archive cannot carry (on another mount, or a link to no regular file)
    // leaves the folder and the archive as they are.
    const QString root = Archive::workingRoot();
    QVector<CarriedFiles::Item> carried;
    if (!CarriedFiles::list(root, &carried) || !CarriedFiles::holdsDatabase(carried))
        return;
    if (Archive::packListed(root, carried, Catalogue::libraryArchivePath(docs)))
        CarriedFiles::remove(root, carried);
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
    unpackLibrary(nullptr);
}

void Login::unpackLibrary(Safekeeping::Restore *restore)
{
    const QString docs = Downloadfolder;
    // A fresh desktop account has no Documents folder yet.
    QDir().mkpath(docs);
    Safekeeping::removeDiscarded(docs);

    const QString archive = Catalogue::libraryArchivePath(docs);
    const bool fromTemplate = !QFileInfo::exists(archive);
    if (fromTemplate)
        copyTemplateArchive(archive);

    createWorkingFolder(docs);

    // A working folder that already holds a database was left by a run that
    // ended without packing (or whose packing failed): it is newer than the
    // archive, which must not be unpacked over it.
    // A database of no bytes holds nothing, as a power cut can leave one
    // whose data was still to be written: it counts as missing.
    const QString marker = unpackingMarker(docs);
    const QFileInfo database(Catalogue::databasePath(docs));
    if (database.exists() && database.size() > 0 && !QFileInfo::exists(marker))
        return;
    touchDurably(marker);
    QStringList undelivered;
    bool complete =
        Archive::unpackArchive(archive, Archive::workingRoot(), Safekeeping::unpackingSpace(docs), &undelivered);
    // The marker goes only once what it stands for is on the disk; a file
    // whose data did not land there was not restored.
    QStringList unsynced;
    if (!Archive::syncUnpacked(Archive::workingRoot(), &unsynced))
        complete = false;
    for (const QString &name : unsynced) {
        complete = false;
        if (!undelivered.contains(name))
            undelivered.append(name);
    }
    // The template holds nothing of the user's to keep; a library archive
    // that is not there (its copy failed) has nothing to keep either.
    if (restore && !fromTemplate && QFileInfo::exists(archive)) {
        restore->complete = complete;
        restore->undelivered = undelivered;
        // Until a copy is kept the archive holds what the folder lacks. Said
        // before the unpacking's own marker goes, so that a run ending in
        // between leaves a folder whose next close keeps the archive first.
        if (!complete)
            touchDurably(unkeptMarker(docs));
    }
    QFile::remove(marker);
}

void Login::on_actionNew_triggered()
{
    const QString docs = Downloadfolder;
    const QString archive = Catalogue::libraryArchivePath(docs);
    // The start told the user that this archive, which holds what the
    // catalogue lacks, stays until a copy of it is kept: it takes the kept
    // name before the template takes its place, or nothing changes.
    if (archiveUnkept || QFileInfo::exists(unkeptMarker(docs))) {
        QString kept;
        if (!Safekeeping::setArchiveAside(archive, QDateTime::currentDateTime(), &kept)) {
            Dialogs::critical(this, tr("error::"), Safekeeping::setAsideReport(archive));
            return;
        }
        archiveUnkept = false;
    }
    // A link there is the user's own arrangement (an archive kept in a
    // synchronised folder, say), which every close writes through; so does
    // New, or the linked file would stop getting the catalogue unannounced.
    const bool linked = QFileInfo(archive).isSymLink();
    Safekeeping::removeWorkingFolder(docs);
    if (!linked)
        QFile::remove(archive);
    createWorkingFolder(docs);
    if (linked)
        writeTemplateThrough(archive, docs);
    else
        copyTemplateArchive(archive);
    Unpack();
    RefreshTable();
}

void Login::on_actionSave_triggered()
{
    CompressTest(Catalogue::backupArchivePath(Downloadfolder, QDateTime::currentDateTime()));
}
