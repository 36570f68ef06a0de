// The message boxes of the Dialogs seam: what they show, scripted and real.
#include "dialogs.h"
#include "login.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <QtTest>

namespace {

// A received catalogue can make its database say anything: here a
// constraint's name answers the kind action's update with markup and a link.
const QString HostileText = QStringLiteral("<a href=\"file:///etc/passwd\">Open <b>me</b></a><img src=\"x.png\">");

// Starts from the template catalogue, then makes the database refuse changes to Nastroyki with
// HostileText as its message, so that update fails and shows the markup.
void makeHostileCatalogue()
{
    TestSupport::installTemplateCatalogue();
    QVERIFY(TestSupport::refuseChanges(QStringLiteral("Nastroyki"), HostileText));
}

// Triggers the first action of the main toolbar, the kind action whose update writes to Nastroyki.
void chooseWatchfaces(Login &w)
{
    w.findChild<QToolBar *>(QStringLiteral("mainToolBar"))->actions().first()->trigger();
}

// What a real box showed while it was open.
struct SeenBox
{
    // Stays false when the modal is not a QMessageBox. The other fields then keep their defaults
    // and every later comparison fails.
    bool isBox = false;
    QString title;
    QString text;
    // The box's own setting, which can differ from what its inner label ends up using.
    Qt::TextFormat boxFormat = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    QString labelText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

SeenBox look(QWidget *modal)
{
    SeenBox seen;
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return seen;
    seen.isBox = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.boxFormat = box->textFormat();
    seen.icon = box->icon();
    // The label is what the user sees; its format decides whether markup
    // renders and links open.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        seen.labelFormat = label->textFormat();
        seen.labelText = label->text();
    }
    for (QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    return seen;
}

// A box that was closed but still exists counts as left over, so each test checks that the box was
// deleted, not just hidden.
bool messageBoxLeft()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget))
            return true;
    }
    return false;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void realBoxShowsPlainText_data();
    void realBoxShowsPlainText();
    void databaseMarkupInRealErrorBox();
    void databaseMarkupInScriptedErrorBox();
};

void TestDialogs::realBoxShowsPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Saved");
    QTest::newRow("link") << HostileText;
    // Qt's guess would treat this as markup, so under AutoText it would render bold and italic.
    QTest::newRow("markup Qt would guess as rich text") << QStringLiteral("<b>bold</b> & <i>more</i>");
    // As plain text, &amp; shows as its five characters rather than as an ampersand.
    QTest::newRow("entity stays as written") << QStringLiteral("a &amp; b");
}

void TestDialogs::realBoxShowsPlainText()
{
    QFETCH(QString, text);
    SeenBox seen;
    // Starts at NoButton, so a critical() call that never returned fails the Ok comparison.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The first lambda opens the box; the second runs while it is open and takes a snapshot of it.
    const bool opened = TestSupport::withRealModal(
        [&] { answer = Dialogs::critical(nullptr, QStringLiteral("Title <b>"), text); },
        [&](QWidget *modal) { seen = look(modal); });
    QVERIFY(opened);
    QVERIFY(seen.isBox);
    // Markup in the title stays as written too.
    QCOMPARE(seen.title, QStringLiteral("Title <b>"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.boxFormat, Qt::PlainText);
    QCOMPARE(seen.labelFormat, Qt::PlainText);
    QCOMPARE(seen.labelText, text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons.size(), 1);
    QCOMPARE(int(answer), int(QMessageBox::Ok));
    QVERIFY(!messageBoxLeft());
}

// Through the window: the kind action's failed update shows the database's
// text, markup and all, as it stands.
void TestDialogs::databaseMarkupInRealErrorBox()
{
    makeHostileCatalogue();
    Login w;
    SeenBox seen;
    const bool opened = TestSupport::withRealModal([&] { chooseWatchfaces(w); },
                                                   [&](QWidget *modal) { seen = look(modal); });
    QVERIFY(opened);
    QVERIFY(seen.isBox);
    QCOMPARE(seen.title, QStringLiteral("error::"));
    QVERIFY2(seen.text.contains(HostileText), qPrintable(seen.text));
    QCOMPARE(seen.boxFormat, Qt::PlainText);
    QCOMPARE(seen.labelFormat, Qt::PlainText);
    QCOMPARE(seen.labelText, seen.text);
    QVERIFY(!messageBoxLeft());
}

// The scripted seam records the same title, text and format without opening a window.
void TestDialogs::databaseMarkupInScriptedErrorBox()
{
    makeHostileCatalogue();
    Login w;
    TestSupport::ScriptedDialogs dialogs;
    chooseWatchfaces(w);
    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(HostileText), qPrintable(dialogs.boxText(0)));
    QCOMPARE(dialogs.boxFormat(0), Qt::PlainText);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
