/*
 * A movable child panel that edits the install settings kept in Login's class-wide members.
 * Showing it copies the members into the fields, OK copies the fields back and emits
 * settingsConfirmed, and Cancel only hides. The constructor hands the frame and the title band's
 * drag filter to SecondaryWindow, and eventFilter routes the band's events there with dragActive
 * as the drag state they share.
 */
#include "preferences1.h"
#include "ui_preferences1.h"

#include "dialogs.h"
#include "login.h"
#include "secondarywindow.h"

#include <QShowEvent>
#include <QStandardPaths>

Preferences1::Preferences1(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_Preferences1)
    , dragActive(false)
{
    ui->setupUi(this);
    SecondaryWindow::finishFrame(this, ui->groupBox);
}

Preferences1::~Preferences1()
{
    delete ui;
}

bool Preferences1::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    return SecondaryWindow::filterTitleBandEvent(this, dragActive, event);
}

void Preferences1::showEvent(QShowEvent *event)
{
    Q_UNUSED(event);
    ui->IPAddresField->setText(Login::PebbleIP);
    ui->PathtoSDKField->setText(Login::SDKPath);
    ui->PebbleMacField->setText(Login::PebbleMac);
    // Any other method text leaves the index as the window last showed it.
    if (Login::Method == QLatin1String("0"))
        ui->ConnectionComboBox->setCurrentIndex(0);
    if (Login::Method == QLatin1String("1"))
        ui->ConnectionComboBox->setCurrentIndex(1);
}

void Preferences1::on_pushButton_clicked()
{
    Login::PebbleIP = ui->IPAddresField->text();
    Login::SDKPath = ui->PathtoSDKField->text();
    Login::PebbleMac = ui->PebbleMacField->text();
    // An index other than 0 or 1 leaves Method as it was.
    if (ui->ConnectionComboBox->currentIndex() == 0)
        Login::Method = QStringLiteral("0");
    if (ui->ConnectionComboBox->currentIndex() == 1)
        Login::Method = QStringLiteral("1");
    hide();
    // Signalled only after the members are set, since the connected store writes them as they
    // stand.
    emit settingsConfirmed();
}

void Preferences1::on_pushButton_2_clicked()
{
    hide();
}

void Preferences1::on_btnBrowse_clicked()
{
    const QString startFolder =
        QStandardPaths::locate(QStandardPaths::HomeLocation, QString(), QStandardPaths::LocateDirectory);
    QString selectedFilter = tr("All files (*)");
    // A cancel answers an empty text, which empties the field on purpose.
    const QString path = Dialogs::getOpenFileName(this, tr("Open File"), startFolder, tr("All files (*)"),
                                                  &selectedFilter);
    ui->PathtoSDKField->setText(path);
}
