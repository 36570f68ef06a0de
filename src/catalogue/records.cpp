#include "records.h"

#include "catalogue.h"
#include "recordrows.h"
#include "tempfiles.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QImage>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Records {

QString packageFileName(const QString &chosenPath)
{
    return chosenPath.mid(chosenPath.lastIndexOf(QLatin1Char('/')) + 1);
}

bool storePackage(const QString &chosenPath, const QString &docs, QString *madeCopy)
{
    if (madeCopy)
        madeCopy->clear();
    const QString fileName = packageFileName(chosenPath);
    if (fileName.isEmpty())
        return false;
    const QString target = Catalogue::watchfacesFolder(docs) + QLatin1Char('/') + fileName;
    // QFile::copy refuses an existing target, which is the never-overwrite
    // rule, so a copy it made is one no file stood in the way of.
    const bool copied = QFile::copy(chosenPath, target);
    if (madeCopy)
        *madeCopy = copied ? target : QString();
    return QFileInfo(target).isFile();
}

QString uniqueKey(const QString &table, const QString &key)
{
    const QString prefix = key + QLatin1Char('-');
    QSqlQuery query;
    query.prepare(QLatin1String("select MyID from ") + table
                  + QLatin1String(" where MyID = ? or substr(MyID, 1, ?) = ?"));
    query.addBindValue(key);
    query.addBindValue(prefix.size());
    query.addBindValue(prefix);
    QSet<QString> taken;
    if (query.exec()) {
        while (query.next())
            taken.insert(query.value(0).toString());
    }
    if (!taken.contains(key))
        return key;
    for (int n = 2;; ++n) {
        const QString candidate = prefix + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

namespace {

// The names the file system sees for the package and picture that `name`
// addresses.
QPair<QByteArray, QByteArray> encodedFiles(const QString &docs, const QString &name)
{
    return qMakePair(QFile::encodeName(Catalogue::packagePath(docs, name)),
                     QFile::encodeName(Catalogue::picturePath(docs, name)));
}

} // namespace

bool nameInUse(const QString &docs, const QString &name)
{
    // Compared as the file system sees them, not in SQL: stored values that
    // differ can show alike, and texts that differ can encode alike (a lone
    // surrogate, which a UTF-16 database keeps, encodes as '?').
    const QPair<QByteArray, QByteArray> files = encodedFiles(docs, name);
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select Name from WatchFace union all select Name from WatchApp")))
        return true;
    while (query.next()) {
        const QPair<QByteArray, QByteArray> theirs = encodedFiles(docs, RecordRows::shownText(query.value(0)));
        if (theirs.first == files.first || theirs.second == files.second)
            return true;
    }
    return query.lastError().type() != QSqlError::NoError;
}

QPixmap cellPicture(const QImage &image)
{
    return QPixmap::fromImage(image).scaled(PictureWidth, PictureHeight, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
}

bool storePicture(const QPixmap &picture, const QString &docs, const QString &name, QString *reason)
{
    // The temporary lies in the working folder's root: a close carries every
    // regular file in Images, and a kill could leave one there.
    return TempFiles::replace(Catalogue::picturePath(docs, name), Catalogue::workingFolder(docs),
                              [&](QFileDevice *file) { return picture.save(file, "PNG"); }, reason);
}

QString installCommandLine(const QString &method, const QString &sdkPath, const QString &watchName,
                           const QString &phoneIp, const QString &packagePath)
{
    const QString quotedPackage = QLatin1Char('"') + packagePath + QLatin1Char('"');
    if (method == QLatin1String("0"))
        return sdkPath + QLatin1String(" install --serial ") + watchName + QLatin1Char(' ') + quotedPackage;
    if (method == QLatin1String("1"))
        return sdkPath + QLatin1String(" install --phone ") + phoneIp + QLatin1Char(' ') + quotedPackage;
    return QString();
}

} // namespace Records
