// The four secondary windows' own content: texts, pictures, the help page,
// and what Preferences and Statistics do when shown, confirmed and closed.
#include "about1.h"
#include "dialogs.h"
#include "help1.h"
#include "login.h"
#include "preferences1.h"
#include "secondarywindow.h"
#include "statistics1.h"
#include "testsupport.h"
#include "windowhelpers.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

namespace {

// Records the addresses handed to the desktop services, so no browser starts.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

using namespace WindowHelpers;

// Each test builds one window as a child of a fresh parent and reads its widgets by object name,
// while the shared static Login members are set beforehand or read afterwards to see what the
// window took in or wrote out.
class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function, so each test starts from blank install members,
    // zero counters and a new parent, whatever the test before it left in the static Login state.
    void init();
    // QtTest runs this after every test; deleting the parent deletes every window made under it,
    // and the empty top-level list then shows that no window outlived its test.
    void cleanup();

    void aboutTexts();
    void aboutLinkOpensWebPage();
    void helpPage();
    void helpPageSource();
    void helpKeepsScrollPosition();

    void preferencesForm();
    // Supplies the rows that QtTest feeds, one run each, to preferencesShow below.
    void preferencesShow_data();
    void preferencesShow();
    void preferencesOk();
    void preferencesCloseDropsEdits();
    void preferencesBrowse_data();
    void preferencesBrowse();

    void statisticsForm();
    void statisticsShow();
    void statisticsStatusOtherValue();


private:
    // Owner of every window a test creates; it is replaced in init and released in cleanup.
    QScopedPointer<QWidget> parent;
};

void TestWindows::init()
{
    TestSupport::clearDocuments();
    // The same argument order that preferencesShow uses (IP address, SDK path, watch name,
    // connection method), here all empty.
    setInstallMembers(QString(), QString(), QString(), QString());
    // Statistics reads these three counters when it is shown, and as static members they would
    // otherwise carry over between tests.
    Login::WatchFaces = Login::WatchAPPS = Login::Connect = 0;
    parent.reset(new QWidget);
    parent->resize(1024, 748);
    parent->show();
}

void TestWindows::cleanup()
{
    parent.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestWindows::aboutTexts()
{
    auto *about = new About1(parent.data());
    about->show();
    QCOMPARE(about->windowTitle(), QStringLiteral("About tLoom"));
    QCOMPARE(text(about, "label_4"), QStringLiteral("Official webpage:"));
    QCOMPARE(text(about, "label"), QStringLiteral("<html><head/><body><p>App was written for easy using best smart "
                                                  "watch, for my mind</p></body></html>"));
    QVERIFY(text(about, "label_2").contains(QLatin1String("tLoom developers")));
    QCOMPARE(text(about, "label_3"), QStringLiteral("Version 2.1"));
    // The label is 81 by 71 and stretches its picture when painting, while the pixmap it holds
    // keeps its own 64 by 64 size.
    auto *picture = child<QLabel>(about, "label_pic");
    QCOMPARE(picture->size(), QSize(81, 71));
    QVERIFY(picture->hasScaledContents());
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));
    auto *link = child<QPushButton>(about, "pushButton");
    QVERIFY(!link->text().isEmpty());
    QVERIFY(link->isFlat());
    // Neither default nor autoDefault, so the link is never the button a dialog presses on Enter.
    QVERIFY(!link->isDefault());
    QVERIFY(!link->autoDefault());
    QVERIFY(link->font().underline());
    QCOMPARE(link->palette().color(QPalette::Active, QPalette::ButtonText), QColor(34, 15, 191));
    QCOMPARE(link->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(148, 148, 148));
}

void TestWindows::aboutLinkOpensWebPage()
{
    UrlRecorder recorder;
    // Both schemes go to the recorder because the test does not fix which scheme the configured
    // address uses.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    auto *about = new About1(parent.data());
    // A known position, checked at the end, shows that clicking the link neither moves nor hides
    // the window.
    about->move(5, 6);
    about->show();
    auto *link = child<QPushButton>(about, "pushButton");
    // Two clicks must give two identical openings: each click opens the address again.
    link->click();
    link->click();
    // The handlers are removed before any check, because a failing QCOMPARE returns at once and
    // would leave a handler pointing at the destroyed stack recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    QCOMPARE(recorder.urls.size(), 2);
    QVERIFY(recorder.urls.first().isValid());
    QCOMPARE(recorder.urls.first(), recorder.urls.last());
    // The address opened contains the button's own text, so what the user reads is what is opened.
    QVERIFY2(recorder.urls.first().toString().contains(link->text()), "the button names the address it opens");
    QVERIFY(about->isVisible());
    QCOMPARE(about->pos(), QPoint(5, 6));
}

void TestWindows::helpPage()
{
    // The resource is read raw, so the markup itself is checked before Qt parses it.
    QFile file(QStringLiteral(":/index.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    QVERIFY(html.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                            "\"http://www.w3.org/TR/html4/strict.dtd\">"));
    QVERIFY(html.contains("charset=utf-8"));
    QVERIFY(html.contains("<title></title>"));
    QVERIFY(html.contains("<style type=\"text/css\"></style>"));
    // QVERIFY2 returns at the first byte of 128 or more, so one report names the failure.
    for (char c : html)
        QVERIFY2(static_cast<unsigned char>(c) < 128, "the page is plain ASCII");
    QVERIFY(!html.contains("<a ") && !html.contains("<img"));

    // Parsing the page the way the browser would lets the test check its structure: headings, the
    // contents list and character formats.
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html));
    QStringList headings;
    QStringList contents;
    // Level 1 and 2 headings are kept as "level text". List items count as contents only while
    // exactly one heading has been seen, which means between "1 Help" and the first level 2
    // heading. For example, the item "Description" is collected, but once "2 Description" is added
    // the count is 2 and collection stops.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 1 || level == 2)
            headings << QStringLiteral("%1 %2").arg(level).arg(block.text());
        if (headings.size() == 1 && block.textList())
            contents << block.text().trimmed();
        // Each fragment is checked too, so no link or image formatting gets through even if the
        // raw checks above missed it.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QVERIFY(!it.fragment().charFormat().isAnchor());
            QVERIFY(!it.fragment().charFormat().isImageFormat());
        }
    }
    QCOMPARE(headings.value(0), QStringLiteral("1 Help"));
    // Both lists are compared letter for letter, so the contents item "Changelog" and the heading
    // "ChangeLog" must each keep their exact case.
    QCOMPARE(contents, (QStringList{"Description", "System requirements", "Pebble SDK installation", "User Guide",
                                    "Changelog", "Contacts", "Waranties", "Rights and trademarks"}));
    QCOMPARE(headings.mid(1), (QStringList{"2 Description", "2 System requirements", "2 Pebble SDK installation",
                                           "2 User Guide", "2 ChangeLog", "2 Contacts", "2 Waranties",
                                           "2 Rights and trademarks"}));
}

void TestWindows::helpPageSource()
{
    // The window is never shown here; the browser already holds its page and geometry from
    // construction.
    auto *help = new Help1(parent.data());
    auto *browser = child<QTextBrowser>(help, "textBrowser");
    QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/index.html")));
    QCOMPARE(browser->geometry(), QRect(0, 40, 621, 271));
    QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
    // The first block of the loaded document is the level 1 heading, which shows the page itself
    // was loaded.
    QCOMPARE(browser->document()->begin().text(), QStringLiteral("Help"));
    QStringList order;
    // children() lists widgets in creation order, which for siblings is also stacking order, so
    // the group box lies above the browser.
    for (QObject *object : help->children()) {
        if (object->isWidgetType())
            order << object->objectName();
    }
    QCOMPARE(order, (QStringList{"textBrowser", "groupBox"}));
}

void TestWindows::helpKeepsScrollPosition()
{
    auto *help = new Help1(parent.data());
    help->show();
    auto *browser = child<QTextBrowser>(help, "textBrowser");
    QScrollBar *bar = browser->verticalScrollBar();
    // The check only means something if the page can scroll at all.
    QVERIFY2(bar->maximum() > 0, "the page is taller than the browser");
    QCOMPARE(bar->value(), 0);
    // Integer division is used both when setting and when checking, so a maximum of 813 gives 406
    // both times.
    bar->setValue(bar->maximum() / 2);
    child<QPushButton>(help, "pushButton_2")->click();
    help->show();
    QCOMPARE(bar->value(), bar->maximum() / 2);
}

void TestWindows::preferencesForm()
{
    auto *prefs = new Preferences1(parent.data());
    QStringList order;
    for (QObject *object : prefs->children()) {
        if (object->isWidgetType())
            order << object->objectName();
    }
    // Creation order of the form's widgets, with the browse button made last.
    QCOMPARE(order, (QStringList{"PebbleMacField", "ConnectionComboBox", "label", "pushButton", "label_2",
                                 "IPAddresField", "label_3", "label_4", "PathtoSDKField", "groupBox", "btnBrowse"}));
    auto *combo = child<QComboBox>(prefs, "ConnectionComboBox");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Direct conect"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Connect over iPhone"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(text(prefs, "label"), QStringLiteral("IP address where is Listenning on:"));
    // The path field spans x 110 to 271 and the browse button starts at 280, just to its right.
    QCOMPARE(child<QPushButton>(prefs, "btnBrowse")->geometry(), QRect(280, 76, 113, 32));
    QCOMPARE(child<QLineEdit>(prefs, "PathtoSDKField")->geometry(), QRect(110, 80, 161, 21));
    QCOMPARE(prefs->windowTitle(), QStringLiteral("Preferences"));
}

void TestWindows::preferencesShow_data()
{
    // indexBefore of -1 means the window was never shown before the members are set; otherwise the
    // combo held that index. Only an exact "0" or "1" moves the combo; "2", "0 " and the empty
    // string leave whatever index it had, which is 0 for a fresh window.
    QTest::addColumn<int>("indexBefore");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("shown");
    QTest::newRow("1 over the phone") << -1 << "1" << 1;
    QTest::newRow("0 direct") << 1 << "0" << 0;
    QTest::newRow("2 keeps a fresh window's index") << -1 << "2" << 0;
    QTest::newRow("2 keeps the last index") << 1 << "2" << 1;
    QTest::newRow("trailing blank keeps the index") << 1 << "0 " << 1;
    QTest::newRow("empty keeps the index") << 1 << "" << 1;
}

void TestWindows::preferencesShow()
{
    QFETCH(int, indexBefore);
    QFETCH(QString, method);
    QFETCH(int, shown);
    auto *prefs = new Preferences1(parent.data());
    auto *combo = child<QComboBox>(prefs, "ConnectionComboBox");
    // Shows, selects and hides the window, so the combo holds an index from an earlier visit.
    if (indexBefore >= 0) {
        prefs->show();
        combo->setCurrentIndex(indexBefore);
        prefs->hide();
    }
    // The members are set after construction and after any earlier visit, so the values checked
    // below must come from the show on the next line.
    setInstallMembers(QStringLiteral("10.0.0.7"), QStringLiteral("/sdk/pebble"), QStringLiteral("Pebble 1A2B"),
                      method);
    prefs->show();
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(child<QLineEdit>(prefs, "PathtoSDKField")->text(), QStringLiteral("/sdk/pebble"));
    QCOMPARE(child<QLineEdit>(prefs, "PebbleMacField")->text(), QStringLiteral("Pebble 1A2B"));
    QCOMPARE(combo->currentIndex(), shown);
}

void TestWindows::preferencesOk()
{
    auto *prefs = new Preferences1(parent.data());
    setInstallMembers(QStringLiteral("ip"), QStringLiteral("sdk"), QStringLiteral("mac"), QStringLiteral("0"));
    prefs->show();
    child<QLineEdit>(prefs, "IPAddresField")->clear();
    child<QLineEdit>(prefs, "PathtoSDKField")->clear();
    child<QLineEdit>(prefs, "PebbleMacField")->setText(QStringLiteral("  my watch "));
    child<QComboBox>(prefs, "ConnectionComboBox")->setCurrentIndex(1);
    // The main window stores the settings when told; by then the members hold them.
    QStringList announced;
    // The lambda runs while the signal is emitted and copies the members at that moment, which
    // proves they are written before settingsConfirmed; prefs as context ends the connection with
    // the window.
    connect(prefs, &Preferences1::settingsConfirmed, prefs, [&] { announced << Login::PebbleMac << Login::Method; });
    child<QPushButton>(prefs, "pushButton")->click();
    // The watch name is stored as typed, with its blanks untrimmed.
    QCOMPARE(announced, (QStringList{"  my watch ", "1"}));
    // Cleared fields store empty strings rather than keeping "ip" and "sdk".
    QCOMPARE(Login::PebbleIP, QString());
    QCOMPARE(Login::SDKPath, QString());
    QCOMPARE(Login::PebbleMac, QStringLiteral("  my watch "));
    QCOMPARE(Login::Method, QStringLiteral("1"));
    QVERIFY(prefs->isHidden());

    // An out-of-range value is set by hand; OK then writes the combo's index as text, overwriting
    // "7" with "0".
    Login::Method = QStringLiteral("7");
    prefs->show();
    child<QComboBox>(prefs, "ConnectionComboBox")->setCurrentIndex(0);
    child<QPushButton>(prefs, "pushButton")->click();
    QCOMPARE(Login::Method, QStringLiteral("0"));
}

void TestWindows::preferencesCloseDropsEdits()
{
    auto *prefs = new Preferences1(parent.data());
    setInstallMembers(QStringLiteral("ip"), QStringLiteral("sdk"), QStringLiteral("mac"), QStringLiteral("1"));
    prefs->show();
    child<QLineEdit>(prefs, "IPAddresField")->setText(QStringLiteral("edited"));
    child<QComboBox>(prefs, "ConnectionComboBox")->setCurrentIndex(0);
    // The spy counts emissions, which must stay at zero when the window is closed instead of
    // confirmed.
    QSignalSpy confirmed(prefs, &Preferences1::settingsConfirmed);
    child<QPushButton>(prefs, "pushButton_2")->click();
    QCOMPARE(confirmed.count(), 0);
    QVERIFY(prefs->isHidden());
    // Closing leaves the members as they were, and the next show reloads the fields from them, so
    // the edits are gone.
    QCOMPARE(Login::PebbleIP, QStringLiteral("ip"));
    QCOMPARE(Login::Method, QStringLiteral("1"));
    prefs->show();
    QCOMPARE(child<QLineEdit>(prefs, "IPAddresField")->text(), QStringLiteral("ip"));
    QCOMPARE(child<QComboBox>(prefs, "ConnectionComboBox")->currentIndex(), 1);
}

void TestWindows::preferencesBrowse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("confirm");
    // An empty choice queues no answer; the row names call this the cancel case.
    QTest::newRow("choice, then close") << "/opt/pebble/bin/pebble" << false;
    QTest::newRow("choice, then OK") << "/opt/pebble/bin/pebble" << true;
    QTest::newRow("cancel, then close") << "" << false;
    QTest::newRow("cancel, then OK stores the empty path") << "" << true;
}

void TestWindows::preferencesBrowse()
{
    QFETCH(QString, chosen);
    QFETCH(bool, confirm);
    TestSupport::ScriptedDialogs dialogs;
    if (!chosen.isEmpty())
        dialogs.queueFileName(chosen);
    auto *prefs = new Preferences1(parent.data());
    // Set before show, so it is the value OK or close must keep or replace.
    Login::SDKPath = QStringLiteral("/old/sdk");
    prefs->show();
    child<QPushButton>(prefs, "btnBrowse")->click();

    QCOMPARE(dialogs.fileRequestCount(), 1);
    const Dialogs::FileRequest request = Dialogs::script().fileRequests.first();
    QCOMPARE(request.caption, QStringLiteral("Open File"));
    QCOMPARE(request.dir, QStandardPaths::locate(QStandardPaths::HomeLocation, QString(),
                                                 QStandardPaths::LocateDirectory));
    // Guards against a pass where locate found nothing and two empty strings matched.
    QVERIFY(!request.dir.isEmpty());
    QCOMPARE(request.filter, QStringLiteral("All files (*)"));
    QVERIFY(request.hadSelectedFilter);
    QCOMPARE(request.selectedFilter, QStringLiteral("All files (*)"));

    // The field already shows the choice, empty after a cancel, but Login::SDKPath changes only on
    // OK, which then stores the field even when it is empty.
    QCOMPARE(child<QLineEdit>(prefs, "PathtoSDKField")->text(), chosen);
    QCOMPARE(Login::SDKPath, QStringLiteral("/old/sdk"));
    child<QPushButton>(prefs, confirm ? "pushButton" : "pushButton_2")->click();
    QCOMPARE(Login::SDKPath, confirm ? chosen : QStringLiteral("/old/sdk"));
    // Browsing must not raise any message box.
    QCOMPARE(dialogs.boxCount(), 0);
}

void TestWindows::statisticsForm()
{
    auto *stats = new Statistics1(parent.data());
    struct Label { const char *name; const char *text; QRect geometry; };
    // Each row gives a label's name, its text before the first show and its geometry, listed in
    // creation order; the group box comes after them all.
    const Label labels[] = {
        {"label_7", "Screenshots:", QRect(20, 120, 80, 16)},
        {"label_13", "Base:", QRect(20, 150, 80, 16)},
        {"label_14", "DB status:", QRect(20, 180, 80, 16)},
        {"WatchAppsLbl", "0", QRect(110, 70, 59, 16)},
        {"WatchFacesLbl", "0", QRect(110, 40, 59, 16)},
        {"AllLbl", "0", QRect(50, 95, 59, 16)},
        {"label_8", "All:", QRect(20, 95, 21, 16)},
        {"label_6", "WatchApps:", QRect(20, 70, 80, 16)},
        {"label_5", "WatchFaces:", QRect(20, 40, 80, 16)},
        {"label_sec_status", "TextLabel", QRect(110, 180, 101, 16)},
        {"BaseLbl", "0", QRect(110, 150, 59, 16)},
        {"ScreenshotsLbl", "0", QRect(110, 120, 59, 16)},
    };
    QStringList order;
    for (QObject *object : stats->children()) {
        if (object->isWidgetType())
            order << object->objectName();
    }
    QStringList expectedOrder;
    for (const Label &l : labels) {
        expectedOrder << QLatin1String(l.name);
        QCOMPARE(text(stats, l.name), QLatin1String(l.text));
        QCOMPARE(child<QLabel>(stats, l.name)->geometry(), l.geometry);
    }
    QCOMPARE(order, expectedOrder << QStringLiteral("groupBox"));
    QCOMPARE(child<QLabel>(stats, "BaseLbl")->font().family(), QStringLiteral("Helvetica"));
    QVERIFY(child<QLabel>(stats, "BaseLbl")->font().bold());
    QVERIFY(child<QLabel>(stats, "label_sec_status")->font().bold());
    QCOMPARE(child<QLabel>(stats, "label_sec_status")->font().pixelSize(), 12);
    QCOMPARE(stats->windowTitle(), QStringLiteral("Statistics"));
}

void TestWindows::statisticsShow()
{
    const QString images = TestSupport::workingFolder() + QLatin1String("/Images");
    auto *stats = new Statistics1(parent.data());
    // Set before the first show: All is the sum, 3 + 2 = 5.
    Login::WatchFaces = 3;
    Login::WatchAPPS = 2;
    Login::Connect = 1;
    stats->show();
    QCOMPARE(text(stats, "WatchFacesLbl"), QStringLiteral("3"));
    QCOMPARE(text(stats, "WatchAppsLbl"), QStringLiteral("2"));
    QCOMPARE(text(stats, "AllLbl"), QStringLiteral("5"));
    // No archive exists yet, so the size reads zero bytes.
    QCOMPARE(text(stats, "BaseLbl"), QStringLiteral("0.00 bytes"));
    QCOMPARE(text(stats, "ScreenshotsLbl"), QStringLiteral("0"));
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Connected..."));

    // Every entry counts but hidden ones; the size is the archive's as it lies.
    QVERIFY(QDir().mkpath(images + QLatin1String("/folder")));
    writeFile(images + QLatin1String("/a.png"), 10);
    writeFile(images + QLatin1String("/notes.txt"), 10);
    writeFile(images + QLatin1String("/.hidden"), 10);
    writeFile(TestSupport::documents() + QLatin1String("/Loomcase.lcv"), 1375);
    Login::WatchFaces = 0;
    Login::Connect = 0;
    // show() on a window that is already visible does not refresh it, so the old 3 remains; only a
    // hide and a new show reload the labels.
    stats->show();
    QCOMPARE(text(stats, "WatchFacesLbl"), QStringLiteral("3"));
    child<QPushButton>(stats, "pushButton_2")->click();
    stats->show();
    QCOMPARE(text(stats, "WatchFacesLbl"), QStringLiteral("0"));
    // WatchAPPS is still 2 and WatchFaces is now 0, so All is 0 + 2 = 2.
    QCOMPARE(text(stats, "AllLbl"), QStringLiteral("2"));
    // The subfolder, a.png and notes.txt count; .hidden does not, which gives 3.
    QCOMPARE(text(stats, "ScreenshotsLbl"), QStringLiteral("3"));
    // 1375 / 1000 = 1.375, shown with two decimals as 1.38 KB.
    QCOMPARE(text(stats, "BaseLbl"), QStringLiteral("1.38 KB"));
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Faild to  open the database"));
}

void TestWindows::statisticsStatusOtherValue()
{
    auto *stats = new Statistics1(parent.data());
    // A Connect of 2 leaves the label at its initial "TextLabel". After 1 sets "Connected...", -1
    // leaves that text in place: values other than 0 and 1 change nothing.
    Login::Connect = 2;
    stats->show();
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("TextLabel"));
    stats->hide();
    Login::Connect = 1;
    stats->show();
    stats->hide();
    Login::Connect = -1;
    stats->show();
    QCOMPARE(text(stats, "label_sec_status"), QStringLiteral("Connected..."));
}

// Builds the application object and runs each private slot in declaration order, with init and
// cleanup around every one.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
