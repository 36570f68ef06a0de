#ifndef RECORDROWS_H
#define RECORDROWS_H

#include <QPixmap>
#include <QString>

class QSqlQuery;

// What one row of the catalogue table holds, read from a record query whose
// columns are Name, O2..O7, MyID, and the statements that list records.
namespace RecordRows {

constexpr int RowHeight = 168;

struct Record
{
    QString texts[8]; // Name, O2, O3, O4, O5, O6, O7, MyID; SQL NULL gives an empty text
    QPixmap picture;
};

// The picture shown for a record without one (":/noimage.png", 144 x 168).
QPixmap placeholder();

// The record's picture from the Images folder under `name` with any suffix
// the image reader knows; otherwise the placeholder, with a debug line.
QPixmap picture(const QString &name);

// The record at the query's current row, picture included.
Record read(const QSqlQuery &query);

// "select Name,O2,O3,O4,O5,O6,O7,MyID from <table>" for the kind's table, or
// an empty text when the kind names no table.
QString selectAll(const QString &kind);

// The column the search compares for a search-field index (0 Name,
// 1 O5, 2 O6, 3 O7), or an empty text for any other index.
QString searchColumn(int field);

// selectAll's statement narrowed to the rows whose search column is LIKE the
// one bound parameter; empty when the kind or the field names nothing.
QString selectLike(const QString &kind, int field);

} // namespace RecordRows

#endif // RECORDROWS_H
