// The catalogue's bring-up and shutdown, and the File actions New and Save.
#include "login.h"
#include "ui_login.h"

#include <QCloseEvent>
#include <QShowEvent>

QString Login::PebbleIP;
QString Login::SDKPath;
QString Login::PebbleMac;
QString Login::Method;

void Login::showEvent(QShowEvent *event)
{
    Q_UNUSED(event);
    if (broughtUp)
        return;
    broughtUp = true;
}

void Login::closeE()
{
}

void Login::closeEvent(QCloseEvent *event)
{
    closeE();
    event->accept();
}

void Login::on_actionQuit_tLoom_triggered()
{
}

void Login::Unpack()
{
}

void Login::on_actionNew_triggered()
{
}

void Login::on_actionSave_triggered()
{
}
