/*
 * Fills the Statistics window's labels each time it is shown: record counts from Login's
 * class-wide counters, the archive's size, the number of entries in the images folder and the
 * database state. The constructor builds the generated form and hands the frame and its group box
 * to SecondaryWindow, which also handles the title band's events through eventFilter.
 */
#include "statistics1.h"
#include "ui_statistics1.h"

#include "catalogue.h"
#include "login.h"
#include "secondarywindow.h"
#include "sizetext.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

Statistics1::Statistics1(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_Statistics1)
    , dragActive(false)
{
    ui->setupUi(this);
    SecondaryWindow::finishFrame(this, ui->groupBox);
}

Statistics1::~Statistics1()
{
    delete ui;
}

bool Statistics1::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    return SecondaryWindow::filterTitleBandEvent(this, dragActive, event);
}

void Statistics1::on_pushButton_2_clicked()
{
    hide();
}

void Statistics1::showEvent(QShowEvent *event)
{
    Q_UNUSED(event);
    ui->WatchFacesLbl->setText(QString::number(Login::WatchFaces));
    ui->WatchAppsLbl->setText(QString::number(Login::WatchAPPS));
    ui->AllLbl->setText(QString::number(Login::WatchFaces + Login::WatchAPPS));

    // Asked afresh: File > New may have replaced the archive since start-up.
    const QString docs = Catalogue::documentsLocation();
    ui->BaseLbl->setText(archiveSizeText(QFileInfo(Catalogue::libraryArchivePath(docs)).size()));

    const QDir images(Catalogue::imagesFolder(docs));
    // A missing folder counts as zero pictures; otherwise every entry except "." and ".." is
    // counted, subfolders included, unsorted because only the count is used.
    const int pictures = images.exists()
        ? images.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted).size()
        : 0;
    ui->ScreenshotsLbl->setText(QString::number(pictures));

    // Connect values other than 1 and 0 leave the status label as it was.
    if (Login::Connect == 1)
        ui->label_sec_status->setText(QStringLiteral("Connected..."));
    else if (Login::Connect == 0)
        ui->label_sec_status->setText(QStringLiteral("Faild to  open the database"));
}
