// The record buttons: Add, Update, Image, Delete and Install.
#include "login.h"
#include "ui_login.h"

#include "archive.h"
#include "catalogue.h"
#include "dialogs.h"
#include "picturereader.h"
#include "recordrows.h"
#include "records.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVariant>

namespace {

const char *const PackageFilter = "All files (*.*);;Pebble apps and watchfaces (*.pbw)";

// Columns of the table in the order Update binds them: Name, O2..O7.
constexpr int RecordColumns[] = {0, 2, 3, 4, 5, 6, 7};

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return Catalogue::boundText(item ? item->text() : QString());
}

// The rowid the fill kept with the row; SQL NULL, which matches no record,
// for a row that has none.
QVariant cellRowId(const QTableWidget *table, int row)
{
    const QTableWidgetItem *item = table->item(row, 8);
    const QVariant rowId = item ? item->data(RecordRows::RowIdRole) : QVariant();
    return rowId.isValid() ? rowId : QVariant(QVariant::LongLong);
}

// Prepares `statement`; when it does not prepare (the table is missing, the
// file is no database) returns the database's reason, since running it anyway
// would only report a parameter count mismatch.
QString prepareFailure(QSqlQuery &query, const QString &statement)
{
    if (query.prepare(statement))
        return QString();
    const QString reason = query.lastError().text();
    return reason.isEmpty() ? QStringLiteral("Unable to prepare the statement") : reason;
}

} // namespace

// The one shape of Add, Update and Delete. `prepare` gets the current kind's
// table and returns an empty text once its statement is ready, or the reason
// to write nothing; it is not called for a kind that names no table, whose
// empty statement then fails. `succeeded` runs on the still open connection
// once the statement ran.
bool Login::writeRecord(const std::function<QString(QSqlQuery &, const QString &)> &prepare,
                        const QString &title, const QString &text, const std::function<void()> &succeeded)
{
    if (!connOpen()) {
        qDebug() << "Failed to open the database";
        connClose();
        return false;
    }
    bool executed = false;
    QString error;
    {
        const QString table = Catalogue::recordTable(Catalogue::readSetting(Catalogue::KindRow));
        QSqlQuery query;
        QString refusal;
        if (!table.isEmpty())
            refusal = prepare(query, table);
        if (!refusal.isEmpty()) {
            error = refusal;
        } else {
            executed = query.exec();
            if (executed && succeeded)
                succeeded();
            if (!executed)
                error = query.lastError().text();
        }
    }
    if (executed)
        Dialogs::critical(this, title, text);
    else
        Dialogs::critical(this, tr("error::"), error);
    connClose();
    RefreshTable();
    return executed;
}

void Login::on_AddButton_clicked()
{
    // The key tells when Add was pressed, so it is taken before the dialog.
    const QString timeKey = Catalogue::timeKey(QDateTime::currentDateTime());
    const QString chosen = Dialogs::getOpenFileName(this, tr("Open File"), Login::Downloadfolder,
                                                    QLatin1String(PackageFilter));
    if (chosen.isEmpty())
        return;
    // A package the next start would not bring back is not stored at all.
    QString reason;
    if (!Archive::carriesFileName(QStringLiteral("Watchfaces"), Records::packageFileName(chosen), &reason)) {
        Dialogs::critical(this, tr("error::"),
                          tr("The package %1 cannot be kept in the catalogue: %2")
                              .arg(Records::packageFileName(chosen), reason));
        return;
    }
    QString madeCopy;
    const bool stored = Records::storePackage(chosen, Login::Downloadfolder, &madeCopy);
    const QString name = QFileInfo(chosen).completeBaseName();

    const bool inserted = writeRecord(
        [&](QSqlQuery &query, const QString &table) {
            if (!stored)
                return tr("The package %1 could not be copied into the Watchfaces folder.")
                    .arg(Records::packageFileName(chosen));
            const QString failure = prepareFailure(
                query, QLatin1String("insert into ") + table
                           + QLatin1String(" (MyID, Name, O2, O3, O4, O5, O6, O7) values (?, ?, ?, ?, ?, ?, ?, ?)"));
            if (!failure.isEmpty())
                return failure;
            query.addBindValue(Records::uniqueKey(table, timeKey));
            query.addBindValue(Catalogue::boundText(name));
            for (const char *placeholder : {"1", "2", "3", "4", "5", "6"})
                query.addBindValue(QString::fromLatin1(placeholder));
            return QString();
        },
        tr("Save"), tr("Saved"));
    // A package no record names would be packed at every close from now on.
    // Only this press's own copy goes; a file that was there before stays.
    if (!inserted && !madeCopy.isEmpty())
        QFile::remove(madeCopy);
}

void Login::on_pushButton_2_clicked()
{
    const int row = selectedRecordRow();
    if (row < 0)
        return;
    QStringList texts;
    for (int column : RecordColumns)
        texts << cellText(ui->tableWidget, row, column);
    const QVariant rowId = cellRowId(ui->tableWidget, row);

    // By rowid, not by key: records can share a key, and the key stays as stored.
    writeRecord(
        [&](QSqlQuery &query, const QString &table) {
            const QString failure = prepareFailure(
                query, QLatin1String("update ") + table
                           + QLatin1String(" set Name = ?, O2 = ?, O3 = ?, O4 = ?, O5 = ?, O6 = ?, O7 = ?"
                                           " where rowid = ?"));
            if (!failure.isEmpty())
                return failure;
            for (const QString &value : texts)
                query.addBindValue(value);
            query.addBindValue(rowId);
            return QString();
        },
        tr("Update"), tr("Updated"));
}

void Login::on_pushButton_3_clicked()
{
    const QString chosen = Dialogs::getOpenFileName(this, tr("Open File"), Login::Downloadfolder,
                                                    QLatin1String(PackageFilter));
    const int row = selectedRecordRow();
    // A cancelled dialog leaves the record's picture as it is.
    if (row < 0 || chosen.isEmpty())
        return;

    // Taken before the new picture cell goes in: with the table sorted by
    // the picture column, placing the cell moves the row.
    const QString name = cellText(ui->tableWidget, row, 0);
    QString reason;
    if (Catalogue::nameStaysInFolder(name)
        && !Archive::carriesFileName(QStringLiteral("Images"), name + QLatin1String(".png"), &reason)) {
        Dialogs::critical(this, tr("error::"),
                          tr("The picture of %1 cannot be kept in the catalogue: %2").arg(name, reason));
        return;
    }
    // A picture the bounded reader refuses (over its pixel limit, or lying
    // about its size) is a failed load like any unreadable file.
    QImage image;
    if (!PictureReader::read(chosen, &image)) {
        qDebug() << "Image " << chosen << " was not opened!";
        // Only the cell shows the placeholder: a picture the record already
        // has stays stored.
        auto *cell = new QTableWidgetItem;
        cell->setData(Qt::DecorationRole, RecordRows::placeholder());
        ui->tableWidget->setItem(row, 1, cell);
        return;
    }
    const QPixmap picture = Records::cellPicture(image);
    QString file;
    if (Catalogue::nameStaysInFolder(name)) {
        // A cell showing a picture that was not stored would be undone by the
        // next refill without a word, so it changes only once the file has.
        file = Catalogue::picturePath(Login::Downloadfolder, name);
        if (!Records::storePicture(picture, Login::Downloadfolder, name, &reason)) {
            Dialogs::critical(this, tr("error::"), tr("The picture %1 could not be stored: %2").arg(file, reason));
            return;
        }
    }
    auto *cell = new QTableWidgetItem;
    cell->setData(Qt::DecorationRole, picture);
    if (!file.isEmpty())
        cell->setData(RecordRows::PictureFileRole, file);
    ui->tableWidget->setItem(row, 1, cell);
}

void Login::on_DeleteButton_clicked()
{
    const int row = selectedRecordRow();
    if (row < 0)
        return;
    const QString name = cellText(ui->tableWidget, row, 0);
    const QVariant rowId = cellRowId(ui->tableWidget, row);

    // By rowid, not by key: records can share a key.
    writeRecord(
        [&](QSqlQuery &query, const QString &table) {
            const QString failure =
                prepareFailure(query, QLatin1String("delete from ") + table + QLatin1String(" where rowid = ?"));
            if (!failure.isEmpty())
                return failure;
            query.addBindValue(rowId);
            return QString();
        },
        tr("Delete"), tr("Deleted"),
        [&] {
            // Records that share a name share its package and picture.
            if (!Catalogue::nameStaysInFolder(name) || Records::nameInUse(Login::Downloadfolder, name))
                return;
            QFile::remove(Catalogue::packagePath(Login::Downloadfolder, name));
            QFile::remove(Catalogue::picturePath(Login::Downloadfolder, name));
        });
}

void Login::on_InstallButton_clicked()
{
    // Read from the stored rows, which Preferences' OK writes at once.
    const int settingsRows[] = {Catalogue::MethodRow, Catalogue::SdkPathRow, Catalogue::WatchNameRow,
                                Catalogue::PhoneIpRow};
    QString values[4];
    for (int i = 0; i < 4; ++i) {
        statusLabel->setText(connOpen() ? QStringLiteral("Connected...")
                                        : QStringLiteral("Faild to  open the database"));
        values[i] = Catalogue::readSetting(settingsRows[i]);
        connClose();
    }
    const int row = selectedRecordRow();
    if (row < 0)
        return;
    const QString package = Catalogue::packagePath(Login::Downloadfolder, cellText(ui->tableWidget, row, 0));
    const QString line = Records::installCommandLine(values[0], values[1], values[2], values[3], package);
    if (!line.isEmpty())
        qDebug().noquote() << line;
}
