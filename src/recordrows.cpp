#include "recordrows.h"

#include "catalogue.h"
#include "login.h"
#include "records.h"

#include <QDebug>
#include <QImage>
#include <QImageReader>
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

QImage cellImage(const QString &path)
{
    const QSize cell(Records::PictureWidth, Records::PictureHeight);
    QImageReader reader(path);
    // Looking for the file under every suffix is the costly part of a record
    // without a picture, so it is done once.
    if (!reader.canRead())
        return QImage();
    // The size a picture declares costs only its header, so a picture far
    // larger than the cell is never decoded in full: a table of them would
    // hold gigabytes.
    const QSize declared = reader.size();
    const bool larger = declared.width() > cell.width() || declared.height() > cell.height();
    if (declared.isValid()) {
        if (qint64(declared.width()) * declared.height() > MaxPicturePixels)
            return QImage();
        if (larger)
            reader.setScaledSize(declared.scaled(cell, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    // A format that declares no size is scaled once decoded.
    if (!declared.isValid() && (image.width() > cell.width() || image.height() > cell.height()))
        image = image.scaled(cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QPixmap picture(const QString &name)
{
    // No suffix: the image reader tries the name itself, then the name with
    // every suffix of the formats it reads.
    const QString path = Catalogue::imagesFolder(Login::Downloadfolder) + QLatin1Char('/') + name;
    if (Catalogue::nameStaysInFolder(name)) {
        QImage image = cellImage(path);
        if (!image.isNull())
            return QPixmap::fromImage(std::move(image));
    }
    qDebug() << "Image " << path << " was not opened!";
    return placeholder();
}

Record read(const QSqlQuery &query)
{
    Record record;
    for (int field = 0; field < 8; ++field)
        record.texts[field] = query.value(field).toString();
    // Invalid when the query has no ninth column.
    record.rowId = query.value(8);
    record.picture = picture(record.texts[0]);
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
