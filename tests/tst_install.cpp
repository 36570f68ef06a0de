/*
 * Tests the main window's Install button from start to finish. Each test writes the install
 * settings into the settings table, selects a row of the watchface table and clicks the button,
 * then compares the captured debug lines and the status label. init copies the template catalogue
 * and fills the table by invoking RefreshTable, so every test starts with the same 34 rows.
 * cleanup destroys the window before checking that the default database connection is gone, so
 * that order must stay. commandLine also checks that Records::installCommandLine returns the same
 * text the window logged.
 */
#include "login.h"
#include "catalogue.h"
#include "records.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

namespace {

// The exact texts the window logs and shows; the tests compare against them character for
// character.
const QString Connected = QStringLiteral("Connected...");
const QString NotOpened = QStringLiteral("Faild to  open the database");

// Writes each value into N1 of its own settings row: method to rowid 8, tool path to 3, watch name
// to 7, phone IP to 2. The && chain stops at the first failed update, so false can mean the later
// rows were never written.
bool storeInstallSettings(const QString &method, const QString &sdkPath, const QString &watchName,
                          const QString &phoneIp)
{
    const QString update = QStringLiteral("update Nastroyki set N1 = ? where rowid = ?");
    return TestSupport::exec(update, {method, 8}) && TestSupport::exec(update, {sdkPath, 3})
        && TestSupport::exec(update, {watchName, 7}) && TestSupport::exec(update, {phoneIp, 2});
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void noSelection();
    void databaseDoesNotOpen();
    void preferencesInMemoryDoNotCount();

private:
    // These helpers look the widgets up by object name or position and return null if the form
    // changes, so a renamed widget makes a test crash rather than fail.
    QTableWidget *table() const { return window->findChild<QTableWidget *>(QStringLiteral("tableWidget")); }
    QLabel *statusLabel() const { return window->statusBar()->findChild<QLabel *>(); }
    void press() { QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("InstallButton")), Qt::LeftButton); }

    // The test owns the window; cleanup resets it so its connection is released before the next
    // init.
    QScopedPointer<Login> window;
};

void TestInstall::init()
{
    TestSupport::installTemplateCatalogue();
    window.reset(new Login);
    QVERIFY(QMetaObject::invokeMethod(window.data(), "RefreshTable"));
    // The template catalogue lists 34 watchfaces; the tests below depend on rows 0 and 3 existing.
    QCOMPARE(table()->rowCount(), 34);
}

void TestInstall::cleanup()
{
    window.reset();
    // Requires that destroying the window also removes the default connection, so the next init
    // starts without one.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

void TestInstall::commandLine_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("sdkPath");
    QTest::addColumn<QString>("watchName");
    QTest::addColumn<QString>("phoneIp");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "%P" is the package folder; empty when nothing is written

    // Method "1" gives a --phone command with the IP and "0" gives a --serial command with the
    // watch name; other methods produce no command line.
    QTest::newRow("over the phone") << "1" << "/opt/sdk/pebble" << "Pebble 1A2B" << "10.0.0.7" << "face"
                                    << "/opt/sdk/pebble install --phone 10.0.0.7 \"%Pface.pbw\"";
    QTest::newRow("direct") << "0" << "/opt/sdk/pebble" << "Pebble 1A2B" << "10.0.0.7" << "face"
                            << "/opt/sdk/pebble install --serial Pebble 1A2B \"%Pface.pbw\"";
    QTest::newRow("method 2") << "2" << "/opt/sdk/pebble" << "w" << "10.0.0.7" << "face" << QString();
    QTest::newRow("empty method") << "" << "/opt/sdk/pebble" << "w" << "10.0.0.7" << "face" << QString();
    // The method must be exactly "0" or "1": a leading blank or a leading zero yields no command.
    QTest::newRow("method with a blank") << " 1" << "sdk" << "w" << "ip" << "face" << QString();
    QTest::newRow("method 01") << "01" << "sdk" << "w" << "ip" << "face" << QString();
    // The name is put between the quotes as typed, inner and trailing blanks included.
    QTest::newRow("blanks in the name stay") << "1" << "sdk" << "w" << "ip" << "  my  face "
                                             << "sdk install --phone ip \"%P  my  face .pbw\"";
    // An empty tool path leaves the command starting with the space before "install".
    QTest::newRow("empty tool path") << "1" << "" << "w" << "ip" << "face"
                                     << " install --phone ip \"%Pface.pbw\"";
    // Quotes, apostrophes and percent signs are copied into the command without escaping.
    QTest::newRow("quote and percent unescaped") << "0" << "my sdk" << "it's" << "ip" << "100% \"x\""
                                                 << "my sdk install --serial it's \"%P100% \"x\".pbw\"";
}

void TestInstall::commandLine()
{
    QFETCH(QString, method);
    QFETCH(QString, sdkPath);
    QFETCH(QString, watchName);
    QFETCH(QString, phoneIp);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(storeInstallSettings(method, sdkPath, watchName, phoneIp));
    // The name comes from the cell as it stands, even unsaved.
    table()->item(3, 0)->setText(name);
    // Selecting row 3 is what makes the Install button act on the edited cell.
    table()->selectRow(3);

    TestSupport::LogCapture log;
    press();

    // The window logs Connected... four times on every press; a fifth line appears only when a
    // command is built.
    QStringList lines = {Connected, Connected, Connected, Connected};
    if (!expected.isEmpty())
        lines << expected.replace(QLatin1String("%P"), TestSupport::workingFolder() + QLatin1String("/Watchfaces/"));
    QCOMPARE(log.debugLines(), lines);
    QCOMPARE(statusLabel()->text(), Connected);
    // More than four lines means a command was expected, and the helper must return the same text;
    // otherwise it must return an empty string.
    QCOMPARE(Records::installCommandLine(method, sdkPath, watchName, phoneIp,
                                         Catalogue::packagePath(TestSupport::documents(), name)),
             lines.size() > 4 ? lines.last() : QString());
}

void TestInstall::noSelection()
{
    // Settings are valid, but with no row selected no command may be logged.
    QVERIFY(storeInstallSettings("1", "sdk", "w", "ip"));
    // Setting a different text first shows that the press rewrites the label even when it installs
    // nothing.
    statusLabel()->setText(QStringLiteral("before"));
    TestSupport::LogCapture log;
    press();
    QCOMPARE(log.debugLines(), (QStringList{Connected, Connected, Connected, Connected}));
    QCOMPARE(statusLabel()->text(), Connected);
}

void TestInstall::databaseDoesNotOpen()
{
    table()->selectRow(0);
    // Clearing Documents after init removes the database, so each of the four opens on the press
    // fails.
    TestSupport::clearDocuments();
    TestSupport::LogCapture log;
    press();
    QCOMPARE(log.debugLines(), (QStringList{NotOpened, NotOpened, NotOpened, NotOpened}));
    QCOMPARE(statusLabel()->text(), NotOpened);
}

void TestInstall::preferencesInMemoryDoNotCount()
{
    QVERIFY(storeInstallSettings("1", "stored-sdk", "stored-watch", "stored-ip"));
    // The static preferences differ from the stored rows on every field, so the command shows
    // which source was used.
    Login::Method = QStringLiteral("0");
    Login::SDKPath = QStringLiteral("memory-sdk");
    Login::PebbleMac = QStringLiteral("memory-watch");
    Login::PebbleIP = QStringLiteral("memory-ip");
    table()->selectRow(0);
    TestSupport::LogCapture log;
    press();
    // value(4) returns an empty string when fewer than five lines were logged, so the comparison
    // fails instead of crashing; row 0 holds Face34 because the table lists the last watchface
    // first.
    QCOMPARE(log.debugLines().value(4), "stored-sdk install --phone stored-ip \"" + TestSupport::workingFolder()
                                            + "/Watchfaces/Face34.pbw\"");
    // The press reads the stored rows without writing them back into the static preferences.
    QCOMPARE(Login::Method, QStringLiteral("0"));
    QCOMPARE(Login::SDKPath, QStringLiteral("memory-sdk"));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
