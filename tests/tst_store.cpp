// The catalogue store: the connection, the settings rows, the kind, and the
// template catalogue the build makes.
#include "catalogue.h"
#include "login.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QtEndian>
#include <QtTest>

#include <private/qzipreader_p.h>

// One Login is shared by every case and supplies connOpen and connClose over the default
// connection. init reinstalls the template catalogue before each case, so damage done by one case
// never reaches the next.
class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noDatabase_data();
    void noDatabase();
    void brokenDatabase_data();
    void brokenDatabase();
    void openTwiceCloseOnce();
    void closedConnectionLeavesTarget();

    void kindSelectsTable_data();
    void kindSelectsTable();
    void storedKindRow_data();
    void storedKindRow();
    void writingAbsentKindRowCreatesNothing();

    void installSettingsRoundTrip_data();
    void installSettingsRoundTrip();
    void installSettingsNotStored_data();
    void installSettingsNotStored();

    void usableSchema_data();
    void usableSchema();
    void unusableSchema_data();
    void unusableSchema();

    void templateSchema_data();
    void templateSchema();
    void templateSettingsRows();
    void templateRecords_data();
    void templateRecords();
    void templateArchive();

    void nameStaysInFolder_data();
    void nameStaysInFolder();

private:
    // connOpen fails with its log line, and nothing reaches the tables: a
    // read leaves its target as it was.
    void openingFails();

    // Made in initTestCase and destroyed in cleanupTestCase; each case opens and closes through
    // it.
    QScopedPointer<Login> window;
};

// Needs connOpen to fail and log exactly one debug line. A read through the pointer form must then
// keep its target. connClose runs even after the failed open, so that cleanup finds no
// registration it made.
void TestStore::openingFails()
{
    TestSupport::LogCapture log;
    QVERIFY(!window->connOpen());
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Faild to  open the database")});
    QString target = QStringLiteral("kept");
    Catalogue::readSetting(Catalogue::KindRow, &target);
    QCOMPARE(target, QStringLiteral("kept"));
    window->connClose();
}

void TestStore::initTestCase()
{
    window.reset(new Login);
}

void TestStore::init()
{
    TestSupport::installTemplateCatalogue();
}

void TestStore::cleanup()
{
    // Every action leaves no connection behind; a failed case may have.
    const bool leftOpen = QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection));
    if (leftOpen)
        window->connClose();
    // Passes when nothing was left open; a leftover connection is tolerated only when the case has
    // already failed.
    QVERIFY(!leftOpen || QTest::currentTestFailed());
}

void TestStore::cleanupTestCase()
{
    window.reset();
}

// Opening never makes a database: an empty one would later be packed over
// the archive that still holds the catalogue.
void TestStore::noDatabase_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::newRow("no working folder") << false;
    QTest::newRow("working folder without database") << true;
}

// With withFolder, only the database file is removed from an installed folder; without it, the
// whole documents folder is cleared.
void TestStore::noDatabase()
{
    QFETCH(bool, withFolder);
    if (withFolder)
        QVERIFY(QFile::remove(TestSupport::databasePath()));
    else
        TestSupport::clearDocuments();
    // The listing includes hidden entries, so a journal or any other file that the failed open
    // might create would show in the comparison.
    const QStringList before =
        QDir(TestSupport::documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    openingFails();
    QCOMPARE(QDir(TestSupport::documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The path is also checked on its own, because the listing covers only the top level of
    // documents.
    QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
}

// A working folder whose database cannot serve the catalogue still opens;
// then every read comes back empty and every write fails with the error text.
void TestStore::brokenDatabase_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("file that is not SQLite") << "garbage" << "file is not a database";
    QTest::newRow("settings table missing") << "drop" << "no such table";
}

void TestStore::brokenDatabase()
{
    QFETCH(QString, damage);
    QFETCH(QString, errorPart);
    // Both kinds of damage are expected to let connOpen succeed; only the statements that follow
    // meet the broken file or the missing table.
    if (damage == QLatin1String("garbage")) {
        QFile file(TestSupport::databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 4096 'x' bytes replace the whole file, so nothing of an SQLite header is left.
        file.write(QByteArray(4096, 'x'));
    } else {
        QVERIFY(TestSupport::exec(QStringLiteral("DROP TABLE Nastroyki")));
    }

    TestSupport::LogCapture log;
    QVERIFY(window->connOpen());
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Connected...")});
    // The returned form gives an empty string when the read fails, while the pointer form below
    // leaves its target alone.
    QCOMPARE(Catalogue::readSetting(Catalogue::KindRow), QString());
    QString target = QStringLiteral("kept");
    Catalogue::readSetting(Catalogue::SdkPathRow, &target);
    QCOMPARE(target, QStringLiteral("kept"));
    QString error;
    QVERIFY(!Catalogue::writeInstallSettings(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                             QStringLiteral("d"), &error));
    // The write must fail and hand back the database's own error text, which is matched by the
    // part given for the row.
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    window->connClose();

    // Closing must leave the damaged file in place, neither removed nor replaced.
    QVERIFY(QFileInfo::exists(TestSupport::databasePath()));
}

void TestStore::openTwiceCloseOnce()
{
    TestSupport::LogCapture log;
    // A second connOpen without a close in between replaces the registration, and the single
    // connClose below still leaves none.
    QVERIFY(window->connOpen());
    QVERIFY(window->connOpen());
    QCOMPARE(Catalogue::readSetting(Catalogue::KindRow), QStringLiteral("1"));
    window->connClose();
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    // One "Connected..." line is logged for each open.
    QCOMPARE(log.debugLines(), QStringList() << QStringLiteral("Connected...") << QStringLiteral("Connected..."));
    // Replacing the registration is quiet: no warning about a connection in use.
    QCOMPARE(log.allLines(), log.debugLines());
}

void TestStore::closedConnectionLeavesTarget()
{
    QVERIFY(window->connOpen());
    // The read below runs after the close, against no open connection.
    window->connClose();
    QString target = QStringLiteral("previous");
    Catalogue::readSetting(Catalogue::PhoneIpRow, &target);
    QCOMPARE(target, QStringLiteral("previous"));
    // Without a connection, the returned form is empty and the pointer form keeps "previous".
    QCOMPARE(Catalogue::readSetting(Catalogue::PhoneIpRow), QString());
}

void TestStore::kindSelectsTable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    // recordTable matches the text exactly: only "1" and "2" name a table.
    QTest::newRow("1") << "1" << "WatchFace";
    QTest::newRow("2") << "2" << "WatchApp";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("null") << QString() << "";
    // No trimming or number parsing is accepted, so " 1", "01", "1 ", "2\n" and a full-width digit
    // all give an empty name.
    QTest::newRow("leading blank") << " 1" << "";
    QTest::newRow("leading zero") << "01" << "";
    QTest::newRow("trailing blank") << "1 " << "";
    QTest::newRow("trailing newline") << "2\n" << "";
    QTest::newRow("3") << "3" << "";
    QTest::newRow("fullwidth digit") << QString(QChar(0xFF11)) << "";
    QTest::newRow("table name") << "WatchFace" << "";
}

void TestStore::kindSelectsTable()
{
    QFETCH(QString, kind);
    QFETCH(QString, table);
    QCOMPARE(Catalogue::recordTable(kind), table);
}

// What settings row 1 holds comes back as stored, and only "1" or "2" names a table.
void TestStore::storedKindRow_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("table");
    QTest::newRow("1") << true << "1" << "WatchFace";
    QTest::newRow("2") << true << "2" << "WatchApp";
    QTest::newRow("row absent") << false << "" << "";
    QTest::newRow(" 1") << true << " 1" << "";
    QTest::newRow("01") << true << "01" << "";
    QTest::newRow("1 ") << true << "1 " << "";
    QTest::newRow("empty") << true << "" << "";
}

void TestStore::storedKindRow()
{
    QFETCH(bool, present);
    QFETCH(QString, stored);
    QFETCH(QString, table);
    // When present, row 1 is given the stored text; otherwise the row is deleted, which is how an
    // absent kind row is modelled.
    if (present)
        QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = 1"), {stored}));
    else
        QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM Nastroyki WHERE rowid = 1")));
    QVERIFY(window->connOpen());
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    window->connClose();
    // The kind comes back as stored, blanks included, and an absent row reads as an empty string.
    QCOMPARE(kind, stored);
    QCOMPARE(Catalogue::recordTable(kind), table);
}

void TestStore::writingAbsentKindRowCreatesNothing()
{
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM Nastroyki WHERE rowid = 1")));
    TestSupport::ScriptedDialogs dialogs;
    // The slot is invoked by name, so it has to stay invokable through the meta-object.
    QVERIFY(QMetaObject::invokeMethod(window.data(), "WatchAppSelect"));
    // With row 1 gone, selecting watch apps shows no box.
    QCOMPARE(dialogs.boxCount(), 0);
    QVERIFY(TestSupport::rows(QStringLiteral("select N1 from Nastroyki WHERE rowid=1")).isEmpty());
    // The template has 15 settings rows; after the delete there are 14, so the action must not
    // have inserted a new row 1.
    QCOMPARE(TestSupport::rows(QStringLiteral("select count(*) from Nastroyki")).value(0).value(0),
             QStringLiteral("14"));
}

void TestStore::installSettingsRoundTrip_data()
{
    // The four values go, in order, to the phone IP, SDK path, watch name and method rows, which
    // are numbered 2, 3, 7 and 8 in the rows array below.
    QTest::addColumn<QStringList>("values"); // rows 2, 3, 7, 8
    QTest::addColumn<QString>("absentRows");
    QTest::newRow("plain") << QStringList{"10.0.0.7", "/opt/pebble/bin/pebble", "Pebble 1A2B", "1"} << "";
    // Quotes, semicolons and backslashes must come back verbatim, and the table must still be
    // there afterwards.
    QTest::newRow("quote and semicolon")
        << QStringList{"1'; DROP TABLE Nastroyki; --", "C:\\it's;here", "a\"b", "0'"} << "";
    QTest::newRow("empty texts") << QStringList{"", "", "", ""} << "";
    // Null texts must still be stored with typeof text, as the check further down requires, and
    // never as NULL.
    QTest::newRow("null texts") << QStringList{QString(), QString(), QString(), QString()} << "";
    QTest::newRow("non-ASCII and percent") << QStringList{"Пебл", "/home/ü/%s", "时间", "%_"} << "";
    // A received catalogue may lack them; they are made as the template has them.
    QTest::newRow("rows 2, 3, 7 and 8 absent") << QStringList{"10.0.0.8", "/sdk", "watch", "1"} << "2, 3, 7, 8";
    QTest::newRow("row 7 absent") << QStringList{"10.0.0.9", "/sdk", "", "0"} << "7";
    QTest::newRow("absent rows, empty texts") << QStringList{"", "", "", ""} << "2, 3, 7, 8";
}

void TestStore::installSettingsRoundTrip()
{
    QFETCH(QStringList, values);
    QFETCH(QString, absentRows);
    if (!absentRows.isEmpty())
        QVERIFY(TestSupport::exec("DELETE FROM Nastroyki WHERE rowid IN (" + absentRows + ")"));
    QVERIFY(window->connOpen());
    // The preset text shows that a successful write leaves the error argument alone.
    QString error = QStringLiteral("untouched");
    QVERIFY(Catalogue::writeInstallSettings(values.at(0), values.at(1), values.at(2), values.at(3), &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    const int rows[] = {Catalogue::PhoneIpRow, Catalogue::SdkPathRow, Catalogue::WatchNameRow, Catalogue::MethodRow};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Catalogue::readSetting(rows[i]), values.at(i));
    window->connClose();

    // Stored as texts (an empty one included, never NULL), in rows shaped as
    // the template's; nothing else changed.
    const QList<QStringList> stored = TestSupport::rows(QStringLiteral(
        "select rowid, N1, typeof(N1), G1, typeof(G1), P1 from Nastroyki order by rowid"));
    // Deleted rows are made again, which brings the count back to the template's 15.
    QCOMPARE(stored.size(), 15);
    for (const QStringList &row : stored) {
        const int rowid = row.at(0).toInt();
        // Maps a rowid to its index in values; for example rowid 7 gives 2, the watch name. Every
        // other row gives -1 and must keep the template's N1: "1" in row 1 and "0" everywhere
        // else.
        const int at = rowid == 2 ? 0 : rowid == 3 ? 1 : rowid == 7 ? 2 : rowid == 8 ? 3 : -1;
        QCOMPARE(row.at(1), at >= 0 ? values.at(at) : rowid == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(row.at(2), QStringLiteral("text"));
        // G1 must be the rowid as text and P1 a fixed character followed by the rowid, for rows
        // that were remade as for all others.
        QCOMPARE(row.mid(3), (QStringList{row.at(0), "text", QString(QChar(0x043F)) + row.at(0)}));
    }
}

// Nothing is half stored: the box can say the settings were not stored,
// and the rows are as they were.
void TestStore::installSettingsNotStored_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("errorPart");
    // Deleting rows 7 and 8 means the write has to create them, and the damage then hits that
    // creation.
    const QString absent = QStringLiteral("DELETE FROM Nastroyki WHERE rowid IN (7, 8)");
    const QString settings = QStringLiteral("Nastroyki");
    // The CHECK refuses any row whose G1 is '7' or '8', so making rows 7 and 8 fails with the
    // constraint's name in the error.
    QTest::newRow("making a row refused")
        << (QStringList{absent}
            << TestSupport::redefinedTable(settings, "CONSTRAINT \"no new settings rows\" CHECK (G1 NOT IN ('7', '8'))"))
        << "no new settings rows";
    // A conflict clause in the table drops a change without an error.
    QTest::newRow("making a row dropped without a word")
        << (QStringList{absent} << TestSupport::redefinedTable(settings, "UNIQUE (G1) ON CONFLICT IGNORE")
                                << "UPDATE Nastroyki SET G1 = '7' WHERE rowid = 15")
        << "did not take the values";
    // Every N1 becomes 'v' followed by its rowid, and row 20 holds 'b'. Writing "b" into row 3
    // then collides with row 20 and is silently dropped.
    QTest::newRow("update dropped without a word")
        << (QStringList{"UPDATE Nastroyki SET N1 = 'v' || rowid"}
            << TestSupport::redefinedTable(settings, "UNIQUE (N1) ON CONFLICT IGNORE")
            << "INSERT INTO Nastroyki (rowid, N1) VALUES (20, 'b')")
        << "did not take the values";
    // Without G1 and P1, a remade row cannot get the template's shape, and the error must name G1.
    QTest::newRow("settings table without G1 and P1")
        << QStringList{absent, "ALTER TABLE Nastroyki DROP COLUMN G1", "ALTER TABLE Nastroyki DROP COLUMN P1"}
        << "G1";
}

void TestStore::installSettingsNotStored()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, errorPart);
    QVERIFY(TestSupport::execAll(damage));
    const QString all = QStringLiteral("select rowid, * from Nastroyki order by rowid");
    // Every column is captured with its rowid, so any part of the write that did get stored shows
    // up in the comparison.
    const auto before = TestSupport::rows(all);
    QVERIFY(window->connOpen());
    QString error;
    QVERIFY(!Catalogue::writeInstallSettings(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                             QStringLiteral("d"), &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    window->connClose();
    QCOMPARE(TestSupport::rows(all), before);
}

// Case as SQLite ignores it, and columns the program never names, leave a
// catalogue usable; so does an absent table, whose statements fail with the
// database's own error.
void TestStore::usableSchema_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("template") << QStringList() << QStringList();
    // SQLite matches table and column names without regard to case, so a lower-case table with
    // mixed-case columns still counts as usable.
    QTest::newRow("names in other case")
        << QStringList{"DROP TABLE WatchApp", "CREATE TABLE watchapp (NAME, o2, O3, o4, O5, o6, O7, myid)"}
        << QStringList();
    // The check accepts a user column literally named _rowid_, unlike the column named rowid that
    // unusableSchema_data rejects.
    QTest::newRow("O1 and more columns")
        << QStringList{"ALTER TABLE WatchFace DROP COLUMN O1", "ALTER TABLE WatchFace ADD COLUMN Extra",
                       "ALTER TABLE WatchFace ADD COLUMN _rowid_"}
        << QStringList();
    // An absent record table is reported in found, not as a problem, and the check still passes.
    QTest::newRow("a record table absent") << QStringList{"DROP TABLE WatchFace"} << QStringList{"WatchFace"};
    // What a table in the place of a table-valued pragma lists is never
    // what the check reads: empty, as on an SQLite without the pragma, or
    // claiming what the schema does not hold.
    QTest::newRow("empty table list, as before SQLite 3.37")
        << QStringList{"CREATE TABLE pragma_table_list (schema, name, type, ncol, wr, strict)"} << QStringList();
    QTest::newRow("tables named like the pragmas, lying")
        << QStringList{"CREATE TABLE pragma_table_list (schema, name, type, ncol, wr, strict)",
                       "INSERT INTO pragma_table_list VALUES ('main', 'WatchFace', 'view', 9, 1, 0)",
                       "CREATE TABLE pragma_table_xinfo (cid, name, type, \"notnull\", dflt_value, pk, hidden)",
                       "INSERT INTO pragma_table_xinfo VALUES (0, 'rowid', '', 0, NULL, 0, 2)",
                       "CREATE TABLE pragma_table_info (cid, name, type, \"notnull\", dflt_value, pk)"}
        << QStringList();
    QTest::newRow("trigger on a table of its own")
        << QStringList{"CREATE TABLE Log (x)", TestSupport::endlessTrigger("Log", "INSERT")} << QStringList();
    // The changes are empty here; the case body itself overwrites the file when missing lists
    // three tables.
    QTest::newRow("not an SQLite file") << QStringList() << QStringList{"WatchFace", "WatchApp", "Nastroyki"};
}

void TestStore::usableSchema()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, missing);
    QVERIFY(TestSupport::execAll(changes));
    // Only the not-SQLite row lists three missing tables, so this size picks out that row.
    if (missing.size() == 3) {
        QFile file(TestSupport::databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The write size is checked, so a short write cannot pass as a damaged file.
        QCOMPARE(file.write(QByteArray(4096, 'x')), qint64(4096));
    }
    TestSupport::LogCapture log;
    QVERIFY(window->connOpen());
    QString problem = QStringLiteral("untouched");
    QStringList found = {QStringLiteral("untouched")};
    // The false argument takes the connection connOpen made without opening it again. problem and
    // found are preset so the case proves both get written.
    QVERIFY(Catalogue::checkSchema(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
                                   &problem, &found));
    window->connClose();
    QCOMPARE(problem, QString());
    QCOMPARE(found, missing);
    // The check logs nothing beyond the open's own line.
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Connected...")});
}

// A table in the program's way (one that lists without end, or takes and
// lists nothing without a word) makes the database one that does not open.
void TestStore::unusableSchema_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("problem");
    // The shared rows come from TestSupport::unusableSchemas; one more row below has damage in two
    // tables.
    for (const TestSupport::UnusableSchema &schema : TestSupport::unusableSchemas())
        QTest::newRow(schema.name) << schema.statements << schema.problem;
    QTest::newRow("two tables, one line each")
        << QStringList{"ALTER TABLE WatchFace DROP COLUMN MyID", "ALTER TABLE WatchApp ADD COLUMN ROWID"}
        << "WatchFace lacks the column(s) MyID.\nWatchApp has a column of its own named rowid";
}

void TestStore::unusableSchema()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, problem);
    QVERIFY(TestSupport::execAll(changes));
    {
        // A separately named connection lets the check run without connOpen.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema-check"));
        db.setDatabaseName(TestSupport::databasePath());
        QVERIFY(db.open());
        QString said;
        QStringList missing = {QStringLiteral("untouched")};
        // On failure the found list is cleared rather than left as passed in.
        QVERIFY(!Catalogue::checkSchema(db, &said, &missing));
        QVERIFY2(said.startsWith(problem), qPrintable(said));
        QVERIFY(missing.isEmpty());
        db.close();
    }
    // removeDatabase runs only after the block has destroyed db, so no handle to the connection is
    // still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("schema-check"));
    // connOpen itself must then refuse the same database.
    openingFails();
}

void TestStore::templateSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    const QStringList record{"Name", "O1", "O2", "O3", "O4", "O5", "O6", "O7", "MyID"};
    QTest::newRow("WatchFace") << "WatchFace" << record;
    QTest::newRow("WatchApp") << "WatchApp" << record;
    QTest::newRow("Nastroyki") << "Nastroyki" << QStringList{"G1", "P1", "N1"};
}

void TestStore::templateSchema()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QStringList names;
    for (const QStringList &row : TestSupport::rows(QStringLiteral("select name, type, pk, \"notnull\", dflt_value "
                                                                   "from pragma_table_info(?)"),
                                                    {table})) {
        names << row.at(0);
        QCOMPARE(row.mid(1), (QStringList{"", "0", "0", "<NULL>"})); // no type, key, constraint or default
    }
    // The order is compared as well as the names.
    QCOMPARE(names, columns);
}

void TestStore::templateSettingsRows()
{
    // Exactly three objects: the template holds no index, view or trigger.
    QCOMPARE(TestSupport::rows(QStringLiteral("select name from sqlite_master order by name")),
             (QList<QStringList>{{"Nastroyki"}, {"WatchApp"}, {"WatchFace"}}));
    QCOMPARE(TestSupport::rows(QStringLiteral("PRAGMA page_size")).value(0).value(0), QStringLiteral("4096"));
    QCOMPARE(TestSupport::rows(QStringLiteral("PRAGMA encoding")).value(0).value(0), QStringLiteral("UTF-8"));

    const QList<QStringList> rows = TestSupport::rows(
        QStringLiteral("select rowid, G1, P1, N1, typeof(G1), typeof(P1), typeof(N1) from Nastroyki order by rowid"));
    QCOMPARE(rows.size(), 15);
    // Row i+1 must have that number as its rowid and G1, P1 the fixed character plus the number,
    // and every one of its cells must be of type text.
    for (int i = 0; i < 15; ++i) {
        const QString number = QString::number(i + 1);
        QCOMPARE(rows.at(i).at(0), number);
        QCOMPARE(rows.at(i).at(1), number);
        QCOMPARE(rows.at(i).at(2), QString(QChar(0x043F)) + number);
        QCOMPARE(rows.at(i).mid(4), (QStringList{"text", "text", "text"}));
    }
    QCOMPARE(rows.at(0).at(3), QStringLiteral("1"));
    QVERIFY2(QRegularExpression(QStringLiteral("^(10|192\\.168|172\\.(1[6-9]|2[0-9]|3[01]))(\\.[0-9]{1,3}){2,3}$"))
                 .match(rows.at(1).at(3))
                 .hasMatch(),
             qPrintable(rows.at(1).at(3)));
    QCOMPARE(rows.at(2).at(3), QStringLiteral("1"));
    QCOMPARE(rows.at(6).at(3), QStringLiteral("0"));
    QCOMPARE(rows.at(7).at(3), QStringLiteral("0"));
    // The row numbers here are 1-based, hence row - 1.
    for (int row : {4, 5, 6, 9, 10, 11, 12, 13, 14, 15})
        QCOMPARE(rows.at(row - 1).at(3), QStringLiteral("0"));
}

void TestStore::templateRecords_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("WatchFace") << "WatchFace";
    QTest::newRow("WatchApp") << "WatchApp";
}

void TestStore::templateRecords()
{
    QFETCH(QString, table);
    // The name is checked before it is joined into the SQL text.
    QVERIFY(table == QLatin1String("WatchFace") || table == QLatin1String("WatchApp"));
    const QList<QStringList> rows = TestSupport::rows(
        QLatin1String("select Name, O1, O2, O3, O4, O5, O6, O7, MyID, typeof(MyID) from ") + table);
    QCOMPARE(rows.size(), 34);
    QSet<QString> keys;
    for (const QStringList &row : rows) {
        // Name and O1 to O7 must be non-NULL and 1 to 10 characters long; MyID must be 1 or 2
        // characters of type text.
        for (int column = 0; column < 8; ++column)
            QVERIFY2(row.at(column) != QLatin1String("<NULL>") && row.at(column).size() >= 1
                         && row.at(column).size() <= 10,
                     qPrintable(row.join(QLatin1Char('|'))));
        QVERIFY2(row.at(8).size() >= 1 && row.at(8).size() <= 2, qPrintable(row.at(8)));
        QCOMPARE(row.at(9), QStringLiteral("text"));
        keys.insert(row.at(8));
    }
    // 34 keys in the set for 34 rows proves every MyID is distinct.
    QCOMPARE(keys.size(), 34);
}

void TestStore::templateArchive()
{
    QFile resource(Catalogue::templateArchive());
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray zip = resource.readAll();
    // ZIP stores its fields little-endian, so these read 16- and 32-bit values at a byte offset.
    const auto u16 = [&zip](int at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    const auto u32 = [&zip](int at) { return qFromLittleEndian<quint32>(zip.constData() + at); };

    // End of central directory without a comment, then the one central entry.
    QVERIFY(zip.size() > 22);
    // The end record is 22 bytes when it has no comment, so it must begin exactly 22 bytes from
    // the end. At +10 is the entry count and at +16 the offset of the central directory.
    const int end = zip.size() - 22;
    QCOMPARE(u32(end), quint32(0x06054b50));
    QCOMPARE(u16(end + 10), quint16(1));
    const int central = int(u32(end + 16));
    QCOMPARE(u32(central), quint32(0x02014b50));
    // In the central header, +4 is version-made-by with the host in its high byte, +8 the flags,
    // +10 the method, +28 the name length, +42 the local header offset and +46 the name.
    QCOMPARE(u16(central + 4) >> 8, 0);          // made on an MS-DOS host
    QCOMPARE(u16(central + 8) & 0x0800, 0);       // no UTF-8 name flag
    QCOMPARE(u16(central + 10), quint16(8));      // deflated
    QCOMPARE(zip.mid(central + 46, u16(central + 28)), QByteArray("Loomcase.db"));
    const int local = int(u32(central + 42));
    QCOMPARE(u32(local), quint32(0x04034b50));
    // The local header must agree that the entry is deflated.
    QCOMPARE(u16(local + 8), quint16(8));

    QFile database(TestSupport::templateDatabase());
    QVERIFY(database.open(QIODevice::ReadOnly));
    QZipReader reader(Catalogue::templateArchive());
    QCOMPARE(reader.status(), QZipReader::NoError);
    QCOMPARE(reader.count(), 1);
    QVERIFY(reader.fileInfoList().at(0).isFile);
    // The one entry must inflate to exactly the bytes of the template database.
    QCOMPARE(reader.fileData(QStringLiteral("Loomcase.db")), database.readAll());
}

void TestStore::nameStaysInFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stays");

    QTest::newRow("plain") << "Face" << true;
    QTest::newRow("blanks, dots and markup") << "My face v1.2 <b>&" << true;
    QTest::newRow("escapes are characters") << "..%2F..%2Fsecret" << true;
    QTest::newRow("backslash is a character here") << "..\\secret" << true;
    QTest::newRow("leading dots") << "..face" << true;
    // An empty name still stays, since the path becomes "Images/.png" inside the folder.
    QTest::newRow("empty: Images/.png") << "" << true;
    QTest::newRow("climbing") << "../../../../somewhere/secret" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("slash inside") << "a/b" << false;
    QTest::newRow("trailing slash") << "face/" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("itself") << "." << false;
    // A NUL inside a name is refused.
    QTest::newRow("NUL cuts the path short") << QStringLiteral("face") + QChar(0) + QStringLiteral("x") << false;
}

// The one rule every Name-to-path caller asks: where it holds, the picture and
// package paths lie directly in their folders.
void TestStore::nameStaysInFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, stays);
    QCOMPARE(Catalogue::nameStaysInFolder(name), stays);
    if (!stays)
        return;
    // Only paths are built here, so "/docs" does not have to exist.
    const QString docs = QStringLiteral("/docs");
    const QFileInfo picture(Catalogue::picturePath(docs, name));
    const QFileInfo package(Catalogue::packagePath(docs, name));
    QCOMPARE(picture.absolutePath(), Catalogue::imagesFolder(docs));
    QCOMPARE(package.absolutePath(), Catalogue::watchfacesFolder(docs));
    // A path equal to its cleaned form has no "." or ".." segment and no doubled slash left in it.
    QCOMPARE(QDir::cleanPath(picture.filePath()), picture.filePath());
}

QTEST_MAIN(TestStore)
#include "tst_store.moc"
