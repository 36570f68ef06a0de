// The search: the tool bar's field choice and text, SQLite's LIKE matching,
// and how a search fills the table next to a refill.
#include "login.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

#include <algorithm>

// Sets Login's private broughtUp flag from outside the class; headerSortUntilNextKeystroke calls
// it before show().
class LoginTestAccess
{
public:
    static void skipBringUp(Login &window) { window.broughtUp = true; }
};

namespace {

// One row to insert: name, developer, category and comment go to the Name, O5, O6 and O7 columns.
// A null QString becomes SQL NULL, while an empty one is stored as ''. This is why r11 ("") and
// r12 (null) behave differently under "%" and "_".
struct Fixture
{
    // Spliced straight into the INSERT text as the table name.
    const char *table;
    // Stored in MyID; the tests read these keys back from table column 8.
    const char *key;
    QString name, developer, category, comment; // null: SQL NULL
};

// Inserted in this order, so the search lists them in the reverse.
const QList<Fixture> &fixtures()
{
    // Built once on first call, so every test reads the same rows in the same order.
    static const QList<Fixture> list = {
        {"WatchFace", "r1", "alpha", "Dev One", "Tools", "nice"},
        {"WatchFace", "r2", "Alpha2", "dev two", "tools", QString()},
        {"WatchFace", "r3", "beta", QString(), "Games", "Nice one"},
        {"WatchFace", "r4", "Ärger", "Ärzte", QString(), "100% pure"},
        {"WatchFace", "r5", "ärger", "ärzte", "Ä", "100 pure"},
        {"WatchFace", "r6", "100% pure", "x_y", "Games", "1000 days"},
        {"WatchFace", "r7", "1000 days", "xy", "Games", ""},
        {"WatchFace", "r8", "a_b", "O'Neil", "Tools", "a"},
        {"WatchFace", "r9", "axb", "O'Neil", "Tools", "b"},
        {"WatchFace", "r10", "O'Brien", "o'neil", "Tools", "c"},
        {"WatchFace", "r11", "", "", "", "d"},
        {"WatchFace", "r12", QString(), "Dev Null", "Games", "e"},
        {"WatchApp", "a1", "alpha app", "Dev App", "Tools", "nice"},
        {"WatchApp", "a2", "zeta", QString(), "Games", "x"},
    };
    return list;
}

// A null string becomes a null QVariant of type String, so the driver binds NULL. Any other
// string, including an empty one, is bound as text.
QVariant bound(const QString &text)
{
    return text.isNull() ? QVariant(QVariant::String) : QVariant(text);
}

// Empties both tables before inserting, so each test starts from exactly the fixture rows. O1 to
// O4 get the same fixed values on every row. Insertion order matters because the search lists the
// newest row first.
void loadFixtures()
{
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchFace")));
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchApp")));
    for (const Fixture &f : fixtures()) {
        QVERIFY(TestSupport::exec(QLatin1String("INSERT INTO ") + QLatin1String(f.table)
                                      + QLatin1String(" (Name,O1,O2,O3,O4,O5,O6,O7,MyID) VALUES (?,'o','d','l','v',?,?,?,?)"),
                                  {bound(f.name), bound(f.developer), bound(f.category), bound(f.comment),
                                   QString::fromLatin1(f.key)}));
    }
}

// Linear scan over the fixtures; an unknown key gives a null QString.
QString nameOf(const QString &key)
{
    for (const Fixture &f : fixtures()) {
        if (key == QLatin1String(f.key))
            return f.name;
    }
    return QString();
}

// The debug line expected for a listed row whose picture is not under workingFolder/Images; the
// double spaces are part of the expected text.
QString missingLine(const QString &name)
{
    return QStringLiteral("Image  \"%1\"  was not opened!")
        .arg(TestSupport::workingFolder() + QLatin1String("/Images/") + name);
}

// A null kind deletes settings row 1, so the search finds no kind; otherwise the kind is written
// to N1 of that row.
void setStoredKind(const QString &kind)
{
    if (kind.isNull())
        QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM Nastroyki WHERE rowid = 1")));
    else
        QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = 1"), {kind}));
}

// Reads one column top to bottom; it dereferences item() directly, so every cell in range must
// hold an item.
QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// True as soon as any cell carries an explicit FontRole; the search-filled tables checked here
// have none.
bool anyFontRole(const QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (table->item(row, c)->data(Qt::FontRole).isValid())
                return true;
        }
    }
    return false;
}

// True when every cell has point size 10, the font a refill leaves; an empty table counts as true.
bool allRefillFont(const QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (table->item(row, c)->font().pointSize() != 10)
                return false;
        }
    }
    return true;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void matching_data();
    void matching();
    void everyKeystrokeSearches();
    void fieldOutOfRange_data();
    void fieldOutOfRange();
    void choosingFieldDoesNotSearch();
    void fieldSurvivesKindActions();
    void databaseDoesNotOpen();
    void headerSortUntilNextKeystroke();

private:
    // Puts `text` into the search field as one change (what a paste does).
    void enter(const QString &text)
    {
        search->blockSignals(true);
        search->setText(text.isEmpty() ? QStringLiteral("x") : QString());
        search->blockSignals(false);
        search->setText(text);
    }
    // Calls RefreshTable by name through the meta-object, so it must be a slot or invokable; a
    // missing or failing call fails the test.
    void refill() { QVERIFY(QMetaObject::invokeMethod(window.data(), "RefreshTable")); }

    // Owns the window; the four pointers below are its children, found again in each init, and are
    // left dangling after cleanup.
    QScopedPointer<Login> window;
    QTableWidget *table = nullptr;
    QComboBox *field = nullptr;
    QLineEdit *search = nullptr;
    QToolBar *toolBar = nullptr;
};

// Reinstalls the catalogue and fixtures before each test. value1 is static, so it is checked here
// against the reset done in cleanup.
void TestSearch::init()
{
    TestSupport::installTemplateCatalogue();
    loadFixtures();
    window.reset(new Login);
    table = window->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    toolBar = window->findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(table && toolBar);
    field = toolBar->findChild<QComboBox *>();
    search = toolBar->findChild<QLineEdit *>();
    QVERIFY(field && search);
    QCOMPARE(Login::value1, 0);
}

void TestSearch::cleanup()
{
    // Deleting the window comes first; the static value1 outlives it and is reset by hand, and the
    // last check requires the default connection to be gone.
    window.reset();
    Login::value1 = 0;
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

// Expected keys are listed newest first. For example, "a" on Name matches axb, a_b, Alpha2 and
// alpha (r9 r8 r2 r1), while "alpha app" lives in WatchApp and is left out for kind "1".
void TestSearch::matching_data()
{
    QTest::addColumn<QString>("kind"); // null: settings row 1 absent
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys"); // as listed, newest first

    // SkipEmptyParts makes keys("") an empty list, the expectation for no match.
    const auto keys = [](const char *list) { return QString::fromLatin1(list).split(' ', Qt::SkipEmptyParts); };
    QTest::newRow("name prefix") << "1" << 0 << "a" << keys("r9 r8 r2 r1");
    QTest::newRow("ASCII case ignored") << "1" << 0 << "AL" << keys("r2 r1");
    QTest::newRow("non-ASCII capital exact") << "1" << 0 << "Ä" << keys("r4");
    QTest::newRow("non-ASCII small exact") << "1" << 0 << "ä" << keys("r5");
    // "%" matches every non-NULL name including the empty r11; "_" drops r11 too because it needs
    // at least one character.
    QTest::newRow("percent alone: all but NULL") << "1" << 0 << "%" << keys("r11 r10 r9 r8 r7 r6 r5 r4 r3 r2 r1");
    QTest::newRow("emptied field: all but NULL") << "1" << 0 << "" << keys("r11 r10 r9 r8 r7 r6 r5 r4 r3 r2 r1");
    QTest::newRow("underscore alone: one character or more") << "1" << 0 << "_"
                                                             << keys("r10 r9 r8 r7 r6 r5 r4 r3 r2 r1");
    QTest::newRow("percent inside is a wildcard") << "1" << 0 << "100%" << keys("r7 r6");
    QTest::newRow("underscore inside is a wildcard") << "1" << 0 << "a_b" << keys("r9 r8");
    QTest::newRow("quote matches itself") << "1" << 0 << "O'" << keys("r10");
    QTest::newRow("quote, other case") << "1" << 0 << "o'b" << keys("r10");
    QTest::newRow("quote alone") << "1" << 0 << "'" << keys("");
    QTest::newRow("no match") << "1" << 0 << "zz" << keys("");
    QTest::newRow("developer") << "1" << 1 << "dev" << keys("r12 r2 r1");
    QTest::newRow("developer percent skips NULL") << "1" << 1 << "%" << keys("r12 r11 r10 r9 r8 r7 r6 r5 r4 r2 r1");
    QTest::newRow("developer with quote") << "1" << 1 << "o'n" << keys("r10 r9 r8");
    QTest::newRow("developer underscore") << "1" << 1 << "x_" << keys("r7 r6");
    QTest::newRow("category") << "1" << 2 << "tools" << keys("r10 r9 r8 r2 r1");
    QTest::newRow("category non-ASCII other case") << "1" << 2 << "ä" << keys("");
    QTest::newRow("category non-ASCII") << "1" << 2 << "Ä" << keys("r5");
    QTest::newRow("category percent skips NULL") << "1" << 2 << "%" << keys("r12 r11 r10 r9 r8 r7 r6 r5 r3 r2 r1");
    QTest::newRow("comment") << "1" << 3 << "nice" << keys("r3 r1");
    QTest::newRow("comment percent inside") << "1" << 3 << "100%" << keys("r6 r5 r4");
    QTest::newRow("comment underscore skips empty and NULL") << "1" << 3 << "_"
                                                              << keys("r12 r11 r10 r9 r8 r6 r5 r4 r3 r1");
    QTest::newRow("watch apps only") << "2" << 0 << "a" << keys("a1");
    QTest::newRow("watch apps developer") << "2" << 1 << "%" << keys("a1");
    QTest::newRow("watch apps category") << "2" << 2 << "games" << keys("a2");
    // The kind is matched as exact text, so " 1", "01" and a missing row all list nothing.
    QTest::newRow("kind ' 1'") << " 1" << 0 << "%" << keys("");
    QTest::newRow("kind '01'") << "01" << 0 << "%" << keys("");
    QTest::newRow("kind row absent") << QString() << 0 << "%" << keys("");
}

void TestSearch::matching()
{
    QFETCH(QString, kind);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    setStoredKind(kind);
    this->field->setCurrentIndex(field);
    // Choosing a field in the combo updates the static value1 at once, before any search.
    QCOMPARE(Login::value1, field);

    // Both helpers are created before enter so they see only what this one search does.
    TestSupport::LogCapture log;
    TestSupport::ScriptedDialogs dialogs;
    enter(text);
    QCOMPARE(column(table, 8), keys);
    QStringList names;
    for (const QString &key : keys)
        names << nameOf(key);
    QCOMPARE(column(table, 0), names);

    // One value line, the connection, then the rows in the order the query
    // gave them, each without a picture.
    QStringList expected{QLatin1Char('"') + QString::number(field) + QLatin1Char('"'),
                         QStringLiteral("Connected...")};
    // The table shows rows newest first, so walking names backwards gives query order. For
    // example, "AL" lists Alpha2 then alpha, but the log has alpha's line before Alpha2's.
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        expected << missingLine(*name);
    QCOMPARE(log.debugLines(), expected);
    QCOMPARE(log.allLines(), log.debugLines());
    QCOMPARE(dialogs.boxCount(), 0);
    // Every search row is 168 pixels high and carries no FontRole. Sorting stays off and nothing
    // is selected.
    for (int row = 0; row < table->rowCount(); ++row)
        QCOMPARE(table->rowHeight(row), 168);
    QVERIFY(!anyFontRole(table));
    QVERIFY(!table->isSortingEnabled());
    QCOMPARE(window->selectedRecordRow(), -1);
}

// Each key click is a separate text change, so each one runs a search and logs "0" once. After
// "al", the first Backspace widens the result back to four rows. The second Backspace empties the
// field, which lists all 11 non-NULL names, for four "0" lines in total.
void TestSearch::everyKeystrokeSearches()
{
    TestSupport::LogCapture log;
    QTest::keyClicks(search, QStringLiteral("al"));
    QCOMPARE(log.debugLines().count(QStringLiteral("\"0\"")), 2);
    QCOMPARE(column(table, 8), (QStringList{"r2", "r1"}));
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(column(table, 8), (QStringList{"r9", "r8", "r2", "r1"}));
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(search->text(), QString());
    QCOMPARE(table->rowCount(), 11);
    QCOMPARE(log.debugLines().count(QStringLiteral("\"0\"")), 4);
}

void TestSearch::fieldOutOfRange_data()
{
    // Values outside the combo's indexes 0 to 3, set directly on value1.
    QTest::addColumn<int>("value");
    QTest::newRow("4") << 4;
    QTest::newRow("-1") << -1;
    QTest::newRow("100") << 100;
}

void TestSearch::fieldOutOfRange()
{
    QFETCH(int, value);
    // The refill gives 12 rows in the refill font with sorting on; the later checks show a search
    // with a bad field leaves all of this untouched.
    refill();
    QVERIFY(QMetaObject::invokeMethod(window.data(), "slot_table_clicked", Q_ARG(int, 0)));
    const QStringList before = column(table, 8);
    QCOMPARE(before.size(), 12);
    // Writing value1 directly bypasses the combo, so this value can lie outside its range.
    Login::value1 = value;
    TestSupport::LogCapture log;
    enter(QStringLiteral("a"));
    // Only the value line is logged: no connection and no rows.
    QCOMPARE(log.debugLines(), QStringList{QLatin1Char('"') + QString::number(value) + QLatin1Char('"')});
    QCOMPARE(column(table, 8), before);
    QVERIFY(allRefillFont(table));
    QVERIFY(table->isSortingEnabled());
}

// Changing the field alone logs nothing and keeps the refilled table. Only the next text change
// searches, with the new value 1.
void TestSearch::choosingFieldDoesNotSearch()
{
    refill();
    QVERIFY(allRefillFont(table));
    TestSupport::LogCapture log;
    field->setCurrentIndex(1);
    QCOMPARE(Login::value1, 1);
    QVERIFY(log.allLines().isEmpty());
    QCOMPARE(table->rowCount(), 12);
    QVERIFY(allRefillFont(table));

    enter(QStringLiteral("dev"));
    QCOMPARE(log.debugLines().value(0), QStringLiteral("\"1\""));
    QCOMPARE(column(table, 8), (QStringList{"r12", "r2", "r1"}));
}

// The chosen field and the text outlive refills; a refill lists the whole
// kind in the refill font although the text is still there.
void TestSearch::fieldSurvivesKindActions()
{
    field->setCurrentIndex(2);
    enter(QStringLiteral("tools"));
    QCOMPARE(column(table, 8), (QStringList{"r10", "r9", "r8", "r2", "r1"}));
    QVERIFY(!anyFontRole(table));

    // Action 1 lists WatchApp and action 0 lists all 12 WatchFace rows in the refill font, even
    // though "tools" is still in the search field.
    toolBar->actions().at(1)->trigger();
    QCOMPARE(column(table, 8), (QStringList{"a2", "a1"}));
    toolBar->actions().at(0)->trigger();
    QCOMPARE(table->rowCount(), 12);
    QVERIFY(allRefillFont(table));
    QCOMPARE(search->text(), QStringLiteral("tools"));
    QCOMPARE(Login::value1, 2);

    TestSupport::LogCapture log;
    // The next search still uses field 2 (category), so "g" matches the four "Games" rows.
    enter(QStringLiteral("g"));
    QCOMPARE(log.debugLines().value(0), QStringLiteral("\"2\""));
    QCOMPARE(column(table, 8), (QStringList{"r12", "r7", "r6", "r3"}));
    QVERIFY(!anyFontRole(table));
}

void TestSearch::databaseDoesNotOpen()
{
    refill();
    QCOMPARE(table->rowCount(), 12);
    // With the working folder gone, the next search cannot open the database.
    QVERIFY(QDir(TestSupport::workingFolder()).removeRecursively());
    TestSupport::LogCapture log;
    TestSupport::ScriptedDialogs dialogs;
    // The search clears the table, logs the failure and shows no dialog. It also does not create
    // the folder again.
    enter(QStringLiteral("a"));
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(log.debugLines(), (QStringList{"\"0\"", "Faild to  open the database"}));
    QCOMPARE(dialogs.boxCount(), 0);
    QVERIFY(!QFileInfo::exists(TestSupport::workingFolder()));
}

void TestSearch::headerSortUntilNextKeystroke()
{
    // Set before show() so the window is shown with broughtUp already true.
    LoginTestAccess::skipBringUp(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    QTest::keyClicks(search, QStringLiteral("a"));
    const QStringList listed = column(table, 0);
    QCOMPARE(listed, (QStringList{"axb", "a_b", "Alpha2", "alpha"}));

    QHeaderView *header = table->horizontalHeader();
    // Clicks 5 pixels into header section 0, halfway down, to sort by Name.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QVERIFY(table->isSortingEnabled());
    QStringList sorted = listed;
    // Expected order is locale-aware. The check that it differs from the listed order proves the
    // click really re-sorted the rows.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    QCOMPARE(column(table, 0), sorted);
    QVERIFY(sorted != listed);

    // The next keystroke searches again, turns sorting off, hides the indicator and restores query
    // order.
    QTest::keyClicks(search, QStringLiteral("l"));
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(column(table, 0), (QStringList{"Alpha2", "alpha"}));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
