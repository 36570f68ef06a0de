#include "recordrows.h"

#include "catalogue.h"
#include "login.h"
#include "picturereader.h"
#include "records.h"

#include <QDebug>
#include <QImage>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

namespace RecordRows {

QPixmap placeholder()
{
    // Through QPixmap's own cache: every row without a picture then shares
    // one pixmap instead of holding a converted copy of its own.
    QPixmap pixmap;
    pixmap.load(QStringLiteral(":/noimage.png"));
    return pixmap;
}

namespace {

// The part of a picture of `size` that its cell can show. The table draws a
// picture larger than the cell at its own size from the cell's left edge and
// centred in height, its top at half the cell's height less half the
// picture's (each rounded down), and cuts it at the cell. A cut of the cell's
// height whose first row is half the picture's height less half the cell's
// is centred by the same rule onto the very rows the whole picture would
// show, whatever the cell's margins and grid take.
QRect shownPart(const QSize &size)
{
    const int top = size.height() > Records::PictureHeight ? size.height() / 2 - Records::PictureHeight / 2 : 0;
    return QRect(0, top, qMin(size.width(), Records::PictureWidth), qMin(size.height(), Records::PictureHeight));
}

} // namespace

QImage cellImage(QFile *file)
{
    // A picture far larger than the cell is cut as it is read, so the table
    // never holds more than a cell of it: a table of whole pictures would
    // hold gigabytes.
    QImage image;
    PictureReader::read(file, &image, shownPart);
    return image;
}

QPixmap picture(const QString &name, QString *file)
{
    const QString base = Catalogue::imagesFolder(Login::Downloadfolder) + QLatin1Char('/') + name;
    if (Catalogue::nameStaysInFolder(name)) {
        QFile picture;
        if (PictureReader::openPicture(base, &picture)) {
            QImage image = cellImage(&picture);
            if (!image.isNull()) {
                if (file)
                    *file = picture.fileName();
                return QPixmap::fromImage(std::move(image));
            }
        }
    }
    if (file)
        file->clear();
    qDebug() << "Image " << base << " was not opened!";
    return placeholder();
}

QString shownText(const QVariant &value)
{
    return value.toString();
}

Record read(const QSqlQuery &query)
{
    Record record;
    for (int field = 0; field < 8; ++field)
        record.texts[field] = shownText(query.value(field));
    // Invalid when the query has no ninth column.
    record.rowId = query.value(8);
    record.picture = picture(record.texts[0], &record.pictureFile);
    return record;
}

QString selectAll(const QString &kind)
{
    const QString table = Catalogue::recordTable(kind);
    if (table.isEmpty())
        return QString();
    return QLatin1String("select Name,O2,O3,O4,O5,O6,O7,MyID,rowid from ") + table;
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

QString selectLike(const QString &kind, int field)
{
    const QString all = selectAll(kind);
    const QString column = searchColumn(field);
    if (all.isEmpty() || column.isEmpty())
        return QString();
    return all + QLatin1String(" where ") + column + QLatin1String(" LIKE ?");
}

} // namespace RecordRows
