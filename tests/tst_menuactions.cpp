// The main window's menu actions that count, reload, show and centre the
// secondary windows.
#include "about1.h"
#include "help1.h"
#include "login.h"
#include "preferences1.h"
#include "secondarywindow.h"
#include "statistics1.h"
#include "testsupport.h"
#include "windowhelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QtTest>

using namespace WindowHelpers;

// Tests the menu actions that open the About, Help, Preferences and Statistics windows. Each test
// that calls mainWindow gets a fresh, shown Login over the template catalogue, and the Login
// statics it reads are reset in init.
class TestMenuActions : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. With the documents cleared and the install members and static
    // counters zeroed, a value left by an earlier test cannot satisfy a later comparison.
    void init();
    // Deleting the window must leave no top-level widget, which also checks that no secondary
    // window outlives Login as a top-level of its own.
    void cleanup();

    void windowsCreatedHidden();
    void actionsCentre_data();
    void actionsCentre();
    void recentringWithoutShowEvent();
    void statisticsCountsWholeTables();
    void statisticsWithoutDatabase();
    void preferencesActionReloads();
    void preferencesOkStoresAtOnce_data();
    void preferencesOkStoresAtOnce();
    void preferencesOkFailure_data();
    void preferencesOkFailure();
    void preferencesActionKeepsMissingRow();
    void preferencesActionWithoutDatabase();

private:
    // The main window, shown, over a fresh template catalogue.
    Login *mainWindow();
    // Owns the window handed out by mainWindow; cleanup resets it, so each test ends with that
    // window deleted.
    QScopedPointer<Login> login;
};

void TestMenuActions::init()
{
    TestSupport::clearDocuments();
    setInstallMembers(QString(), QString(), QString(), QString());
    Login::WatchFaces = Login::WatchAPPS = Login::Connect = 0;
}

void TestMenuActions::cleanup()
{
    login.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The catalogue is installed only after the window is constructed and shown, and the returned
// pointer stays owned by login.
Login *TestMenuActions::mainWindow()
{
    login.reset(new Login);
    login->show();
    TestSupport::installTemplateCatalogue();
    return login.data();
}

// The four secondary windows are direct children of Login, in the order About1, Help1,
// Preferences1, Statistics1. They are embedded rather than separate windows, and hidden until an
// action shows them.
void TestMenuActions::windowsCreatedHidden()
{
    Login w;
    w.show();
    QWidget *windows[] = {w.findChild<About1 *>(), w.findChild<Help1 *>(), w.findChild<Preferences1 *>(),
                          w.findChild<Statistics1 *>()};
    QList<QObject *> order;
    for (QObject *object : w.children()) {
        if (qobject_cast<About1 *>(object) || qobject_cast<Help1 *>(object) || qobject_cast<Preferences1 *>(object)
            || qobject_cast<Statistics1 *>(object))
            order << object;
    }
    QCOMPARE(order.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(windows[i]);
        QCOMPARE(order.at(i), windows[i]);
        QCOMPARE(windows[i]->parentWidget(), &w);
        QVERIFY(!windows[i]->isWindow());
        QVERIFY(windows[i]->isHidden());
    }
}

// The window column is passed to findChild as an object name, so each secondary window is expected
// to carry its class name as its objectName.
void TestMenuActions::actionsCentre_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("window");
    QTest::newRow("About") << "actionAbout_Tallyloom" << "About1";
    QTest::newRow("Help") << "actionTallyloomHelp" << "Help1";
    QTest::newRow("Preferences") << "actionPreferences" << "Preferences1";
    QTest::newRow("Statistics") << "actionShow_statisics" << "Statistics1";
}

void TestMenuActions::actionsCentre()
{
    QFETCH(QString, action);
    QFETCH(QString, window);
    Login *w = mainWindow();
    auto *shown = w->findChild<QWidget *>(window);
    w->findChild<QAction *>(action)->trigger();
    QVERIFY(shown->isVisible());
    // Centred over the whole main window, menu and tool bar included.
    QCOMPARE(shown->pos(), SecondaryWindow::centredPosition(w->size(), shown->size()));
    // The same centre computed by hand with integer halves: a 1024-wide main window and a 401-wide
    // child give 512 - 200 = 312.
    QCOMPARE(shown->pos(), QPoint(w->width() / 2 - shown->width() / 2, w->height() / 2 - shown->height() / 2));
    // If any widget has focus, it must lie inside the main window's tree, since the secondary
    // windows are not separate top-levels.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->window() : w, w);
}

// Triggering while Statistics is already visible recentres it after a manual move, and
// Login::WatchFaces picks up the new row, but the label keeps the old count.
void TestMenuActions::recentringWithoutShowEvent()
{
    Login *w = mainWindow();
    auto *stats = w->findChild<Statistics1 *>();
    QAction *action = w->findChild<QAction *>(QStringLiteral("actionShow_statisics"));
    action->trigger();
    const int faces = tableCount("WatchFace");
    QCOMPARE(text(stats, "WatchFacesLbl"), QString::number(faces));

    QVERIFY(TestSupport::exec(QStringLiteral("INSERT INTO WatchFace (Name, MyID) VALUES (?, ?)"),
                              {QStringLiteral("late"), QStringLiteral("k")}));
    stats->move(0, 0);
    action->trigger();
    QCOMPARE(stats->pos(), SecondaryWindow::centredPosition(w->size(), stats->size()));
    QCOMPARE(Login::WatchFaces, faces + 1);
    QCOMPARE(text(stats, "WatchFacesLbl"), QString::number(faces));
}

// Counts come from whole tables. The inserts add three watch faces and two apps to whatever the
// catalogue already holds, and neither the view switch stored in row 1 nor the search text changes
// them.
void TestMenuActions::statisticsCountsWholeTables()
{
    Login *w = mainWindow();
    const QStringList inserts = {"WatchFace", "WatchFace", "WatchFace", "WatchApp", "WatchApp"};
    for (const QString &table : inserts)
        QVERIFY(TestSupport::exec(QStringLiteral("INSERT INTO %1 (Name, MyID) VALUES (?, ?)").arg(table),
                                  {QStringLiteral("n"), QStringLiteral("k")}));
    // The table shows watch apps, narrowed by a search: the counts ignore both.
    QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = 1"), {QStringLiteral("2")}));
    w->findChildren<QLineEdit *>().first()->setText(QStringLiteral("zzz"));
    const int faces = tableCount("WatchFace");
    const int apps = tableCount("WatchApp");
    QVERIFY(faces >= 3 && apps >= 2);

    TestSupport::LogCapture log;
    w->findChild<QAction *>(QStringLiteral("actionShow_statisics"))->trigger();
    QCOMPARE(Login::Connect, 1);
    QCOMPARE(Login::WatchFaces, faces);
    QCOMPARE(Login::WatchAPPS, apps);
    // One trigger logs exactly three lines (Connected..., the face count, Connected...), and
    // Login::Connect reads 1 afterwards.
    QCOMPARE(log.debugLines(), (QStringList{"Connected...", QString::number(faces), "Connected..."}));
    auto *stats = w->findChild<Statistics1 *>();
    QCOMPARE(text(stats, "WatchFacesLbl"), QString::number(faces));
    QCOMPARE(text(stats, "WatchAppsLbl"), QString::number(apps));
    QCOMPARE(text(stats, "AllLbl"), QString::number(faces + apps));
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Connected..."));

    // With the window hidden, a new trigger reloads, so the emptied WatchApp table shows as 0.
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchApp")));
    stats->hide();
    w->findChild<QAction *>(QStringLiteral("actionShow_statisics"))->trigger();
    QCOMPARE(Login::WatchAPPS, 0);
    QCOMPARE(text(stats, "WatchAppsLbl"), QStringLiteral("0"));
}

void TestMenuActions::statisticsWithoutDatabase()
{
    // Clearing the documents after the window is up leaves no database. The statics are preset to
    // 9 and 1 so that their reset to 0 can be seen, and Statistics still opens with zeroed labels
    // and the failure text as its status.
    Login *w = mainWindow();
    TestSupport::clearDocuments();
    Login::WatchFaces = 9;
    Login::WatchAPPS = 9;
    Login::Connect = 1;
    TestSupport::LogCapture log;
    w->findChild<QAction *>(QStringLiteral("actionShow_statisics"))->trigger();
    QCOMPARE(Login::Connect, 0);
    QCOMPARE(Login::WatchFaces, 0);
    QCOMPARE(Login::WatchAPPS, 0);
    QCOMPARE(log.debugLines().value(0), QStringLiteral("Faild to  open the database"));
    auto *stats = w->findChild<Statistics1 *>();
    QVERIFY(stats->isVisible());
    QCOMPARE(text(stats, "AllLbl"), QStringLiteral("0"));
    QCOMPARE(text(stats, "BaseLbl"), QStringLiteral("0.00 bytes"));
    QCOMPARE(text(stats, "ScreenshotsLbl"), QStringLiteral("0"));
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Faild to  open the database"));
}

void TestMenuActions::preferencesActionReloads()
{
    // Rows 2, 3, 7 and 8 of Nastroyki hold N1 for the IP, SDK path, MAC and method, as the
    // comparison with Login's statics shows. The members are first set to x, so only a fresh read
    // can match.
    Login *w = mainWindow();
    const QStringList stored = {"192.168.1.20", "/usr/local/bin/pebble", "Pebble ABCD", "1"};
    const int rows[] = {2, 3, 7, 8};
    for (int i = 0; i < 4; ++i)
        QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = ?"),
                                  {stored.at(i), rows[i]}));
    setInstallMembers(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("0"));
    TestSupport::LogCapture log;
    QAction *action = w->findChild<QAction *>(QStringLiteral("actionPreferences"));
    action->trigger();
    QCOMPARE((QStringList{Login::PebbleIP, Login::SDKPath, Login::PebbleMac, Login::Method}), stored);
    // The one trigger logs four Connected... lines.
    QCOMPARE(log.debugLines(), (QStringList{"Connected...", "Connected...", "Connected...", "Connected..."}));
    auto *prefs = w->findChild<Preferences1 *>();
    QVERIFY(prefs->isVisible());
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), stored.at(0));
    // The stored method "1" selects combo index 1.
    QCOMPARE(child<QComboBox>(prefs, "ConnectionComboBox")->currentIndex(), 1);

    // A row changed behind the window's back is what the next opening shows.
    QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = 'changed' WHERE rowid = 2")));
    prefs->hide();
    action->trigger();
    QCOMPARE(Login::PebbleIP, QStringLiteral("changed"));
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), QStringLiteral("changed"));
}

// The method index chooses the install option: 1 passes --phone with the IP, and 0 passes --serial
// with the quoted MAC.
void TestMenuActions::preferencesOkStoresAtOnce_data()
{
    QTest::addColumn<int>("methodIndex");
    QTest::addColumn<QString>("option");
    QTest::newRow("over the phone") << 1 << "--phone 10.9.8.7";
    QTest::newRow("direct") << 0 << "--serial Pebble \"C0DE\"";
}

void TestMenuActions::preferencesOkStoresAtOnce()
{
    QFETCH(int, methodIndex);
    QFETCH(QString, option);
    Login *w = mainWindow();
    // RefreshTable is invoked so the table has a row to install at the end.
    QVERIFY(QMetaObject::invokeMethod(w, "RefreshTable"));
    // The rows other than the four settings are snapshotted, so the OK click can be shown to leave
    // them alone.
    const QString otherRows = QStringLiteral("SELECT rowid, G1, P1, N1 FROM Nastroyki WHERE rowid NOT IN (2, 3, 7, 8)");
    const auto untouched = TestSupport::rows(otherRows);
    QAction *action = w->findChild<QAction *>(QStringLiteral("actionPreferences"));
    action->trigger();
    auto *prefs = w->findChild<Preferences1 *>();
    // Each field differs from its template default, the method included.
    auto *combo = child<QComboBox>(prefs, "ConnectionComboBox");
    QCOMPARE(combo->currentIndex(), 0);
    child<QLineEdit>(prefs, "IPAddresField")->setText(QStringLiteral("10.9.8.7"));
    child<QLineEdit>(prefs, "PathtoSDKField")->setText(QStringLiteral("/opt/my sdk/pebble"));
    child<QLineEdit>(prefs, "PebbleMacField")->setText(QStringLiteral("Pebble \"C0DE\""));
    combo->setCurrentIndex(methodIndex);

    // ScriptedDialogs counts message boxes. A successful OK shows none, and the window hides after
    // storing.
    TestSupport::ScriptedDialogs dialogs;
    child<QPushButton>(prefs, "pushButton")->click();
    QCOMPARE(dialogs.boxCount(), 0);
    QVERIFY(prefs->isHidden());
    const QString method = QString::number(methodIndex);
    QCOMPARE(TestSupport::rows(QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid IN (2, 3, 7, 8) ORDER BY rowid")),
             (QList<QStringList>{{"10.9.8.7"}, {"/opt/my sdk/pebble"}, {"Pebble \"C0DE\""}, {method}}));
    QCOMPARE(TestSupport::rows(otherRows), untouched);
    // Storing removes the default database connection again, so no default connection remains
    // after OK.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));

    // Opening again reads the rows, which now hold what was confirmed.
    combo->setCurrentIndex(1 - methodIndex);
    action->trigger();
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), QStringLiteral("10.9.8.7"));
    QCOMPARE(child<QLineEdit>(prefs, "PathtoSDKField")->text(), QStringLiteral("/opt/my sdk/pebble"));
    QCOMPARE(child<QLineEdit>(prefs, "PebbleMacField")->text(), QStringLiteral("Pebble \"C0DE\""));
    QCOMPARE(combo->currentIndex(), methodIndex);

    // Install takes them from the rows in this same run.
    auto *table = w->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(table->rowCount() > 0);
    table->selectRow(0);
    // The package path is the working folder's Watchfaces directory, plus the first row's name,
    // plus .pbw.
    const QString package = TestSupport::workingFolder() + QLatin1String("/Watchfaces/")
        + table->item(0, 0)->text() + QLatin1String(".pbw");
    TestSupport::LogCapture log;
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("InstallButton")), Qt::LeftButton);
    QCOMPARE(log.debugLines().value(4), "/opt/my sdk/pebble install " + option + " \"" + package + '"');
}

// Three ways to make OK fail, each with the text the box must contain: a refusal installed on the
// rows with its own message, a dropped settings table, and a removed documents folder.
void TestMenuActions::preferencesOkFailure_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("rows refuse the write") << "refusal" << "settings are locked";
    QTest::newRow("settings table missing") << "drop" << "no such table: Nastroyki";
    QTest::newRow("database does not open") << "folder" << "unable to open database file";
}

// The box names the reason, and the confirmed settings stay the newest:
// opening Preferences again shows them, and a later OK that succeeds stores them.
void TestMenuActions::preferencesOkFailure()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    Login *w = mainWindow();
    QAction *action = w->findChild<QAction *>(QStringLiteral("actionPreferences"));
    action->trigger();
    const QString stored = Login::PebbleIP;
    if (damage == QLatin1String("refusal"))
        QVERIFY(TestSupport::refuseChanges(QStringLiteral("Nastroyki"), QStringLiteral("settings are locked")));
    else if (damage == QLatin1String("drop"))
        QVERIFY(TestSupport::exec(QStringLiteral("DROP TABLE Nastroyki")));
    else
        TestSupport::clearDocuments();
    auto *prefs = w->findChild<Preferences1 *>();
    auto *ipField = child<QLineEdit>(prefs, "IPAddresField");
    ipField->setText(QStringLiteral("10.2.2.2"));

    TestSupport::ScriptedDialogs dialogs;
    child<QPushButton>(prefs, "pushButton")->click();
    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(reason), qPrintable(dialogs.boxText(0)));
    // Even when storing fails, Login::PebbleIP already holds the confirmed value, and the default
    // connection is still removed.
    QCOMPARE(Login::PebbleIP, QStringLiteral("10.2.2.2"));
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    // Only the refusal case keeps a table to inspect further, so the other two cases end here.
    if (damage != QLatin1String("refusal"))
        return;
    // The refused write left row 2 at the value that was read when Preferences opened.
    QCOMPARE(TestSupport::rows(QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid = 2")).value(0).value(0), stored);

    action->trigger();
    QCOMPARE(ipField->text(), QStringLiteral("10.2.2.2"));
    // Redefining Nastroyki with an empty second argument lets the next OK store row 2. The box
    // count stays at 1, so that OK shows no new box.
    QVERIFY(TestSupport::execAll(TestSupport::redefinedTable(QStringLiteral("Nastroyki"), QString())));
    child<QPushButton>(prefs, "pushButton")->click();
    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(TestSupport::rows(QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid = 2")).value(0).value(0),
             QStringLiteral("10.2.2.2"));
    // Stored again, so the rows are what the next opening shows.
    QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = 'changed' WHERE rowid = 2")));
    action->trigger();
    QCOMPARE(ipField->text(), QStringLiteral("changed"));
}

void TestMenuActions::preferencesActionKeepsMissingRow()
{
    // With row 7 deleted, the reload leaves Login::PebbleMac as it was, while row 2 is still read
    // into PebbleIP.
    Login *w = mainWindow();
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM Nastroyki WHERE rowid = 7")));
    QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = 2"), {QStringLiteral("ip")}));
    Login::PebbleMac = QStringLiteral("kept");
    w->findChild<QAction *>(QStringLiteral("actionPreferences"))->trigger();
    QCOMPARE(Login::PebbleMac, QStringLiteral("kept"));
    QCOMPARE(Login::PebbleIP, QStringLiteral("ip"));
}

void TestMenuActions::preferencesActionWithoutDatabase()
{
    // Without a database the action logs two failure lines, keeps Preferences hidden, and leaves
    // all four install members as they were set.
    Login *w = mainWindow();
    TestSupport::clearDocuments();
    setInstallMembers(QStringLiteral("ip"), QStringLiteral("sdk"), QStringLiteral("mac"), QStringLiteral("1"));
    TestSupport::LogCapture log;
    w->findChild<QAction *>(QStringLiteral("actionPreferences"))->trigger();
    QCOMPARE(log.debugLines(),
             (QStringList{"Faild to  open the database", "Failed to open the database"}));
    QVERIFY(w->findChild<Preferences1 *>()->isHidden());
    QCOMPARE((QStringList{Login::PebbleIP, Login::SDKPath, Login::PebbleMac, Login::Method}),
             (QStringList{"ip", "sdk", "mac", "1"}));
}

QTEST_MAIN(TestMenuActions)
#include "tst_menuactions.moc"
