// The catalogue table: refill, row fill, selection, kind actions, search.
#include "login.h"
#include "ui_login.h"

#include "catalogue.h"
#include "dialogs.h"
#include "recordrows.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVector>

namespace {

constexpr int ColumnCount = 9;

// Puts the record into table row `row`: Name in 0, the picture in 1, O2..O7
// in 2 to 7 and MyID in 8, whose cell also keeps the rowid. A cell gets
// `font` before it joins the table, so the refill's font step costs no
// change signal per cell.
void setRecordCells(QTableWidget *table, int row, const RecordRows::Record &record, const QFont *font)
{
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QTableWidgetItem;
        if (column == 1) {
            item->setData(Qt::DecorationRole, record.picture);
            if (!record.pictureFile.isEmpty())
                item->setData(RecordRows::PictureFileRole, record.pictureFile);
        } else {
            item->setText(record.texts[column == 0 ? 0 : column - 1]);
        }
        if (column == 8 && record.rowId.isValid())
            item->setData(RecordRows::RowIdRole, record.rowId);
        if (font)
            item->setFont(*font);
        table->setItem(row, column, item);
    }
}

} // namespace

// The one way rows are made: the records become new top rows, the last one
// first, as if each were inserted at the top in turn. Inserting them one by
// one shifts every row below each time and leaves the items' cached
// positions stale, which makes a long list quadratic, so the rows are made
// together and filled from the bottom up.
void Login::insertRecordRows(const QVector<RecordRows::Record> &records, const QFont *font)
{
    QTableWidget *table = ui->tableWidget;
    // New rows take the default height, which costs nothing per row.
    if (table->verticalHeader()->defaultSectionSize() != RecordRows::RowHeight)
        table->verticalHeader()->setDefaultSectionSize(RecordRows::RowHeight);
    const int count = records.size();
    table->model()->insertRows(0, count);
    for (int i = 0; i < count; ++i)
        setRecordCells(table, count - 1 - i, records.at(i), font);
}

void Login::insertRecordRow(QSqlQuery &query)
{
    insertRecordRows({RecordRows::read(query)}, nullptr);
}

// Lists every row of the query, the last one first. With `refillFont` every
// cell carries the refill's font (the application's at point size 10).
void Login::fillTable(QSqlQuery &query, bool refillFont)
{
    QFont font = QApplication::font();
    font.setPointSize(10);
    QVector<RecordRows::Record> records;
    while (query.next())
        records.append(RecordRows::read(query));
    insertRecordRows(records, refillFont ? &font : nullptr);
}

void Login::RefreshTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setSortingEnabled(false);
    connOpen();
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    table->setRowCount(0);
    const QString statement = RecordRows::selectAll(kind);
    if (!statement.isEmpty()) {
        QSqlQuery query;
        if (query.exec(statement))
            fillTable(query, true);
    }
    connClose();
}

int Login::selectedRecordRow() const
{
    const QModelIndexList selected = ui->tableWidget->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.last().row();
}

void Login::setKind(const char *statement)
{
    const bool opened = connOpen();
    {
        QSqlQuery query;
        if (!query.exec(QLatin1String(statement)))
            Dialogs::critical(this, tr("error::"), failureReason(query.lastError().text(), opened));
    }
    connClose();
    ui->tableWidget->setSortingEnabled(false);
    RefreshTable();
}

void Login::WatchFaceSelect()
{
    setKind("UPDATE Nastroyki SET N1 ='1' WHERE rowid = 1");
}

void Login::WatchAppSelect()
{
    setKind("UPDATE Nastroyki SET N1 ='2' WHERE rowid = 1");
}

void Login::slot_table_clicked(int index)
{
    Q_UNUSED(index);
    ui->tableWidget->setSortingEnabled(true);
}

void Login::handleSelectionChanged(int index)
{
    Login::value1 = index;
}

void Login::textChangedSlot(QString text)
{
    qDebug() << QString::number(Login::value1);
    const QString pattern = text + QLatin1Char('%');
    if (RecordRows::searchColumn(Login::value1).isEmpty())
        return;

    QTableWidget *table = ui->tableWidget;
    table->setSortingEnabled(false);
    connOpen();
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    table->setRowCount(0);
    const QString statement = RecordRows::selectLike(kind, Login::value1);
    if (!statement.isEmpty()) {
        QSqlQuery query;
        if (query.prepare(statement)) {
            query.addBindValue(pattern);
            if (query.exec())
                fillTable(query, false);
        }
    }
    connClose();
}
