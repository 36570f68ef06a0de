#ifndef CATALOGUE_H
#define CATALOGUE_H

#include <QString>
#include <QStringList>

class QDateTime;
class QSqlDatabase;

// Where the catalogue lives and how its settings rows are read and written.
// Every function that runs a statement uses Qt's default database connection,
// which the caller has opened (Login::connOpen).
namespace Catalogue {

// The writable Documents location, asked afresh from QStandardPaths.
QString documentsLocation();

QString workingFolder(const QString &docs);     // docs + "/Loomcase"
QString databasePath(const QString &docs);      // docs + "/Loomcase/Loomcase.db"
QString imagesFolder(const QString &docs);      // docs + "/Loomcase/Images"
QString watchfacesFolder(const QString &docs);  // docs + "/Loomcase/Watchfaces"
QString libraryArchivePath(const QString &docs); // docs + "/Loomcase.lcv"
QString backupArchivePath(const QString &docs, const QDateTime &when);
QString printPath(const QString &docs);         // docs + "/myfile.pdf"

// A record's files, addressed by its Name alone: the package as Delete and
// Install address it, and the picture the Image button stores.
QString packagePath(const QString &docs, const QString &name); // Watchfaces/<name>.pbw
QString picturePath(const QString &docs, const QString &name); // Images/<name>.png
// Whether files addressed by `name` stay inside their folder: the one rule
// for every place where a Name becomes a path. Names come from the Name cell
// and from received catalogues, so a name holding a slash (which would reach
// outside the folder), a NUL (which cuts the path short at the system call),
// or "." or ".." (which address the folder or its parent where no suffix is
// added) is refused, and nothing is read, written or removed under it.
bool nameStaysInFolder(const QString &name);
QString templateArchive();                      // ":/Loomcase.lcv"

// An SQLite URI for the database file at `path`, opened with the connect
// option QSQLITE_OPEN_URI. Neither "rw" nor "ro" creates a missing file,
// which a plain file name would do.
QString databaseUri(const QString &path, const char *mode);

// Key format of records made by Add and of backup archive names.
QString timeKey(const QDateTime &when);

// Settings rows in use.
enum SettingsRow { KindRow = 1, PhoneIpRow = 2, SdkPathRow = 3, WatchNameRow = 7, MethodRow = 8 };

// The record table a catalogue kind selects: "1" WatchFace, "2" WatchApp, and
// an empty text for anything else (compared exactly, as text).
QString recordTable(const QString &kind);

// A text to bind as a statement value: never null, so an empty text is
// stored as an empty text rather than SQL NULL.
QString boundText(const QString &text);

// Reads N1 of the settings row `row` into *target for every row returned (so
// *target keeps its value when nothing comes back). A failed read is silent.
void readSetting(int row, QString *target);
// The same into a fresh text: empty when nothing comes back.
QString readSetting(int row);

// Whether the tables WatchFace, WatchApp and Nastroyki that the open `db`
// holds can serve the program: each an ordinary table (no view, whose rows a
// recursive query can make without end, no virtual or WITHOUT ROWID table)
// with a usable rowid (no column of its own named rowid), the columns the
// program reads and writes (record tables: Name, O2..O7 and MyID; Nastroyki:
// N1) and no trigger (which can run a query without end inside any change).
// Nothing else a schema holds runs a query: CHECK, generated-column and index
// expressions admit no subquery. When one cannot, returns false and puts into
// *problem one line per table, naming it and what is wrong with it. It reads
// the schema table and the pragmas in their statement form, which SQLite
// has had for long before Qt 5, and which no table of the database can
// stand in for.
// A table that is absent, or a file whose schema cannot be read at all, is no
// problem here: every statement on it fails with the database's own error,
// which the actions report. *missing (when given) gets the tables not found,
// all three when the schema could not be read.
bool checkSchema(const QSqlDatabase &db, QString *problem, QStringList *missing = nullptr);

// Writes N1 of rows 2, 3, 7 and 8 in one transaction, making the rows that
// are missing (G1 the row number, P1 "п" (U+043F) and the row number), and reads
// them back. On failure nothing is changed; returns false and puts the
// reason into *error.
bool writeInstallSettings(const QString &phoneIp, const QString &sdkPath, const QString &watchName,
                          const QString &method, QString *error);

} // namespace Catalogue

#endif // CATALOGUE_H
