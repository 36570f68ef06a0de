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

QImage cellImage(const QString &path)
{
    QImageReader reader(path);
    // Looking for the file under every suffix is the costly part of a record
    // without a picture, so it is done once.
    if (!reader.canRead())
        return QImage();
    // The size a picture declares costs only its header, so a picture far
    // larger than the cell is cut as it is read and the table never holds
    // more than a cell of it: a table of whole pictures would hold gigabytes.
    // A reader that cannot cut while decoding (PNG) decodes the whole
    // picture and cuts it before the call returns.
    const QSize declared = reader.size();
    if (declared.isValid()) {
        if (qint64(declared.width()) * declared.height() > MaxPicturePixels)
            return QImage();
        const QRect part = shownPart(declared);
        if (part.size() != declared)
            reader.setClipRect(part);
        return reader.read();
    }
    // A format that declares no size can only be cut once decoded.
    QImage image = reader.read();
    const QRect part = shownPart(image.size());
    if (!image.isNull() && part.size() != image.size())
        image = image.copy(part);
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
