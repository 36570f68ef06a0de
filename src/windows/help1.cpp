/*
 * Help window: loads the built-in help page once, frames itself like the other secondary windows,
 * and hides on its close button.
 */
#include "help1.h"
#include "ui_help1.h"

#include "secondarywindow.h"

#include <QUrl>

Help1::Help1(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_Help1)
    , dragActive(false)
{
    ui->setupUi(this);
    // Loaded once: the browser keeps its scroll position between openings.
    ui->textBrowser->setSource(QUrl(QStringLiteral("qrc:/index.html"), QUrl::TolerantMode));
    SecondaryWindow::finishFrame(this, ui->groupBox);
}

Help1::~Help1()
{
    delete ui;
}

bool Help1::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    return SecondaryWindow::filterTitleBandEvent(this, dragActive, event);
}

void Help1::on_pushButton_2_clicked()
{
    // Hides rather than destroys, so the same widget is reused when shown again.
    hide();
}
