/*
 * Sets up an isolated home for the tests and helpers that work inside it. A static object, built
 * before other statics, makes a temporary HOME with a Documents folder, clears the XDG variables
 * and removes the folder at exit. A core-application startup hook aborts unless the program's
 * Documents location lies inside that HOME. Each database helper opens a private SQLite
 * connection, runs its statements and removes the connection again, so none outlives a call.
 * LogCapture chains message handlers, ScriptedDialogs keeps dialog scripting on while it lives,
 * and withRealModal answers real modal windows by polling.
 */
#include "testsupport.h"

#include "dialogs.h"
#include "login.h"

#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initTloomResources()
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(loomcase);
}

namespace {

// mkdtemp fills this buffer in place. It stays empty until TestHome has run, and removeTestHome
// deletes nothing while it is empty.
char testHome[256];

void removeTestHome()
{
    // Setting TLOOM_KEEP_TEST_HOME keeps the folder after the run so it can be inspected.
    if (testHome[0] && !std::getenv("TLOOM_KEEP_TEST_HOME"))
        QDir(QString::fromLocal8Bit(testHome)).removeRecursively();
}

// Runs before the program's own statics (init_priority 101 is the first
// priority user code may take), so Login::Downloadfolder already sees it.
struct TestHome
{
    TestHome()
    {
        // mkdtemp replaces the six X's with a unique suffix. The "tloom-test-" prefix is what
        // settings_child checks its HOME against.
        std::snprintf(testHome, sizeof testHome, "%s/tloom-test-XXXXXX",
                      std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        if (!mkdtemp(testHome)) {
            std::fprintf(stderr, "testsupport: cannot make a temporary HOME\n");
            std::abort();
        }
        setenv("HOME", testHome, 1);
        // With these variables unset, locations are worked out from the new HOME rather than from
        // values inherited from the caller.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                                 "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS"})
            unsetenv(name);
        char documents[300];
        std::snprintf(documents, sizeof documents, "%s/Documents", testHome);
        mkdir(documents, 0700);
        // Removal is registered only after the folder exists. std::abort skips it, so an aborted
        // run leaves its folder behind.
        std::atexit(removeTestHome);
    }
};

// The single instance; its constructor does all the work.
__attribute__((init_priority(101))) TestHome theTestHome;

void checkDocumentsLocation()
{
    initTloomResources();
    const QString home = QString::fromLocal8Bit(testHome);
    // The trailing slash makes a sibling such as "/tmp/tloom-test-abc2" fail against the home
    // "/tmp/tloom-test-abc", and rejects the home folder itself.
    if (!Login::Downloadfolder.startsWith(home + QLatin1Char('/'))) {
        std::fprintf(stderr, "testsupport: the Documents location %s is outside the test HOME %s; refusing to run\n",
                     qPrintable(Login::Downloadfolder), qPrintable(home));
        std::abort();
    }
}

} // namespace

// Runs checkDocumentsLocation when the application object is constructed, so the check comes
// before any test code that needs the application.
Q_COREAPP_STARTUP_FUNCTION(checkDocumentsLocation)

namespace TestSupport {

QString home()
{
    return QString::fromLocal8Bit(testHome);
}

QString documents()
{
    return Login::Downloadfolder;
}

QString workingFolder()
{
    return documents() + QLatin1String("/Loomcase");
}

QString databasePath()
{
    return workingFolder() + QLatin1String("/Loomcase.db");
}

QString templateDatabase()
{
    // QStringLiteral needs a string literal, so this macro fixes the template path when the tests
    // are built.
    return QStringLiteral(TLOOM_TEMPLATE_DB);
}

namespace {

int removeEntry(const char *path, const struct stat *info, int, FTW *)
{
    // Runs children-first (FTW_DEPTH below), so each folder is already empty when rmdir reaches
    // it. Errors are ignored and 0 keeps the walk going.
    if (S_ISDIR(info->st_mode))
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

// Write permission back first: a test may leave a folder read-only.
int unlockFolder(const char *path, const struct stat *info, int, FTW *)
{
    // 0700 gives the owner search and write permission back, so the removal pass can enter each
    // folder and delete from it. Files are left alone, because deleting a file needs write
    // permission only on its folder.
    if (S_ISDIR(info->st_mode))
        ::chmod(path, 0700);
    return 0;
}

} // namespace

void clearDocuments()
{
    // By the bytes of the names, which QDir skips where they are no UTF-8.
    const QByteArray docs = QFile::encodeName(documents());
    ::nftw(docs.constData(), unlockFolder, 32, FTW_PHYS | FTW_MOUNT);
    ::nftw(docs.constData(), removeEntry, 32, FTW_PHYS | FTW_DEPTH | FTW_MOUNT);
    // The walk also removes Documents itself, so the folder is made again, empty.
    QDir().mkpath(documents());
}

bool ownMountNamespace()
{
    // Worked out once per process, and later calls return that first answer. Only root can
    // unshare, and marking / recursively private stops later mounts from spreading to the parent
    // namespace.
    static const bool own = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                            && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

bool mountSmallFileSystem(const QString &path, qint64 bytes)
{
    if (!ownMountNamespace() || !QDir().mkpath(path))
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // A tmpfs with size= caps its capacity. For example, bytes 65536 gives "size=65536", so a test
    // runs out of space at a known point.
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
}

void installTemplateCatalogue()
{
    clearDocuments();
    QDir().mkpath(workingFolder() + QLatin1String("/Images"));
    QDir().mkpath(workingFolder() + QLatin1String("/Watchfaces"));
    // QFile::copy fails when the target exists, which clearDocuments above rules out. A failed
    // copy aborts instead of letting tests run without a catalogue.
    if (!QFile::copy(templateDatabase(), databasePath())) {
        std::fprintf(stderr, "testsupport: cannot copy the template database %s\n", qPrintable(templateDatabase()));
        std::abort();
    }
    // Owner read and write are set outright, whatever permissions the template had.
    QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
}

QString endlessView(const QString &table)
{
    // Nastroyki gets its three settings columns; any other table gets the nine record columns.
    // Each row is numbered by i.
    const QString columns = table == QLatin1String("Nastroyki")
        ? QStringLiteral("i AS G1, 'p' || i AS P1, '1' AS N1")
        : QStringLiteral("'Face' || i AS Name, 'o1' AS O1, 'o2' AS O2, 'o3' AS O3, 'o4' AS O4, 'o5' AS O5, "
                         "'o6' AS O6, 'o7' AS O7, i AS MyID");
    // The recursive CTE has no stopping condition, so reading the view without a LIMIT never ends.
    // The rows begin Face1, Face2 with MyID 1, 2.
    return QLatin1String("CREATE VIEW ") + table
        + QLatin1String(" AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT ") + columns
        + QLatin1String(" FROM n");
}

QString endlessTrigger(const QString &table, const QString &event)
{
    // The trigger's body counts an endless series, so any statement that fires it never completes.
    return QLatin1String("CREATE TRIGGER endless AFTER ") + event + QLatin1String(" ON ") + table
        + QLatin1String(" BEGIN SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM n) SELECT i FROM n); END");
}

QList<UnusableSchema> unusableSchemas()
{
    const QString recordColumns = QStringLiteral("Name, O1, O2, O3, O4, O5, O6, O7, MyID");
    return {
        {"never-ending view as WatchFace",
         {QStringLiteral("DROP TABLE WatchFace"), endlessView(QStringLiteral("WatchFace"))},
         QStringLiteral("WatchFace is a view")},
        {"never-ending view as Nastroyki",
         {QStringLiteral("DROP TABLE Nastroyki"), endlessView(QStringLiteral("Nastroyki"))},
         QStringLiteral("Nastroyki is a view")},
        {"WITHOUT ROWID table",
         {QStringLiteral("DROP TABLE WatchApp"),
          QLatin1String("CREATE TABLE WatchApp (") + recordColumns + QLatin1String(", PRIMARY KEY (MyID)) WITHOUT ROWID")},
         QStringLiteral("WatchApp is a WITHOUT ROWID table")},
        {"virtual table",
         {QStringLiteral("DROP TABLE WatchApp"),
          QLatin1String("CREATE VIRTUAL TABLE WatchApp USING fts5(") + recordColumns + QLatin1String(")")},
         QStringLiteral("WatchApp is a virtual table")},
        {"virtual table written with a comment between its words",
         {QStringLiteral("DROP TABLE WatchApp"),
          QLatin1String("CREATE VIRTUAL TABLE WatchApp USING fts5(") + recordColumns + QLatin1String(")"),
          QStringLiteral("PRAGMA writable_schema = ON"),
          QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE/**/VIRTUAL' || substr(sql, 15) WHERE name = 'WatchApp'")},
         QStringLiteral("WatchApp is a virtual table")},
        {"record table missing a column",
         {QStringLiteral("ALTER TABLE WatchFace DROP COLUMN O5")},
         QStringLiteral("WatchFace lacks the column(s) O5")},
        {"settings table missing N1",
         {QStringLiteral("ALTER TABLE Nastroyki DROP COLUMN N1")},
         QStringLiteral("Nastroyki lacks the column(s) N1")},
        {"column named rowid",
         {QStringLiteral("ALTER TABLE WatchFace ADD COLUMN rowid")},
         QStringLiteral("WatchFace has a column of its own named rowid")},
        {"column named RowId in Nastroyki",
         {QStringLiteral("ALTER TABLE Nastroyki ADD COLUMN RowId")},
         QStringLiteral("Nastroyki has a column of its own named rowid")},
        {"generated Name",
         {QStringLiteral("DROP TABLE WatchFace"),
          QStringLiteral("CREATE TABLE WatchFace (O1, O2, O3, O4, O5, O6, O7, MyID, Name AS ('Face' || MyID))")},
         QStringLiteral("WatchFace computes the column(s) Name")},
        {"never-ending trigger on adding a watchface",
         {endlessTrigger(QStringLiteral("WatchFace"), QStringLiteral("INSERT"))},
         QStringLiteral("WatchFace has the trigger(s) endless")},
        {"never-ending trigger on deleting a watch app",
         {endlessTrigger(QStringLiteral("main.WatchApp"), QStringLiteral("DELETE"))},
         QStringLiteral("WatchApp has the trigger(s) endless")},
        {"never-ending trigger on storing settings, table named in other case",
         {endlessTrigger(QStringLiteral("nastroyki"), QStringLiteral("UPDATE OF N1"))},
         QStringLiteral("Nastroyki has the trigger(s) endless")},
        {"view behind a table list that says table",
         {QStringLiteral("DROP TABLE WatchFace"), endlessView(QStringLiteral("WatchFace")),
          QStringLiteral("CREATE TABLE pragma_table_list (schema, name, type, ncol, wr, strict)"),
          QStringLiteral("INSERT INTO pragma_table_list VALUES ('main', 'WatchFace', 'table', 9, 0, 0)")},
         QStringLiteral("WatchFace is a view")},
    };
}

namespace {

// A fixed name kept apart from Qt's default connection, so these helpers do not take that
// connection's place.
const char *const PrivateConnection = "testsupport";

template<typename F>
auto withDatabase(F &&f) -> decltype(f(std::declval<QSqlDatabase &>()))
{
    // Value-initialised, so a failed open returns false, an empty list or the like.
    decltype(f(std::declval<QSqlDatabase &>())) result{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(PrivateConnection));
        db.setDatabaseName(databasePath());
        if (db.open())
            result = f(db);
        else
            qWarning("testsupport: cannot open %s", qPrintable(databasePath()));
        // The QSqlDatabase handle is scoped to this block so it is gone before removeDatabase
        // below; Qt warns when a connection is removed while a handle still uses it.
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(PrivateConnection));
    return result;
}

} // namespace

bool exec(const QString &sql, const QVariantList &values)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // Values bind to the ? placeholders in order.
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            qWarning("testsupport: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    });
}

// On one connection, so that a setting one statement makes (writable_schema)
// holds for the next.
bool execAll(const QStringList &statements)
{
    return withDatabase([&](QSqlDatabase &db) {
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            // Each statement runs as given. The first failure stops the rest, and the statements
            // before it stay applied.
            if (!query.exec(statement)) {
                qWarning("testsupport: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
                return false;
            }
        }
        return true;
    });
}

namespace {

QString columnsOf(const QString &table)
{
    return table == QLatin1String("Nastroyki") ? QStringLiteral("G1, P1, N1")
                                               : QStringLiteral("Name, O1, O2, O3, O4, O5, O6, O7, MyID");
}

} // namespace

QStringList redefinedTable(const QString &table, const QString &constraint)
{
    const QString columns = columnsOf(table);
    const QString before = table + QLatin1String("_before");
    // The rowid is copied across, so each row keeps its identity and order. For WatchFace the copy
    // reads "INSERT INTO WatchFace (rowid, Name, ..., MyID) SELECT rowid, Name, ..., MyID FROM
    // WatchFace_before".
    return {QLatin1String("ALTER TABLE ") + table + QLatin1String(" RENAME TO ") + before,
            QLatin1String("CREATE TABLE ") + table + QLatin1String(" (") + columns
                + (constraint.isEmpty() ? QString() : QLatin1String(", ") + constraint) + QLatin1Char(')'),
            QLatin1String("INSERT INTO ") + table + QLatin1String(" (rowid, ") + columns + QLatin1String(") SELECT rowid, ")
                + columns + QLatin1String(" FROM ") + before,
            QLatin1String("DROP TABLE ") + before};
}

bool refuseChanges(const QString &table, const QString &reason)
{
    // False for every row, and naming every column: an update checks only
    // the constraints on the columns it sets.
    QStringList never;
    // Each column adds a term such as "(Name IS NULL AND Name IS NOT NULL)", which is never true.
    for (const QString &column : columnsOf(table).split(QLatin1String(", ")))
        never << QLatin1Char('(') + column + QLatin1String(" IS NULL AND ") + column + QLatin1String(" IS NOT NULL)");
    // Double quotes inside the reason are doubled, so any reason text can serve as the quoted
    // constraint name that SQLite reports when the check fails.
    const QString constraint = QLatin1String("CONSTRAINT \"")
        + QString(reason).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1String("\" CHECK (")
        + never.join(QLatin1String(" OR ")) + QLatin1Char(')');
    return withDatabase([&](QSqlDatabase &db) {
        QStringList statements = redefinedTable(table, constraint);
        // The rows already there are copied in past the constraint.
        statements.prepend(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                qWarning("testsupport: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
                return false;
            }
        }
        return true;
    });
}

bool recodeCatalogue(const QString &encoding)
{
    // The recoded copy is built beside the database; a stale one from an earlier call is removed
    // first.
    const QString recoded = databasePath() + QLatin1String(".recoded");
    QFile::remove(recoded);
    bool copied = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testsupport-recoded"));
        db.setDatabaseName(recoded);
        QSqlQuery set(db);
        // An encoding is taken only before the first table is made, and an
        // attached database must share it, so rows go across one by one.
        copied = db.open() && set.exec(QLatin1String("PRAGMA encoding = '") + encoding + QLatin1Char('\''));
        // rows() reads the live catalogue through its own connection while this one stays open on
        // the new file. Each table is made from its original CREATE text.
        const QList<QStringList> tables = rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"));
        for (const QStringList &table : tables) {
            QSqlQuery make(db);
            copied = copied && make.exec(table.at(1));
            const QString columns = columnsOf(table.at(0));
            // Counts the columns, 9 for a record table. With the rowid, the VALUES list then gets
            // one "?" plus nine ", ?".
            const int count = columns.split(QLatin1Char(',')).size();
            const QList<QStringList> content = rows(QLatin1String("SELECT rowid, ") + columns + QLatin1String(" FROM ")
                                                    + table.at(0));
            for (const QStringList &row : content) {
                QSqlQuery insert(db);
                insert.prepare(QLatin1String("INSERT INTO ") + table.at(0) + QLatin1String(" (rowid, ") + columns
                               + QLatin1String(") VALUES (?") + QString(QLatin1String(", ?")).repeated(count)
                               + QLatin1Char(')'));
                for (const QString &value : row)
                    insert.addBindValue(value == QLatin1String("<NULL>") ? QVariant(QVariant::String) : QVariant(value));
                copied = copied && insert.exec();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testsupport-recoded"));
    // The original is replaced only when every step succeeded. Otherwise it stays in place and the
    // .recoded file is left behind.
    return copied && QFile::remove(databasePath()) && QFile::rename(recoded, databasePath());
}

QList<QStringList> rows(const QString &sql, const QVariantList &values)
{
    return withDatabase([&](QSqlDatabase &db) {
        QList<QStringList> result;
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            qWarning("testsupport: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            return result;
        }
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << (query.value(i).isNull() ? QStringLiteral("<NULL>") : query.value(i).toString());
            result << row;
        }
        return result;
    });
}

namespace {
// The innermost live capture. Each capture remembers the one that was current before it.
LogCapture *currentCapture = nullptr;
}

LogCapture::LogCapture()
    : outer(currentCapture)
{
    currentCapture = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // Restores the chain, so captures must be destroyed innermost-first, as scoped objects are.
    currentCapture = outer;
    qInstallMessageHandler(previous);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context);
    // Only the innermost capture records. Messages are not passed on to the previous handler, so
    // captured output is not printed.
    if (currentCapture)
        currentCapture->lines.append(qMakePair(type, message));
    // A fatal message is printed to standard error and the process aborts.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

QStringList LogCapture::debugLines() const
{
    QStringList result;
    for (const auto &line : lines) {
        if (line.first == QtDebugMsg)
            result << line.second;
    }
    return result;
}

QStringList LogCapture::allLines() const
{
    QStringList result;
    for (const auto &line : lines)
        result << line.second;
    return result;
}

void LogCapture::clear()
{
    lines.clear();
}

ScriptedDialogs::ScriptedDialogs()
{
    // Scripting is on for this object's lifetime and is reset with false in the destructor.
    Dialogs::resetScript(true);
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::resetScript(false);
}

void ScriptedDialogs::queueFileName(const QString &path)
{
    Dialogs::script().fileNames.append(path);
}

int ScriptedDialogs::boxCount() const
{
    return Dialogs::script().boxes.size();
}

QString ScriptedDialogs::boxTitle(int i) const
{
    // QList::value gives a default entry for an index out of range, so a box that never appeared
    // reads as empty.
    return Dialogs::script().boxes.value(i).title;
}

QString ScriptedDialogs::boxText(int i) const
{
    return Dialogs::script().boxes.value(i).text;
}

Qt::TextFormat ScriptedDialogs::boxFormat(int i) const
{
    return Dialogs::script().boxes.value(i).format;
}

int ScriptedDialogs::fileRequestCount() const
{
    return Dialogs::script().fileRequests.size();
}

namespace {

void closeModal(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // Tries the default button, then the escape button, then a box's only button. Clicking it
        // makes the box finish with that button, as a user's click would.
        QAbstractButton *button = box->defaultButton();
        if (!button)
            button = box->escapeButton();
        if (!button && box->buttons().size() == 1)
            button = box->buttons().first();
        if (button) {
            button->click();
            return;
        }
    }
    // A dialog without such a button is rejected; any other window is closed.
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace

bool withRealModal(const std::function<void()> &action, const std::function<void(QWidget *)> &inspect,
                   int timeoutMs)
{
    // Real modal windows are wanted here, so scripting is off during action and restored
    // afterwards.
    const bool wasScripted = Dialogs::script().active;
    Dialogs::script().active = false;
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    // Timers keep firing while a modal runs its own event loop inside action, which is what lets
    // the poll answer it.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // The first modal seen is inspected and closed at once. Any later modal is closed only
        // after timeoutMs, so with 5000 it can stay up for about five seconds.
        if (!seen) {
            seen = true;
            inspect(modal);
            closeModal(modal);
        } else if (clock.elapsed() > timeoutMs) {
            closeModal(modal);
        }
    });
    poll.start();
    // Runs synchronously; the poll fires only while an event loop runs inside it.
    action();
    poll.stop();
    Dialogs::script().active = wasScripted;
    // True when at least one modal appeared.
    return seen;
}

} // namespace TestSupport
