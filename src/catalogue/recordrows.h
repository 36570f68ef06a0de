#ifndef RECORDROWS_H
#define RECORDROWS_H

#include <QPixmap>
#include <QString>
#include <QVariant>

class QFile;
class QSqlQuery;

// What one row of the catalogue table holds, read from a record query whose
// columns are Name, O2..O7, MyID and, where the query has it, the rowid, and
// the statements that list records.
namespace RecordRows {

constexpr int RowHeight = 168;
// The data role of the key cell (column 8) that holds the record's rowid.
// Keys need not be unique, so Update and Delete find the record by it.
constexpr int RowIdRole = Qt::UserRole;
// The data role of the picture cell (column 1) that holds the path of the
// file its picture was read from or stored to; absent for the placeholder.
// Print takes the cell's own picture for that file instead of a copy.
constexpr int PictureFileRole = Qt::UserRole + 1;

struct Record
{
    QString texts[8]; // Name, O2, O3, O4, O5, O6, O7, MyID; SQL NULL gives an empty text
    QVariant rowId;   // invalid when the query has no rowid column
    QPixmap picture;
    QString pictureFile; // the file `picture` was read from; empty for the placeholder
};

// The picture shown for a record without one (":/noimage.png", 144 x 168).
QPixmap placeholder();

// The picture file `file` (open for reading) as the picture cell shows it:
// unscaled, and when it is larger than the cell (Records::PictureWidth x
// PictureHeight) only the part the cell shows, its left edge and the middle
// of its height, at most a cell in size. A null image when the bounded
// reader refuses it (PictureReader::read).
QImage cellImage(QFile *file);

// The record's picture from the Images folder under `name`, looked up as
// PictureReader::openPicture does, with the file it was read from in *file;
// otherwise the placeholder, with a debug line, and an empty *file.
QPixmap picture(const QString &name, QString *file = nullptr);

// A stored value as its cell shows it. Values that differ in the database
// (an integer 5 and a text '5', invalid UTF-8 that decodes alike) can show
// as one text, and files are named by that text.
QString shownText(const QVariant &value);

// The record at the query's current row, picture included.
Record read(const QSqlQuery &query);

// "select Name,O2,O3,O4,O5,O6,O7,MyID,rowid from <table>" for the kind's
// table, or an empty text when the kind names no table.
QString selectAll(const QString &kind);

// The column the search compares for a search-field index (0 Name,
// 1 O5, 2 O6, 3 O7), or an empty text for any other index.
QString searchColumn(int field);

// selectAll's statement narrowed to the rows whose search column is LIKE the
// one bound parameter; empty when the kind or the field names nothing.
QString selectLike(const QString &kind, int field);

} // namespace RecordRows

#endif // RECORDROWS_H
