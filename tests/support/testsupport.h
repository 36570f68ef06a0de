#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtMessageHandler>

#include <functional>

// Shared by every test executable. Linking this library gives the process a
// fresh temporary HOME (set before any static of the program is initialised),
// so the Documents location is $HOME/Documents inside it; the process aborts
// if the Documents location would lie anywhere else. The HOME is removed at
// exit unless TLOOM_KEEP_TEST_HOME is set.
namespace TestSupport {

QString home();
QString documents();        // the Documents location the program uses
QString workingFolder();    // documents() + "/Loomcase"
QString databasePath();     // workingFolder() + "/Loomcase.db"

// Empties the Documents location (it stays, empty).
void clearDocuments();
// Puts the built template database into a fresh working folder with empty
// Images and Watchfaces folders.
void installTemplateCatalogue();
// Path of the template database the build made from the SQL source.
QString templateDatabase();

// Moves this process (once) into a mount namespace of its own, so that no
// one else sees the mounts a test makes there and they go when the process
// ends, whatever happens to the test; the programs it starts share them.
// Needs root; false when it cannot.
bool ownMountNamespace();
// A tmpfs of `bytes` at `path` in that namespace.
bool mountSmallFileSystem(const QString &path, qint64 bytes);

// Runs a statement on the catalogue database through a private connection,
// with the values bound in order. Returns false (and warns) when it fails.
bool exec(const QString &sql, const QVariantList &values = {});
// Rows of a query on the catalogue database, each column as text; an SQL
// NULL comes back as the text "<NULL>".
QList<QStringList> rows(const QString &sql, const QVariantList &values = {});

// Statements that make the template's `table` anew with `constraint` added
// (a table constraint; none when empty), keeping its rows and their rowids.
QStringList redefinedTable(const QString &table, const QString &constraint);
// Makes the catalogue database anew in `encoding` ("UTF-16le"), with the
// template's tables, rows and rowids.
bool recodeCatalogue(const QString &encoding);
// Makes every insert into `table` and update of it fail with an error that
// holds `reason`, as a received database can; redefinedTable(table, "")
// lifts it.
bool refuseChanges(const QString &table, const QString &reason);

// Catalogue tables the program cannot use: `statements` turn the template's
// into them, and `problem` is a part of what Catalogue::checkSchema says.
struct UnusableSchema
{
    const char *name;
    QStringList statements;
    QString problem;
};
QList<UnusableSchema> unusableSchemas();
// Runs each statement on the catalogue database; false when one fails.
bool execAll(const QStringList &statements);
// A view whose rows never end, with the columns of the template's `table`.
QString endlessView(const QString &table);
// A trigger named "endless" on `table` that runs a query without end when
// `event` ("INSERT", "DELETE", "UPDATE OF N1") changes it.
QString endlessTrigger(const QString &table, const QString &event);

// Captures Qt's log while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList debugLines() const;   // qDebug lines only
    QStringList allLines() const;     // every message, whatever its type
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler previous;
    LogCapture *outer;
    QList<QPair<QtMsgType, QString>> lines;
};

// Scripts the program's dialogs while it lives (see Dialogs::Script).
class ScriptedDialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    void queueFileName(const QString &path);
    int boxCount() const;
    QString boxTitle(int i) const;
    QString boxText(int i) const;
    Qt::TextFormat boxFormat(int i) const;
    int fileRequestCount() const;
};

// Runs `action`, which opens a real modal dialog, with the script mode off.
// A timer polls QApplication::activeModalWidget(), hands the first modal
// widget to `inspect` while it is open and then closes it (a message box
// through its default or escape button), so the test never hangs; a modal
// widget still open after `timeoutMs` is closed all the same. Returns whether
// a modal widget appeared.
bool withRealModal(const std::function<void()> &action, const std::function<void(QWidget *)> &inspect,
                   int timeoutMs = 10000);

} // namespace TestSupport

#endif // TESTSUPPORT_H
