#include "about1.h"
#include "ui_about1.h"

#include "secondarywindow.h"

#include <QDesktopServices>
#include <QUrl>

About1::About1(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_About1)
    , dragActive(false)
{
    ui->setupUi(this);
    // The address is a build setting, so the form leaves the button's text to us.
    ui->pushButton->setText(QStringLiteral(TLOOM_WEBPAGE_TEXT));
    SecondaryWindow::finishFrame(this, ui->groupBox);
}

About1::~About1()
{
    delete ui;
}

bool About1::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    return SecondaryWindow::filterTitleBandEvent(this, dragActive, event);
}

void About1::on_pushButton_clicked()
{
    // Nothing is shown when no browser opens.
    QDesktopServices::openUrl(QUrl(QStringLiteral(TLOOM_WEBPAGE_URL), QUrl::TolerantMode));
}

void About1::on_pushButton_2_clicked()
{
    hide();
}
