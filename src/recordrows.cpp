#include "recordrows.h"

#include "catalogue.h"
#include "login.h"

#include <QDebug>
#include <QImage>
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

QPixmap picture(const QString &name)
{
    // No suffix: the image reader tries the name itself, then the name with
    // every suffix of the formats it reads.
    const QString path = Catalogue::imagesFolder(Login::Downloadfolder) + QLatin1Char('/') + name;
    if (Catalogue::nameStaysInFolder(name)) {
        QImage image;
        if (image.load(path))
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
    record.picture = picture(record.texts[0]);
    return record;
}

QString selectAll(const QString &kind)
{
    const QString table = Catalogue::recordTable(kind);
    if (table.isEmpty())
        return QString();
    return QLatin1String("select Name,O2,O3,O4,O5,O6,O7,MyID from ") + table;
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
