// The secondary windows and the menu actions that show them.
#include "login.h"
#include "ui_login.h"

int Login::WatchFaces = 0;
int Login::WatchAPPS = 0;
int Login::Connect = 0;

void Login::createSecondaryWindows()
{
}

void Login::showCentred(QWidget *window)
{
    Q_UNUSED(window);
}

void Login::on_actionAbout_Tallyloom_triggered()
{
}

void Login::on_actionTallyloomHelp_triggered()
{
}

void Login::on_actionShow_statisics_triggered()
{
}

void Login::on_actionPreferences_triggered()
{
}
