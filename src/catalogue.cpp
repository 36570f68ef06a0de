/*
 * Derives the program's paths below a documents folder: the working folder with its database,
 * Images and Watchfaces, the library and dated backup archives, and the print file. Also provides
 * small helpers for names, SQLite URIs and time keys. The settings functions read and write the N1
 * column of Nastroyki through the default database connection, so that connection must be open
 * before they are called.
 */
#include "catalogue.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

namespace Catalogue {

QString documentsLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString workingFolder(const QString &docs)
{
    return docs + QLatin1String("/Loomcase");
}

QString databasePath(const QString &docs)
{
    return docs + QLatin1String("/Loomcase/Loomcase.db");
}

QString imagesFolder(const QString &docs)
{
    return docs + QLatin1String("/Loomcase/Images");
}

QString watchfacesFolder(const QString &docs)
{
    return docs + QLatin1String("/Loomcase/Watchfaces");
}

QString libraryArchivePath(const QString &docs)
{
    return docs + QLatin1String("/Loomcase.lcv");
}

QString backupArchivePath(const QString &docs, const QDateTime &when)
{
    // The name begins with timeKey(), so backups sort by time, and two made within the same second
    // get the same path.
    return docs + QLatin1Char('/') + timeKey(when) + QLatin1String("-Loomcase.lcv");
}

QString printPath(const QString &docs)
{
    return docs + QLatin1String("/myfile.pdf");
}

QString packagePath(const QString &docs, const QString &name)
{
    return watchfacesFolder(docs) + QLatin1Char('/') + name + QLatin1String(".pbw");
}

QString picturePath(const QString &docs, const QString &name)
{
    return imagesFolder(docs) + QLatin1Char('/') + name + QLatin1String(".png");
}

bool nameStaysInFolder(const QString &name)
{
    // An empty name passes, and packagePath() would then end in "/.pbw".
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

QString templateArchive()
{
    return QStringLiteral(":/Loomcase.lcv");
}

QString databaseUri(const QString &path, const char *mode)
{
    // Fully encoded, so a '?', '#' or '%' in the path stays part of the path.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QLatin1String("?mode=") + QLatin1String(mode);
}

QString timeKey(const QDateTime &when)
{
    // Resolves only to the second.
    return when.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
}

// Any kind other than "1" or "2" yields an empty text, which callers must check for before using
// it as a table name.
QString recordTable(const QString &kind)
{
    if (kind == QLatin1String("1"))
        return QStringLiteral("WatchFace");
    if (kind == QLatin1String("2"))
        return QStringLiteral("WatchApp");
    return QString();
}

QString boundText(const QString &text)
{
    // A null text becomes an empty one, so it is bound as empty text rather than as a null.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Leaves target unchanged when the statement fails or the row is missing.
void readSetting(int row, QString *target)
{
    QSqlQuery query;
    if (!query.prepare(QStringLiteral("select N1 from Nastroyki WHERE rowid=?")))
        return;
    query.addBindValue(row);
    if (!query.exec())
        return;
    while (query.next())
        *target = query.value(0).toString();
}

QString readSetting(int row)
{
    QString value;
    readSetting(row, &value);
    return value;
}

bool writeInstallSettings(const QString &phoneIp, const QString &sdkPath, const QString &watchName,
                          const QString &method, QString *error)
{
    // One statement, so the four rows change together or not at all.
    // A statement that does not prepare (the table is missing, the file is no
    // database) reports the database's reason; running it anyway would only
    // report a parameter count mismatch.
    QSqlQuery query;
    // The CASE gives rows 2, 3, 7 and 8 their values in the order bound. A missing row is not
    // created, and no error results from its absence.
    if (query.prepare(QStringLiteral(
            "UPDATE Nastroyki SET N1 = CASE rowid WHEN 2 THEN ? WHEN 3 THEN ? WHEN 7 THEN ? WHEN 8 THEN ? END "
            "WHERE rowid IN (2, 3, 7, 8)"))) {
        query.addBindValue(boundText(phoneIp));
        query.addBindValue(boundText(sdkPath));
        query.addBindValue(boundText(watchName));
        query.addBindValue(boundText(method));
        if (query.exec())
            return true;
    }
    // Holds the text of whichever step failed, either the prepare or the exec.
    if (error)
        *error = query.lastError().text();
    return false;
}

} // namespace Catalogue
