// The catalogue's life cycle through the main window: bring-up at the first
// show, shutdown on close and on Quit, File > New and File > Save, and the
// runs that end badly (killed, unwritable Documents, broken database).
#include "login.h"
#include "lifecycle_support.h"
#include "preferences1.h"
#include "testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace Lifecycle;

// Each test starts with an emptied Documents folder, empty in-memory settings and scripted dialogs
// that count message boxes instead of showing them. cleanup fails if any top-level window is still
// visible, so every test must close, hide or destroy the windows it shows.
class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStart_data();
    void firstStart();
    void laterShowsDoNothing();
    void shutdownRunsOnce_data();
    void shutdownRunsOnce();
    void quitStoresSettingsAndCatalogue_data();
    void quitStoresSettingsAndCatalogue();
    void existingWorkingFolder_data();
    void existingWorkingFolder();
    void unwritableDocumentsKeepsEverything_data();
    void unwritableDocumentsKeepsEverything();
    void missingSettingsTableIsNotPacked();
    void workingFolderRemovedFromOutside();
    void databaseDoesNotOpenAtBringUp();
    void unusableTablesAtBringUp_data();
    void unusableTablesAtBringUp();
    void killedRunKeepsItsChanges();
    void newStartsAFreshCatalogue_data();
    void newStartsAFreshCatalogue();
    void shutdownAfterNewStoresMemorySettings();
    void preferencesOkMakesMissingRows_data();
    void preferencesOkMakesMissingRows();
    void saveWritesADatedBackup();

private:
    // Recreated in init, so box counts and queued file names start fresh in every test.
    QScopedPointer<TestSupport::ScriptedDialogs> dialogs;
};

void TestLifecycle::init()
{
    TestSupport::clearDocuments();
    // Clears the static settings so a previous test's values cannot pass a comparison by accident.
    setMemorySettings({});
    dialogs.reset(new TestSupport::ScriptedDialogs);
}

void TestLifecycle::cleanup()
{
    dialogs.reset();
    // A window left visible would still run its shutdown later and change Documents during another
    // test.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
}

void TestLifecycle::firstStart_data()
{
    QTest::addColumn<bool>("documentsExist");
    QTest::newRow("Documents exists") << true;
    QTest::newRow("fresh account without Documents") << false;
}

void TestLifecycle::firstStart()
{
    QFETCH(bool, documentsExist);
    // Without Documents, bring-up has to create the folder before it can copy the archive into it.
    if (!documentsExist)
        QVERIFY(QDir(docs()).removeRecursively());

    TestSupport::LogCapture log;
    Login w;
    w.show();

    // With no archive present, bring-up writes the template archive and unpacks it into the
    // working folder.
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    // The archive must be writable by its owner, since a later close overwrites it.
    QVERIFY(QFile::permissions(archivePath()) & QFileDevice::WriteOwner);
    QVERIFY(QFileInfo(folder() + QLatin1String("/Images")).isDir());
    QVERIFY(QFileInfo(folder() + QLatin1String("/Watchfaces")).isDir());
    // A successful unpack leaves no marker behind; a leftover marker would make the next start
    // unpack again.
    QVERIFY(!QFileInfo::exists(marker()));
    QCOMPARE(recordNames(TestSupport::databasePath()), recordNames(TestSupport::templateDatabase()));
    QCOMPARE(statusText(w), QStringLiteral("Connected..."));
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Connected...")});
    // Bring-up loads the static settings from the database's install rows; for the template those
    // are the values on the next line.
    QCOMPARE(memorySettings(), installRows(TestSupport::templateDatabase()));
    QCOMPARE(memorySettings(), (QStringList{"192.168.1.100", "1", "0", "0"}));
    // Bring-up does not fill the watchface table; that takes an explicit refresh.
    QCOMPARE(table(w)->rowCount(), 0);
    QCOMPARE(dialogs->boxCount(), 0);
}

void TestLifecycle::laterShowsDoNothing()
{
    TestSupport::installTemplateCatalogue();
    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));

    // What a second bring-up would undo or redo.
    Login::PebbleIP = QStringLiteral("edited since bring-up");
    QVERIFY(QDir(folder() + QLatin1String("/Watchfaces")).removeRecursively());
    QVERIFY(QFile::remove(TestSupport::databasePath()));
    QVERIFY(QFile::remove(archivePath()));
    TestSupport::LogCapture log;

    w->hide();
    w->show();
    w->showMinimized();
    w->showNormal();
    // Delivers any pending show and state-change events before the checks.
    QCoreApplication::processEvents();

    QVERIFY(log.allLines().isEmpty());
    QCOMPARE(Login::PebbleIP, QStringLiteral("edited since bring-up"));
    QVERIFY(!QFileInfo::exists(folder() + QLatin1String("/Watchfaces")));
    QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
    QVERIFY(!QFileInfo::exists(archivePath()));
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    // Nothing left to pack from, so the window goes without a shutdown check.
    QDir(folder()).removeRecursively();
}

void TestLifecycle::shutdownRunsOnce_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("window closed") << false;
    QTest::newRow("Quit") << true;
}

void TestLifecycle::shutdownRunsOnce()
{
    // Closing the window and choosing Quit must each run the shutdown exactly once.
    QFETCH(bool, quit);
    TestSupport::installTemplateCatalogue();
    QScopedPointer<Login> w(new Login);
    w->show();

    TestSupport::LogCapture log;
    // runInEventLoop returns the loop's exit code, so 0 means Quit ended the loop normally.
    const int result = runInEventLoop([&] {
        if (quit)
            trigger(*w, "actionQuit_tLoom");
        else
            w->close();
    });
    QCOMPARE(result, 0);
    if (!quit)
        QVERIFY(!w->isVisible());
    // A close after Quit, and the window's destruction after the event loop,
    // must not run a second shutdown over the archive just written.
    w->close();
    w.reset();

    // Shutdown logs nothing at debug level; the only line is the one from bring-up.
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Connected...")});
    QCOMPARE(dialogs->boxCount(), 0);
    // Hidden entries are listed too, so a leftover working folder, lock or temporary file would
    // show up here.
    QCOMPARE(QDir(docs()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Loomcase.lcv")});
    // The repacked archive holds exactly the database and the two folders.
    QCOMPARE(archiveNames(archivePath()), (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
}

void TestLifecycle::quitStoresSettingsAndCatalogue_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("changes"); // made to the catalogue before the start
    // Settings are in the order IP, tool path, watch name, method, the same order installRows and
    // memorySettings use.
    const QStringList plain{"10.0.0.7", "/opt/pebble/bin/pebble", "Pebble Time 1A2B", "1"};
    QTest::newRow("plain") << plain << QStringList();
    // Quotes, semicolons and statement-like text must come back byte for byte, which holds only if
    // they are stored as values.
    QTest::newRow("single quotes") << QStringList{"10.0.0.7'", "/home/o'brien/pebble", "Bob's watch", "'1'"}
                                   << QStringList();
    QTest::newRow("statement text") << QStringList{"1'; DROP TABLE Nastroyki; --", "a;b", "\"x\"", "0"}
                                    << QStringList();
    QTest::newRow("empty") << QStringList{"", "", "", ""} << QStringList();
    // Empty tables in the place of the table-valued pragmas, as on an
    // SQLite that lacks them.
    QTest::newRow("tables named like the pragmas")
        << plain
        << QStringList{"CREATE TABLE pragma_table_list (schema, name, type, ncol, wr, strict)",
                       "CREATE TABLE pragma_table_xinfo (cid, name, type, \"notnull\", dflt_value, pk, hidden)",
                       "CREATE TABLE pragma_table_info (cid, name, type, \"notnull\", dflt_value, pk)"};
}

void TestLifecycle::quitStoresSettingsAndCatalogue()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, changes);
    // The working folder already holds a database, so bring-up keeps it and the changes below
    // survive into the Quit.
    QVERIFY(writeFile(archivePath(), templateArchiveBytes()));
    TestSupport::installTemplateCatalogue();
    QVERIFY(TestSupport::execAll(changes));
    QVERIFY(addRecord(QStringLiteral("Kept")));
    const QByteArray picture("not really a PNG, but the catalogue's picture");
    // The package and picture must survive the pack and unpack unchanged, byte for byte.
    const QByteArray package(70000, 'p');
    QVERIFY(writeFile(folder() + QLatin1String("/Images/Kept.png"), picture));
    QVERIFY(writeFile(folder() + QLatin1String("/Watchfaces/Kept.pbw"), package));

    QScopedPointer<Login> w(new Login);
    w->show();
    // Set after show, because bring-up overwrites the static settings from the database.
    setMemorySettings(settings);
    QCOMPARE(runInEventLoop([&] { trigger(*w, "actionQuit_tLoom"); }), 0);
    w.reset();
    QCOMPARE(dialogs->boxCount(), 0);
    // A successful Quit packs the working folder into the archive and then removes the folder.
    QVERIFY(!QFileInfo::exists(folder()));

    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    const QString db = unpacked.path() + QLatin1String("/Loomcase.db");
    QCOMPARE(installRows(db), settings);
    // Row 1 is left as the template has it, and the count of 15 shows the settings were updated in
    // place rather than added as new rows.
    QCOMPARE(dbRows(db, QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid = 1")), (QList<QStringList>{{"1"}}));
    QCOMPARE(dbRows(db, QStringLiteral("SELECT count(*) FROM Nastroyki")), (QList<QStringList>{{"15"}}));
    QCOMPARE(recordNames(db), recordNames(TestSupport::templateDatabase()) << QStringLiteral("Kept"));
    QCOMPARE(readAll(unpacked.path() + QLatin1String("/Images/Kept.png")), picture);
    QCOMPARE(readAll(unpacked.path() + QLatin1String("/Watchfaces/Kept.pbw")), package);

    // The next start loads them back unchanged.
    setMemorySettings({});
    Login next;
    next.show();
    // Bring-up unpacks the fresh archive and loads the stored settings back into memory.
    QCOMPARE(memorySettings(), settings);
    QCOMPARE(readAll(folder() + QLatin1String("/Images/Kept.png")), picture);
    // Removing the folder first leaves the window's destruction nothing to pack, so the archive
    // stays as it is.
    QDir(folder()).removeRecursively();
}

void TestLifecycle::existingWorkingFolder_data()
{
    // withDatabase and emptyDatabase describe the folder left behind, unpackingUnfinished leaves a
    // marker, and unpacked is the expected outcome.
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("unpackingUnfinished");
    QTest::addColumn<bool>("unpacked");
    QTest::addColumn<bool>("emptyDatabase");
    // Only a folder with a non-empty database and no marker is kept as it is; every other case is
    // unpacked from the archive.
    QTest::newRow("left with its database: kept") << true << false << false << false;
    QTest::newRow("without a database: unpacked") << false << false << true << false;
    QTest::newRow("unpacking never finished: unpacked again") << true << true << true << false;
    // What a power cut soon after a start can leave of a database whose data
    // was still to be written.
    QTest::newRow("database of no bytes: unpacked") << true << false << true << true;
}

void TestLifecycle::existingWorkingFolder()
{
    QFETCH(bool, withDatabase);
    QFETCH(bool, unpackingUnfinished);
    QFETCH(bool, unpacked);
    QFETCH(bool, emptyDatabase);
    QVERIFY(writeFile(archivePath(), templateArchiveBytes()));
    QVERIFY(QDir().mkpath(folder() + QLatin1String("/Images")));
    QVERIFY(writeFile(folder() + QLatin1String("/Images/Newer.png"), "newer picture"));
    if (emptyDatabase) {
        QVERIFY(writeFile(TestSupport::databasePath(), QByteArray()));
    } else if (withDatabase) {
        QVERIFY(QFile::copy(TestSupport::templateDatabase(), TestSupport::databasePath()));
        // Owner read and write are set whatever permissions the copied template had, so addRecord
        // and the update can write to it.
        QFile::setPermissions(TestSupport::databasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(addRecord(QStringLiteral("Newer")));
        // Rowid 2 holds the IP, so PebbleIP shows which database bring-up loaded.
        QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = 'newer ip' WHERE rowid = 2")));
    }
    if (unpackingUnfinished)
        QVERIFY(writeFile(marker(), QByteArray()));
    // What a deletion cut short by the end of the process leaves behind.
    const QString discarded = docs() + QLatin1String("/.Loomcase-discarded");
    QVERIFY(QDir().mkpath(discarded + QLatin1String("/Images")));
    QVERIFY(writeFile(discarded + QLatin1String("/Loomcase.db"), "stale"));

    Login w;
    w.show();

    QCOMPARE(statusText(w), QStringLiteral("Connected..."));
    QVERIFY(QFileInfo(folder() + QLatin1String("/Watchfaces")).isDir());
    // Unpacking does not remove files already in the folder, so the newer picture remains in every
    // case.
    QCOMPARE(readAll(folder() + QLatin1String("/Images/Newer.png")), QByteArray("newer picture"));
    QVERIFY(!QFileInfo::exists(marker()));
    // Bring-up finishes deleting a folder left over from an interrupted deletion.
    QVERIFY(!QFileInfo::exists(discarded));
    // Bring-up only reads the archive; it never rewrites it.
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    QStringList expected = recordNames(TestSupport::templateDatabase());
    if (!unpacked)
        expected << QStringLiteral("Newer");
    QCOMPARE(recordNames(TestSupport::databasePath()), expected);
    // The unpacked template gives its own IP, and the kept database gives the one written above.
    QCOMPARE(Login::PebbleIP, unpacked ? QStringLiteral("192.168.1.100") : QStringLiteral("newer ip"));
    QDir(folder()).removeRecursively();
}

void TestLifecycle::unwritableDocumentsKeepsEverything_data()
{
    QTest::addColumn<bool>("pictureUnreadable");
    QTest::newRow("Documents unwritable") << false;
    QTest::newRow("a picture unreadable") << true;
}

void TestLifecycle::unwritableDocumentsKeepsEverything()
{
    QFETCH(bool, pictureUnreadable);
    const QByteArray oldArchive = templateArchiveBytes();
    TestSupport::installTemplateCatalogue();
    QVERIFY(writeFile(archivePath(), oldArchive));
    QScopedPointer<Login> w(new Login);
    w->show();
    QVERIFY(addRecord(QStringLiteral("Unsaved")));
    setMemorySettings({"10.1.1.1", "sdk", "watch", "1"});
    const QString picture = folder() + QLatin1String("/Images/Unsaved.png");
    // In this case Documents stays writable and the only failure is reading the picture while
    // packing.
    if (pictureUnreadable) {
        // An archive without it would lose the picture with the folder.
        QVERIFY(writeFile(picture, "picture of Unsaved"));
        // Write permission alone makes the picture unreadable, so packing it fails.
        QVERIFY(QFile::setPermissions(picture, QFileDevice::WriteOwner));
    }
    {
        // Locks either Documents or the Images folder until the end of the block; holds() is false
        // when writing into it still succeeds.
        UnwritableFolder locked(pictureUnreadable ? folder() + QLatin1String("/Images") : docs());
        if (!locked.holds())
            QSKIP("this process can write into a folder without write permission");
        w->close();
    }
    w.reset();

    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(readAll(archivePath()), oldArchive);
    // A failed close leaves Documents with just the working folder and the old archive, and no
    // partial or temporary files.
    QCOMPARE(QDir(docs()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"Loomcase", "Loomcase.lcv"}));
    QVERIFY(recordNames(TestSupport::databasePath()).contains(QStringLiteral("Unsaved")));
    // Even though packing failed, the close still wrote the static settings into the database.
    QCOMPARE(installRows(TestSupport::databasePath()), (QStringList{"10.1.1.1", "sdk", "watch", "1"}));
    if (pictureUnreadable) {
        // Read permission is restored only so the test can read the picture back.
        QVERIFY(QFile::setPermissions(picture, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(picture), QByteArray("picture of Unsaved"));
    }

    // The next start takes the folder as it is.
    setMemorySettings({});
    Login next;
    next.show();
    QVERIFY(recordNames(TestSupport::databasePath()).contains(QStringLiteral("Unsaved")));
    QCOMPARE(memorySettings(), (QStringList{"10.1.1.1", "sdk", "watch", "1"}));
    QDir(folder()).removeRecursively();
}

void TestLifecycle::missingSettingsTableIsNotPacked()
{
    // Builds a working folder by hand whose database has the watchface tables but no settings
    // table.
    QVERIFY(QDir().mkpath(folder() + QLatin1String("/Images")));
    QVERIFY(QDir().mkpath(folder() + QLatin1String("/Watchfaces")));
    QVERIFY(TestSupport::exec(QStringLiteral("CREATE TABLE WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID)")));
    QVERIFY(TestSupport::exec(QStringLiteral("CREATE TABLE WatchApp (Name, O1, O2, O3, O4, O5, O6, O7, MyID)")));
    QVERIFY(addRecord(QStringLiteral("Orphan")));
    // Bring-up finds no settings rows and leaves the static settings as they were.
    setMemorySettings({"kept", "kept", "kept", "kept"});

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(memorySettings(), (QStringList{"kept", "kept", "kept", "kept"}));
    // Read after bring-up, so the comparison below shows that the close left the archive
    // unchanged.
    const QByteArray archive = readAll(archivePath());
    w->close();
    w.reset();

    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    // The close's single box starts with the database's own error text.
    QVERIFY2(dialogs->boxText(0).startsWith(QLatin1String("no such table: Nastroyki")), qPrintable(dialogs->boxText(0)));
    // A catalogue without its settings table is not one to replace the
    // archive with: both stay as they were.
    QCOMPARE(readAll(archivePath()), archive);
    QCOMPARE(recordNames(TestSupport::databasePath()), QStringList{QStringLiteral("Orphan")});
    QDir(folder()).removeRecursively();
}

void TestLifecycle::workingFolderRemovedFromOutside()
{
    const QByteArray oldArchive = templateArchiveBytes();
    TestSupport::installTemplateCatalogue();
    QVERIFY(writeFile(archivePath(), oldArchive));
    QScopedPointer<Login> w(new Login);
    w->show();
    // Removing the folder after bring-up makes the close's open fail.
    QVERIFY(QDir(folder()).removeRecursively());
    TestSupport::LogCapture log;
    w->close();
    w.reset();

    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    // One box carries the SQLite open error, the debug log records the failed open, and the
    // archive and folder are left alone without being recreated.
    QVERIFY2(dialogs->boxText(0).contains(QLatin1String("unable to open database file")),
             qPrintable(dialogs->boxText(0)));
    QVERIFY(log.debugLines().contains(QStringLiteral("Faild to  open the database")));
    QCOMPARE(readAll(archivePath()), oldArchive);
    QVERIFY(!QFileInfo::exists(folder()));
}

void TestLifecycle::databaseDoesNotOpenAtBringUp()
{
    // A file where the working folder belongs: neither the folder nor its
    // database can be made.
    QVERIFY(writeFile(folder(), "not a folder"));
    setMemorySettings({"kept", "kept", "kept", "kept"});
    QScopedPointer<Login> w(new Login);
    TestSupport::LogCapture log;
    w->show();

    QCOMPARE(statusText(*w), QStringLiteral("Faild to  open the database"));
    // The two logged lines differ in spelling, and both are compared exactly.
    QCOMPARE(log.debugLines(), (QStringList{"Faild to  open the database", "Failed to open the database"}));
    QCOMPARE(memorySettings(), (QStringList{"kept", "kept", "kept", "kept"}));
    QCOMPARE(table(*w)->rowCount(), 0);
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    // Bring-up shows no box here; the first box only comes from the close.
    QCOMPARE(dialogs->boxCount(), 0);

    w->close();
    w.reset();
    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(!dialogs->boxText(0).isEmpty(), "the box gives no reason");
    // The close neither replaces the file in the way nor touches the archive.
    QCOMPARE(readAll(folder()), QByteArray("not a folder"));
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
}

void TestLifecycle::unusableTablesAtBringUp_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("problem");
    // Each row comes from the support library's list of broken schemas: its statements and the
    // text its error must contain.
    for (const TestSupport::UnusableSchema &schema : TestSupport::unusableSchemas())
        QTest::newRow(schema.name) << schema.statements << schema.problem;
}

// Tables that would list without end, or take and list nothing without a
// word, make a database that does not open: the start says what is wrong,
// nothing the user does waits on them, and the close replaces nothing.
void TestLifecycle::unusableTablesAtBringUp()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, problem);
    // An archive that differs from the template, so the final comparison shows the close left it
    // alone.
    const QByteArray archive = catalogueArchive(1);
    TestSupport::installTemplateCatalogue();
    QVERIFY(writeFile(archivePath(), archive));
    QVERIFY(TestSupport::execAll(changes));
    // Checks that an endless view really yields rows; the LIMIT of 100000 keeps this check from
    // running forever.
    for (const QString &view : {QStringLiteral("WatchFace"), QStringLiteral("Nastroyki")}) {
        if (changes.contains(TestSupport::endlessView(view)))
            QCOMPARE(TestSupport::rows("SELECT count(*) FROM (SELECT * FROM " + view + " LIMIT 100000)"),
                     (QList<QStringList>{{"100000"}}));
    }
    // Saved so the end of the test can show that nothing wrote to the database.
    const QByteArray database = readAll(TestSupport::databasePath());
    const QStringList kept{"kept", "kept", "kept", "kept"};
    setMemorySettings(kept);

    QScopedPointer<Login> w(new Login);
    TestSupport::LogCapture log;
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Faild to  open the database"));
    QCOMPARE(log.debugLines(), (QStringList{"Faild to  open the database", "Failed to open the database"}));
    QCOMPARE(memorySettings(), kept);
    // Unlike a database that cannot be opened at all, here bring-up shows a box naming the problem
    // and the database path.
    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs->boxText(0).contains(problem), qPrintable(dialogs->boxText(0)));
    QVERIFY2(dialogs->boxText(0).contains(TestSupport::databasePath()), qPrintable(dialogs->boxText(0)));
    // connOpen reports failure, and connClose must then return without trouble.
    QVERIFY(!w->connOpen());
    w->connClose();

    // Each select slot reports the same problem in one more box, so the count goes from 1 to 3.
    QVERIFY(QMetaObject::invokeMethod(w.data(), "WatchFaceSelect"));
    QVERIFY(QMetaObject::invokeMethod(w.data(), "WatchAppSelect"));
    QCOMPARE(dialogs->boxCount(), 3);
    for (int box : {1, 2}) {
        QCOMPARE(dialogs->boxTitle(box), QStringLiteral("error::"));
        QVERIFY2(dialogs->boxText(box).contains(problem), qPrintable(dialogs->boxText(box)));
    }
    // Typing a search text must return at once and list nothing.
    w->findChild<QLineEdit *>()->setText(QStringLiteral("Face"));
    QCOMPARE(table(*w)->rowCount(), 0);
    // Starting at 7 proves that the statistics action reset the counters to 0 rather than leaving
    // them alone.
    Login::WatchFaces = Login::WatchAPPS = 7;
    trigger(*w, "actionShow_statisics");
    QCOMPARE((QList<int>{Login::WatchFaces, Login::WatchAPPS, Login::Connect}), (QList<int>{0, 0, 0}));
    QTemporaryDir sources;
    const QString package = sources.filePath(QStringLiteral("face.pbw"));
    QVERIFY(writeFile(package, "package"));
    // Add with a queued file name must neither show a box nor copy the package into the catalogue.
    dialogs->queueFileName(package);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(dialogs->boxCount(), 3);
    QVERIFY(!QFileInfo::exists(folder() + QLatin1String("/Watchfaces/face.pbw")));

    w->close();
    w.reset();
    QCOMPARE(dialogs->boxCount(), 4);
    QCOMPARE(dialogs->boxTitle(3), QStringLiteral("error::"));
    // The close's box says what the database said, as the start's box did.
    QVERIFY2(dialogs->boxText(3).contains(problem), qPrintable(dialogs->boxText(3)));
    // The close's box text appears inside the start's box, so both carry the same database
    // message.
    QVERIFY2(dialogs->boxText(0).contains(dialogs->boxText(3)), qPrintable(dialogs->boxText(3)));
    QCOMPARE(readAll(archivePath()), archive);
    QCOMPARE(readAll(TestSupport::databasePath()), database);
    QDir(folder()).removeRecursively();
}

void TestLifecycle::killedRunKeepsItsChanges()
{
    // A run that ends properly, so the archive holds an older state.
    {
        Login first;
        first.show();
        // The record is added while the first window is open, so its close packs it into the
        // archive.
        QVERIFY(addRecord(QStringLiteral("Before")));
        first.close();
    }
    QVERIFY(!QFileInfo::exists(folder()));
    const QByteArray packed = readAll(archivePath());

    QProcess child;
    // The child process runs a window that adds a record named Killed and prints "up" once it has
    // done so.
    QVERIFY(startChild(&child, {QStringLiteral("Killed")}));
    QByteArray output;
    // Reads until "up" arrives or 30 seconds pass with no output.
    while (!output.contains("up\n") && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    QVERIFY2(output.contains("up\n"), output.constData());
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    // CrashExit confirms that the kill ended the child, so no shutdown ran and the archive kept
    // the older state.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readAll(archivePath()), packed);
    // The killed run could not release its lock; it must not block this start.
    QVERIFY(QFileInfo::exists(docs() + QLatin1String("/.Loomcase.lock")));

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    // The working folder left by the killed run is kept, so its record and files are present
    // without any unpacking.
    QStringList expected = recordNames(TestSupport::templateDatabase()) << QStringLiteral("Before") << QStringLiteral("Killed");
    QCOMPARE(recordNames(TestSupport::databasePath()), expected);
    QCOMPARE(readAll(folder() + QLatin1String("/Images/Killed.png")), QByteArray("picture of Killed"));
    QCOMPARE(readAll(folder() + QLatin1String("/Watchfaces/Killed.pbw")), QByteArray("package of Killed"));

    // Quit then packs the killed run's changes into the archive.
    QCOMPARE(runInEventLoop([&] { trigger(*w, "actionQuit_tLoom"); }), 0);
    w.reset();
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), expected);
    QCOMPARE(readAll(unpacked.path() + QLatin1String("/Images/Killed.png")), QByteArray("picture of Killed"));
}

void TestLifecycle::newStartsAFreshCatalogue_data()
{
    QTest::addColumn<QString>("beforeNew");
    QTest::newRow("archive in place") << QString();
    QTest::newRow("archive removed by hand") << QStringLiteral("archive");
    // Documents is removed after bring-up, so New has to create it again before writing the
    // archive.
    QTest::newRow("Documents removed") << QStringLiteral("documents");
    // The template's database is to be extracted where the link stands.
    QTest::newRow("database a link that leads nowhere") << QStringLiteral("dangling database");
    // Each would make the next start or close take the template for an
    // archive that did not come back.
    QTest::newRow("marker of an unpacking left") << QStringLiteral("unpacking marker");
    QTest::newRow("marker of an archive not kept left") << QStringLiteral("unkept marker");
    // Files, a pipe, links and locked folders placed in the working folder must all be gone after
    // New.
    QTest::newRow("files placed by hand") << QStringLiteral("by hand");
    // New writes the template through the link, as a close writes through it.
    QTest::newRow("archive a link to the user's file") << QStringLiteral("linked archive");
}

void TestLifecycle::newStartsAFreshCatalogue()
{
    QFETCH(QString, beforeNew);
    TestSupport::installTemplateCatalogue();
    // Distinct bytes make it clear whether New replaced the archive or kept a copy of it.
    QVERIFY(writeFile(archivePath(), "an older library archive"));
    QVERIFY(writeFile(folder() + QLatin1String("/Images/Gone.png"), "picture"));
    QVERIFY(writeFile(folder() + QLatin1String("/Watchfaces/Gone.pbw"), "package"));
    QVERIFY(addRecord(QStringLiteral("Gone")));
    // A folder outside Documents; links into it test that New removes the links and leaves their
    // targets alone.
    const QString outside = TestSupport::home() + QLatin1String("/outside");
    const QString sentinel = outside + QLatin1String("/sentinel.txt");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(sentinel, "keep me"));
    const QString linkedArchive = outside + QLatin1String("/synced.lcv");
    if (beforeNew == QLatin1String("linked archive")) {
        // The archive becomes a link to a file outside Documents.
        QVERIFY(QFile::rename(archivePath(), linkedArchive));
        QVERIFY(QFile::link(linkedArchive, archivePath()));
    }
    QScopedPointer<Login> w(new Login);
    w->show();
    if (beforeNew == QLatin1String("archive")) {
        QVERIFY(QFile::remove(archivePath()));
    } else if (beforeNew == QLatin1String("documents")) {
        QVERIFY(QDir(docs()).removeRecursively());
    } else if (beforeNew == QLatin1String("dangling database")) {
        QVERIFY(QFile::remove(TestSupport::databasePath()));
        QVERIFY(QFile::link(outside + QLatin1String("/gone.db"), TestSupport::databasePath()));
    } else if (beforeNew == QLatin1String("unpacking marker")) {
        QVERIFY(writeFile(marker(), QByteArray()));
    } else if (beforeNew == QLatin1String("unkept marker")) {
        QVERIFY(writeFile(folder() + QLatin1String("/.archive-not-kept"), QByteArray()));
    } else if (beforeNew == QLatin1String("by hand")) {
        for (const char *name : {"notes.txt", ".hidden", "Images/sub/x.png", "Watchfaces/a/b/y.pbw", "Extra/z.txt",
                                 "Extra/closed/w.txt"}) {
            const QString path = folder() + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeFile(path, "placed by hand"));
        }
        // A named pipe with a picture's name, which a plain read would block on.
        QCOMPARE(::mkfifo(QFile::encodeName(folder() + QLatin1String("/Images/pipe.png")).constData(), 0644), 0);
        QVERIFY(QFile::link(sentinel, folder() + QLatin1String("/Watchfaces/linked.pbw")));
        QVERIFY(QFile::link(outside, folder() + QLatin1String("/Images/outside")));
        // Closed to its owner, and read-only as a copied CD's folder is.
        QVERIFY(QFile::setPermissions(folder() + QLatin1String("/Extra/closed"), {}));
        QVERIFY(QFile::setPermissions(folder() + QLatin1String("/Extra"), QFile::ReadOwner | QFile::ExeOwner));
    }

    {
        // Root would remove from the read-only folder regardless.
        QScopedPointer<LoweredCapabilities> lowered(beforeNew == QLatin1String("by hand") ? new LoweredCapabilities : nullptr);
        trigger(*w, "actionNew");
    }

    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    // The rewritten archive must stay writable by its owner, like the one bring-up copies.
    QVERIFY(QFile::permissions(archivePath()) & QFileDevice::WriteOwner);
    const bool linked = beforeNew == QLatin1String("linked archive");
    QCOMPARE(QFileInfo(archivePath()).isSymLink(), linked);
    if (linked)
        QCOMPARE(readAll(linkedArchive), templateArchiveBytes());
    // Exactly the template's catalogue, whatever was there before.
    QStringList left;
    // Walks every entry below the folder, hidden and system entries included, recording paths
    // relative to it.
    QDirIterator below(folder(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        left << below.next().mid(folder().size() + 1);
    left.sort();
    QCOMPARE(left, (QStringList{"Images", "Loomcase.db", "Watchfaces"}));
    QVERIFY(QFileInfo(folder() + QLatin1String("/Images")).isDir());
    QVERIFY(QFileInfo(folder() + QLatin1String("/Watchfaces")).isDir());
    // The database that replaces the dangling link must be an ordinary file.
    QVERIFY(!QFileInfo(TestSupport::databasePath()).isSymLink());
    QCOMPARE(recordNames(TestSupport::databasePath()), recordNames(TestSupport::templateDatabase()));
    QCOMPARE(readAll(sentinel), QByteArray("keep me"));
    // The table lists the template's watchfaces, the query's last row first.
    QCOMPARE(table(*w)->rowCount(), 34);
    // The 34 rows run from Face34 in row 0 down to Face1 in row 33.
    QCOMPARE(table(*w)->item(0, 0)->text(), QStringLiteral("Face34"));
    QCOMPARE(table(*w)->item(33, 0)->text(), QStringLiteral("Face1"));

    // The close packs the new catalogue and keeps no copy of it. A marker
    // left said the older archive was not kept yet: New kept that one.
    w->close();
    w.reset();
    QCOMPARE(dialogs->boxCount(), 0);
    QVERIFY(!QFileInfo::exists(folder()));
    // With the marker case, the kept archive is the one holding the older bytes; in every other
    // case nothing is kept.
    QCOMPARE(keptArchives(), beforeNew == QLatin1String("unkept marker")
                                 ? filesHolding("an older library archive") : QStringList());
    QCOMPARE(keptArchives().size(), beforeNew == QLatin1String("unkept marker") ? 1 : 0);
    QCOMPARE(archiveNames(archivePath()), (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
    QCOMPARE(readAll(sentinel), QByteArray("keep me"));
    // The close also writes through the link and does not replace it with an ordinary file.
    QCOMPARE(QFileInfo(archivePath()).isSymLink(), linked);
    if (linked)
        QCOMPARE(archiveNames(linkedArchive), (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
}

void TestLifecycle::shutdownAfterNewStoresMemorySettings()
{
    TestSupport::installTemplateCatalogue();
    QScopedPointer<Login> w(new Login);
    w->show();
    const QStringList edited{"172.16.0.9", "/usr/local/bin/pebble", "Watch B", "1"};
    setMemorySettings(edited);
    // New resets the database rows to the template's values but leaves the static settings as
    // edited.
    trigger(*w, "actionNew");
    QCOMPARE(memorySettings(), edited);
    QCOMPARE(installRows(TestSupport::databasePath()), installRows(TestSupport::templateDatabase()));
    w->close();
    w.reset();

    QCOMPARE(dialogs->boxCount(), 0);
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    // The close stores the static settings into the new catalogue, so the edits survive New.
    QCOMPARE(installRows(unpacked.path() + QLatin1String("/Loomcase.db")), edited);
}

void TestLifecycle::preferencesOkMakesMissingRows_data()
{
    QTest::addColumn<QString>("absentRows");
    QTest::addColumn<QString>("refusal"); // what the settings table answers every change with, if anything
    QTest::newRow("rows 2, 3, 7 and 8 absent") << "2, 3, 7, 8" << QString();
    QTest::newRow("row 8 absent") << "8" << QString();
    // Here the settings table refuses every change, so no rows can be made.
    QTest::newRow("rows cannot be made") << "2, 3, 7, 8" << "no rows";
}

// A received catalogue can lack the settings rows; OK makes them, so the
// settings are there after a restart, or says that they could not be stored.
void TestLifecycle::preferencesOkMakesMissingRows()
{
    QFETCH(QString, absentRows);
    QFETCH(QString, refusal);
    TestSupport::installTemplateCatalogue();
    // The rowid list is put into the statement as given, for example "2, 3, 7, 8".
    QVERIFY(TestSupport::exec("DELETE FROM Nastroyki WHERE rowid IN (" + absentRows + ")"));
    if (!refusal.isEmpty())
        QVERIFY(TestSupport::refuseChanges(QStringLiteral("Nastroyki"), refusal));
    QScopedPointer<Login> w(new Login);
    w->show();
    Lifecycle::trigger(*w, "actionPreferences");
    auto *prefs = w->findChild<Preferences1 *>();
    QVERIFY(prefs->isVisible());
    const QStringList confirmed{"10.5.5.5", "/opt/sdk/pebble", "Pebble 5E5E", "1"};
    prefs->findChild<QLineEdit *>(QStringLiteral("IPAddresField"))->setText(confirmed.at(0));
    prefs->findChild<QLineEdit *>(QStringLiteral("PathtoSDKField"))->setText(confirmed.at(1));
    prefs->findChild<QLineEdit *>(QStringLiteral("PebbleMacField"))->setText(confirmed.at(2));
    // Index 1 selects the entry that stores "1", matching the last confirmed value.
    prefs->findChild<QComboBox *>(QStringLiteral("ConnectionComboBox"))->setCurrentIndex(1);
    prefs->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    const bool stored = refusal.isEmpty();
    // A refusal brings one box at OK and a second at the close; success brings none.
    QCOMPARE(dialogs->boxCount(), stored ? 0 : 1);
    w->close();
    w.reset();
    QCOMPARE(dialogs->boxCount(), stored ? 0 : 2);
    for (int box = 0; box < dialogs->boxCount(); ++box)
        QCOMPARE(dialogs->boxTitle(box), QStringLiteral("error::"));
    if (!stored) {
        // OK says what failed; the close's box shows the database's text
        // alone, the same reason.
        QVERIFY(!dialogs->boxText(1).isEmpty());
        QVERIFY2(!dialogs->boxText(1).contains(QLatin1String("could not be stored")), qPrintable(dialogs->boxText(1)));
        // OK's box adds its prefix to the same database text that the close's box shows alone.
        QCOMPARE(dialogs->boxText(0), QStringLiteral("The install settings could not be stored: ") + dialogs->boxText(1));
    }
    QVERIFY(!QFileInfo::exists(folder()));

    setMemorySettings({});
    Login next;
    next.show();
    QCOMPARE(statusText(next), QStringLiteral("Connected..."));
    // When nothing could be stored, the next start reads four empty settings.
    QCOMPARE(memorySettings(), stored ? confirmed : (QStringList{"", "", "", ""}));
    if (stored) {
        QList<QStringList> rows;
        // Each row that was made carries its rowid in G1, a fixed character followed by the rowid
        // in P1, and the confirmed value in N1; for example rowid 7 gets N1 "Pebble 5E5E".
        for (int i = 0; i < 4; ++i) {
            const QString number = QString::number((QList<int>{2, 3, 7, 8}).at(i));
            rows << QStringList{number, number, QString(QChar(0x043F)) + number, confirmed.at(i)};
        }
        QCOMPARE(dbRows(TestSupport::databasePath(),
                        QStringLiteral("SELECT rowid, G1, P1, N1 FROM Nastroyki WHERE rowid IN (2, 3, 7, 8) "
                                       "ORDER BY rowid")),
                 rows);
        // A count back at 15 shows that the four rows were made and no extra ones were added.
        QCOMPARE(dbRows(TestSupport::databasePath(), QStringLiteral("SELECT count(*) FROM Nastroyki")),
                 (QList<QStringList>{{"15"}}));
    }
    next.close();
}

void TestLifecycle::saveWritesADatedBackup()
{
    TestSupport::installTemplateCatalogue();
    QScopedPointer<Login> w(new Login);
    w->show();
    // The backup name has only one-second resolution, so the lower bound is moved back a second;
    // otherwise a backup named at second 00 could count as earlier than a call that started at
    // 00.4.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    trigger(*w, "actionSave");
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(dialogs->boxCount(), 0);
    // Save writes a dated copy and leaves both the main archive and the working database in place.
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    QVERIFY(QFileInfo::exists(TestSupport::databasePath()));
    // Matches a name made of a yyyy-MM-dd-hh-mm-ss stamp followed by "-Loomcase.lcv" and captures
    // the stamp.
    const QRegularExpression pattern(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)-Loomcase\\.lcv$"));
    QStringList backups;
    for (const QString &name : QDir(docs()).entryList(QDir::Files | QDir::Hidden)) {
        if (pattern.match(name).hasMatch())
            backups << name;
    }
    // Exactly one backup must exist, so a second file stamped by the same Save would fail the
    // test.
    QCOMPARE(backups.size(), 1);
    const QDateTime when = QDateTime::fromString(pattern.match(backups.first()).captured(1),
                                                 QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QVERIFY(when.isValid());
    QVERIFY(when >= before && when <= after);
    QCOMPARE(archiveNames(docs() + QLatin1Char('/') + backups.first()),
             (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
    // Removing the folder leaves the window's destruction nothing to pack.
    QDir(folder()).removeRecursively();
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
