// The secondary windows and the menu actions that show them.
#include "login.h"
#include "ui_login.h"

#include "about1.h"
#include "catalogue.h"
#include "dialogs.h"
#include "help1.h"
#include "preferences1.h"
#include "secondarywindow.h"
#include "statistics1.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

int Login::WatchFaces = 0;
int Login::WatchAPPS = 0;
int Login::Connect = 0;

namespace {

// Result rows of a statement on the catalogue connection; a failed
// statement counts as none.
int countRows(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return 0;
    if (db.driver()->hasFeature(QSqlDriver::QuerySize))
        return qMax(query.size(), 0);
    return query.last() ? query.at() + 1 : 0;
}

} // namespace

void Login::createSecondaryWindows()
{
    // Children without window flags: drawn inside the main window, hidden
    // until a menu action shows them.
    aboutDialog = new About1(this);
    aboutDialog->hide();
    helpDialog = new Help1(this);
    helpDialog->hide();
    preferencesDialog = new Preferences1(this);
    preferencesDialog->hide();
    connect(preferencesDialog, &Preferences1::settingsConfirmed, this, [this] { storeInstallSettings(true); });
    statisticsDialog = new Statistics1(this);
    statisticsDialog->hide();
}

void Login::showCentred(QWidget *window)
{
    // An already visible window gets no new show event, only the new place.
    window->show();
    window->move(SecondaryWindow::centredPosition(size(), window->size()));
}

void Login::on_actionAbout_Tallyloom_triggered()
{
    showCentred(aboutDialog);
}

void Login::on_actionTallyloomHelp_triggered()
{
    showCentred(helpDialog);
}

void Login::on_actionShow_statisics_triggered()
{
    Login::Connect = connOpen() ? 1 : 0;
    Login::WatchFaces = countRows(catalogueDb, QStringLiteral("SELECT name FROM WatchFace"));
    qDebug().noquote() << QString::number(Login::WatchFaces);
    connClose();
    connOpen();
    Login::WatchAPPS = countRows(catalogueDb, QStringLiteral("SELECT name FROM WatchApp"));
    connClose();
    showCentred(statisticsDialog);
}

void Login::on_actionPreferences_triggered()
{
    if (!connOpen()) {
        qDebug() << "Failed to open the database";
        return;
    }
    // Settings confirmed in Preferences that their rows refused are the
    // newest; reading the rows over them would show and store older ones.
    if (installSettingsUnstored) {
        connClose();
        showCentred(preferencesDialog);
        return;
    }
    // A member changes only when its row comes back.
    const Catalogue::SettingsRow rows[] = {Catalogue::PhoneIpRow, Catalogue::SdkPathRow, Catalogue::WatchNameRow,
                                           Catalogue::MethodRow};
    QString *const members[] = {&Login::PebbleIP, &Login::SDKPath, &Login::PebbleMac, &Login::Method};
    for (int i = 0; i < 4; ++i) {
        Catalogue::readSetting(rows[i], members[i]);
        connClose();
        if (i < 3)
            connOpen();
    }
    showCentred(preferencesDialog);
}

bool Login::storeInstallSettings(bool confirmed)
{
    const bool opened = connOpen();
    QString error;
    const bool stored = Catalogue::writeInstallSettings(PebbleIP, SDKPath, PebbleMac, Method, &error);
    if (!stored) {
        // At a close the box shows the database's text alone.
        const QString reason = failureReason(error, opened);
        Dialogs::critical(this, tr("error::"),
                          confirmed ? tr("The install settings could not be stored: %1").arg(reason) : reason);
    }
    connClose();
    installSettingsUnstored = !stored;
    return stored;
}

QString Login::failureReason(const QString &statementError, bool opened) const
{
    // A statement on a connection that did not open fails for the
    // connection's reason, and carries little or no error of its own.
    if (!opened && !unusableSchema.isEmpty())
        return unusableSchema;
    if (!opened) {
        const QString reason = catalogueDb.lastError().text();
        if (!reason.isEmpty())
            return reason;
    }
    return statementError;
}
