// The catalogue table: refill, row fill, selection, kind actions, search.
#include "login.h"
#include "ui_login.h"

#include "catalogue.h"
#include "dialogs.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVariant>
#include <QVector>

namespace {

constexpr int RowHeight = 168;
constexpr int ColumnCount = 9;

// One record as the table shows it: the texts of Name, O2..O7, MyID and the
// picture for column 1.
struct RecordRow
{
    QString texts[8];
    QPixmap picture;
};

QPixmap recordPicture(const QString &name)
{
    // No suffix: the image reader tries the name itself, then the name with
    // every suffix of the formats it reads.
    const QString path = Login::Downloadfolder + QLatin1String("/Loomcase/Images/") + name;
    QImage image;
    if (image.load(path))
        return QPixmap::fromImage(std::move(image));
    qDebug() << "Image " << path << " was not opened!";
    static const QImage placeholder(QStringLiteral(":/noimage.png"));
    return QPixmap::fromImage(placeholder);
}

RecordRow readRecord(const QSqlQuery &query)
{
    RecordRow row;
    for (int field = 0; field < 8; ++field)
        row.texts[field] = query.value(field).toString();
    row.picture = recordPicture(row.texts[0]);
    return row;
}

// Puts the record into table row `row`: Name in 0, the picture in 1, O2..O7
// in 2 to 7 and MyID in 8.
void setRecordCells(QTableWidget *table, int row, const RecordRow &record)
{
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QTableWidgetItem;
        if (column == 1)
            item->setData(Qt::DecorationRole, record.picture);
        else
            item->setText(record.texts[column == 0 ? 0 : column - 1]);
        table->setItem(row, column, item);
    }
}

QString searchColumn(int field)
{
    switch (field) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("O5");
    case 2: return QStringLiteral("O6");
    case 3: return QStringLiteral("O7");
    default: return QString();
    }
}

} // namespace

void Login::insertRecordRow(QSqlQuery &query)
{
    QTableWidget *table = ui->tableWidget;
    const RecordRow record = readRecord(query);
    table->insertRow(0);
    setRecordCells(table, 0, record);
    table->setRowHeight(0, RowHeight);
}

// Lists every row of the query, the last one first. Inserting each row at the
// top would shift all rows below it, so the rows are read first and placed
// from the bottom up: the same table, in linear time.
void Login::fillTable(QSqlQuery &query)
{
    QVector<RecordRow> records;
    while (query.next())
        records.append(readRecord(query));

    QTableWidget *table = ui->tableWidget;
    table->verticalHeader()->setDefaultSectionSize(RowHeight);
    const int count = records.size();
    table->setRowCount(count);
    for (int i = 0; i < count; ++i)
        setRecordCells(table, count - 1 - i, records.at(i));
}

void Login::RefreshTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setSortingEnabled(false);
    connOpen();
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    table->setRowCount(0);
    const QString recordTable = Catalogue::recordTable(kind);
    if (!recordTable.isEmpty()) {
        QSqlQuery query;
        if (query.exec(QLatin1String("select Name,O2,O3,O4,O5,O6,O7,MyID from ") + recordTable))
            fillTable(query);
    }
    connClose();

    QFont font = QApplication::font();
    font.setPointSize(10);
    const int rows = table->rowCount();
    const int columns = table->columnCount();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (QTableWidgetItem *item = table->item(row, column))
                item->setFont(font);
        }
    }
}

int Login::selectedRecordRow() const
{
    const QModelIndexList selected = ui->tableWidget->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.last().row();
}

void Login::setKind(const char *statement)
{
    connOpen();
    {
        QSqlQuery query;
        if (!query.exec(QLatin1String(statement)))
            Dialogs::critical(this, tr("error::"), query.lastError().text());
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
    const QString column = searchColumn(Login::value1);
    if (column.isEmpty())
        return;

    QTableWidget *table = ui->tableWidget;
    table->setSortingEnabled(false);
    connOpen();
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    table->setRowCount(0);
    const QString recordTable = Catalogue::recordTable(kind);
    if (!recordTable.isEmpty()) {
        QSqlQuery query;
        query.prepare(QLatin1String("select Name,O2,O3,O4,O5,O6,O7,MyID from ") + recordTable
                      + QLatin1String(" where ") + column + QLatin1String(" LIKE ?"));
        query.addBindValue(pattern);
        if (query.exec())
            fillTable(query);
    }
    connClose();
}
