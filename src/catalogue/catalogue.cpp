#include "catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPair>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <iterator>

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
    return when.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
}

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
    return text.isNull() ? QString(QLatin1String("")) : text;
}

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

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("Login", text);
}

// SQLite matches table and column names ignoring the case of ASCII letters
// only, so that is how they are matched here.
QString asciiLower(const QString &name)
{
    QString lower = name;
    for (QChar &c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

enum class TableState { Readable, Absent, SchemaUnreadable };

// One of the program's own table names as an SQL identifier; they hold
// nothing that needs escaping.
QString quoted(const QString &table)
{
    return QLatin1Char('"') + table + QLatin1Char('"');
}

// The columns of `table` as (name in ASCII lower case, hidden). The pragmas
// run as statements: a received database can hold tables named like their
// table-valued forms (pragma_table_info and its kin), which would stand in
// for them in a FROM clause. SQLite before 3.26 ignores table_xinfo, which
// it does not know, and has no generated columns for it to show. Empty when
// neither can be read.
QList<QPair<QString, bool>> tableColumns(const QSqlDatabase &db, const QString &table)
{
    QList<QPair<QString, bool>> columns;
    for (const char *pragma : {"PRAGMA main.table_xinfo(", "PRAGMA main.table_info("}) {
        QSqlQuery info(db);
        if (!info.exec(QLatin1String(pragma) + quoted(table) + QLatin1Char(')')))
            return columns;
        const bool extended = info.record().indexOf(QStringLiteral("hidden")) >= 0;
        while (info.next())
            columns << qMakePair(asciiLower(info.value(1).toString()), extended && info.value(6).toInt() != 0);
        if (!columns.isEmpty())
            return columns;
    }
    return columns;
}

// What keeps `table` of `db` from serving the program with `columns`, one
// line, or an empty text when nothing does.
QString tableProblem(const QSqlDatabase &db, const QString &table, const QStringList &columns, TableState *state)
{
    *state = TableState::SchemaUnreadable;
    QSqlQuery kind(db);
    if (!kind.prepare(QStringLiteral("SELECT type, sql FROM main.sqlite_master "
                                     "WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE")))
        return QString();
    kind.addBindValue(table);
    if (!kind.exec())
        return QString();
    if (!kind.next()) {
        *state = kind.lastError().type() == QSqlError::NoError ? TableState::Absent : TableState::SchemaUnreadable;
        return QString();
    }
    *state = TableState::Readable;
    if (kind.value(0).toString() == QLatin1String("view"))
        return translated("%1 is a view, not a table.").arg(table);
    static const QRegularExpression virtualTable(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\s"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (virtualTable.match(kind.value(1).toString()).hasMatch())
        return translated("%1 is a %2 table, not an ordinary one.").arg(table, QStringLiteral("virtual"));

    const QList<QPair<QString, bool>> found = tableColumns(db, table);
    if (found.isEmpty())
        return QString();
    QStringList writable;
    QStringList computed;
    bool ownRowid = false;
    for (const auto &column : found) {
        ownRowid = ownRowid || column.first == QLatin1String("rowid");
        // Hidden columns of an ordinary table are generated ones.
        (column.second ? computed : writable) << column.first;
    }
    if (ownRowid)
        return translated("%1 has a column of its own named rowid, which hides the rowid of its rows.").arg(table);
    // The text of the schema can be written with comments between its words,
    // which no pattern above foresees; SQLite's own compiler knows a virtual
    // table by refusing to alter it. The statement is only compiled, never run.
    QSqlQuery alter(db);
    if (!alter.prepare(QLatin1String("ALTER TABLE main.") + quoted(table) + QLatin1String(" ADD COLUMN rowid")))
        return translated("%1 is a %2 table, not an ordinary one.").arg(table, QStringLiteral("virtual"));
    // With no column of that name, only a table without rowids lacks one.
    QSqlQuery rowid(db);
    if (!rowid.prepare(QLatin1String("SELECT rowid FROM main.") + quoted(table) + QLatin1String(" LIMIT 0")))
        return translated("%1 is a WITHOUT ROWID table, so its rows have no rowid.").arg(table);

    QStringList lacking;
    QStringList generated;
    for (const QString &column : columns) {
        if (computed.contains(asciiLower(column)))
            generated << column;
        else if (!writable.contains(asciiLower(column)))
            lacking << column;
    }
    QStringList lines;
    if (!lacking.isEmpty())
        lines << translated("%1 lacks the column(s) %2.").arg(table, lacking.join(QLatin1String(", ")));
    if (!generated.isEmpty())
        lines << translated("%1 computes the column(s) %2, which cannot be written.")
                     .arg(table, generated.join(QLatin1String(", ")));

    // The program makes no trigger, and one runs whatever it holds inside
    // the statement that fires it, a query without end included.
    QSqlQuery triggers(db);
    triggers.prepare(QStringLiteral("SELECT name FROM main.sqlite_master "
                                    "WHERE type = 'trigger' AND tbl_name = ? COLLATE NOCASE ORDER BY name"));
    triggers.addBindValue(table);
    QStringList names;
    if (triggers.exec()) {
        while (triggers.next())
            names << triggers.value(0).toString();
    }
    if (!names.isEmpty())
        lines << translated("%1 has the trigger(s) %2, which can keep a change to it from ever ending.")
                     .arg(table, names.join(QLatin1String(", ")));
    return lines.join(QLatin1Char(' '));
}

// Makes those of the rows 2, 3, 7 and 8 that Nastroyki lacks, as the template
// has them: G1 the row number as text, P1 the letter pe (bound first) and the
// number, N1 the value bound beside the number.
const char *const MakeMissingSettingsRows =
    "INSERT INTO Nastroyki (rowid, G1, P1, N1) "
    "SELECT column1, CAST(column1 AS TEXT), ? || column1, column2 FROM (VALUES (2, ?), (3, ?), (7, ?), (8, ?)) "
    "WHERE column1 NOT IN (SELECT rowid FROM Nastroyki)";

// The statements of writeInstallSettings inside its transaction; the
// reason they did not store the values, or an empty text.
QString storeInstallRows(const QSqlDatabase &db, const QStringList &values)
{
    {
        QSqlQuery update(db);
        if (!update.prepare(QStringLiteral(
                "UPDATE Nastroyki SET N1 = CASE rowid WHEN 2 THEN ? WHEN 3 THEN ? WHEN 7 THEN ? WHEN 8 THEN ? END "
                "WHERE rowid IN (2, 3, 7, 8)")))
            return update.lastError().text();
        for (const QString &value : values)
            update.addBindValue(value);
        if (!update.exec())
            return update.lastError().text();
    }
    {
        QSqlQuery insert(db);
        if (!insert.prepare(QLatin1String(MakeMissingSettingsRows)))
            return insert.lastError().text();
        insert.addBindValue(QString(QChar(0x043F)));
        for (const QString &value : values)
            insert.addBindValue(value);
        if (!insert.exec())
            return insert.lastError().text();
    }
    // A conflict clause in the table (ON CONFLICT IGNORE) can drop a write
    // without an error; what the next read would get is what counts.
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT rowid, N1 FROM Nastroyki WHERE rowid IN (2, 3, 7, 8)")))
        return check.lastError().text();
    const int rows[] = {PhoneIpRow, SdkPathRow, WatchNameRow, MethodRow};
    int found = 0;
    while (check.next()) {
        const int at = int(std::find(std::begin(rows), std::end(rows), check.value(0).toInt()) - std::begin(rows));
        if (at < 4 && check.value(1).toString() == values.at(at))
            ++found;
    }
    if (found != 4)
        return translated("The settings rows 2, 3, 7 and 8 did not take the values written to them.");
    return QString();
}

} // namespace

bool checkSchema(const QSqlDatabase &db, QString *problem, QStringList *missing)
{
    const QStringList recordColumns = {QStringLiteral("Name"), QStringLiteral("O2"), QStringLiteral("O3"),
                                       QStringLiteral("O4"),   QStringLiteral("O5"), QStringLiteral("O6"),
                                       QStringLiteral("O7"),   QStringLiteral("MyID")};
    const QPair<QString, QStringList> expected[] = {{QStringLiteral("WatchFace"), recordColumns},
                                                    {QStringLiteral("WatchApp"), recordColumns},
                                                    {QStringLiteral("Nastroyki"), {QStringLiteral("N1")}}};
    QStringList problems;
    QStringList absent;
    for (const auto &table : expected) {
        TableState state;
        const QString line = tableProblem(db, table.first, table.second, &state);
        if (state == TableState::SchemaUnreadable) {
            problems.clear();
            absent.clear();
            for (const auto &each : expected)
                absent << each.first;
            break;
        }
        if (state == TableState::Absent)
            absent << table.first;
        else if (!line.isEmpty())
            problems << line;
    }
    if (missing)
        *missing = absent;
    if (problem)
        *problem = problems.join(QLatin1Char('\n'));
    return problems.isEmpty();
}

bool writeInstallSettings(const QString &phoneIp, const QString &sdkPath, const QString &watchName,
                          const QString &method, QString *error)
{
    // One transaction, so the four rows change together or not at all.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    const QStringList values = {boundText(phoneIp), boundText(sdkPath), boundText(watchName), boundText(method)};
    QString reason;
    if (!db.transaction()) {
        reason = db.lastError().text();
        if (reason.isEmpty())
            reason = translated("The database is not open.");
    } else {
        reason = storeInstallRows(db, values);
        if (reason.isEmpty() && !db.commit())
            reason = db.lastError().text();
        if (reason.isEmpty())
            return true;
        db.rollback();
    }
    if (error)
        *error = reason;
    return false;
}

} // namespace Catalogue
