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
#include <QtTest>

using namespace WindowHelpers;

class TestMenuActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowsCreatedHidden();
    void actionsCentre_data();
    void actionsCentre();
    void recentringWithoutShowEvent();
    void statisticsCountsWholeTables();
    void statisticsWithoutDatabase();
    void preferencesActionReloads();
    void preferencesActionKeepsMissingRow();
    void preferencesActionWithoutDatabase();

private:
    // The main window, shown, over a fresh template catalogue.
    Login *mainWindow();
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

Login *TestMenuActions::mainWindow()
{
    login.reset(new Login);
    login->show();
    TestSupport::installTemplateCatalogue();
    return login.data();
}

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
    QCOMPARE(shown->pos(), QPoint(w->width() / 2 - shown->width() / 2, w->height() / 2 - shown->height() / 2));
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->window() : w, w);
}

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
    QCOMPARE(log.debugLines(), (QStringList{"Connected...", QString::number(faces), "Connected..."}));
    auto *stats = w->findChild<Statistics1 *>();
    QCOMPARE(text(stats, "WatchFacesLbl"), QString::number(faces));
    QCOMPARE(text(stats, "WatchAppsLbl"), QString::number(apps));
    QCOMPARE(text(stats, "AllLbl"), QString::number(faces + apps));
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Connected..."));

    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM WatchApp")));
    stats->hide();
    w->findChild<QAction *>(QStringLiteral("actionShow_statisics"))->trigger();
    QCOMPARE(Login::WatchAPPS, 0);
    QCOMPARE(text(stats, "WatchAppsLbl"), QStringLiteral("0"));
}

void TestMenuActions::statisticsWithoutDatabase()
{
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
    QCOMPARE(log.debugLines(), (QStringList{"Connected...", "Connected...", "Connected...", "Connected..."}));
    auto *prefs = w->findChild<Preferences1 *>();
    QVERIFY(prefs->isVisible());
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), stored.at(0));
    QCOMPARE(child<QComboBox>(prefs, "ConnectionComboBox")->currentIndex(), 1);

    // An edit confirmed with OK lives in memory only: opening again reloads.
    child<QLineEdit>(prefs, "IPAddresField")->setText(QStringLiteral("10.1.1.1"));
    child<QPushButton>(prefs, "pushButton")->click();
    QCOMPARE(Login::PebbleIP, QStringLiteral("10.1.1.1"));
    action->trigger();
    QCOMPARE(Login::PebbleIP, stored.at(0));
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), stored.at(0));
    QCOMPARE(TestSupport::rows(QStringLiteral("SELECT N1 FROM Nastroyki WHERE rowid = 2")).value(0).value(0),
             stored.at(0));
}

void TestMenuActions::preferencesActionKeepsMissingRow()
{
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
