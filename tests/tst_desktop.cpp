// The windows on a real X server at 96 dpi, with or without a window manager
// (desktop/run-on-x.sh starts both; TLOOM_DESKTOP_WM says which). Set
// TLOOM_SCREENSHOT_DIR to keep a PNG of the screen at each step.
#include "about1.h"
#include "login.h"
#include "preferences1.h"
#include "screenfit.h"
#include "statistics1.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopedPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QWindow>
#include <QtTest>

namespace {

// Only the exact value "1" counts. This decides whether frame margins are awaited, which suffix
// screenshots get and which branch of the fit test runs.
bool windowManagerExpected()
{
    return qgetenv("TLOOM_DESKTOP_WM") == "1";
}

// Uses the first screen in Qt's list. Its available geometry leaves out any area the desktop
// reserves, so with a window manager it can be smaller than the screen.
QRect availableArea()
{
    return QGuiApplication::screens().first()->availableGeometry();
}

// Does nothing unless the screenshot directory is set. Pending events are processed first, so the
// grab of window 0 (the whole screen) shows the latest layout. For example, step "main" on a
// 1024x768 screen with a window manager is saved as main-1024x768-wm.png.
void saveScreen(const QString &name)
{
    const QString dir = qEnvironmentVariable("TLOOM_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QString suffix = windowManagerExpected() ? QStringLiteral("-wm") : QStringLiteral("-bare");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString file = QStringLiteral("%1/%2-%3x%4%5.png").arg(dir, name).arg(screen.width()).arg(screen.height())
                             .arg(suffix);
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

// Waits until the window manager has framed the window (its margins are
// known), or, without one, just until the window is on screen.
bool waitUntilFramed(QWidget *window)
{
    // Without exposure there is nothing to measure, so the caller fails at once.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Without a window manager the margins stay null, so there is nothing more to wait for. With
    // one, null margins mean the frame has not arrived yet, and the wait gives up after ten
    // seconds.
    return !windowManagerExpected()
        || QTest::qWaitFor([window] { return !window->windowHandle()->frameMargins().isNull(); }, 10000);
}

// xdotool drives the real pointer, so the events come through the X server
// and the window manager as a user's would.
bool pointer(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // A timeout, a crash or a non-zero exit all count as failure. The warning carries the
    // arguments and xdotool's stderr, so the test log shows which step broke.
    if (!xdotool.waitForFinished(10000) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
        qWarning("xdotool %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 qPrintable(QString::fromLocal8Bit(xdotool.readAllStandardError())));
        return false;
    }
    return true;
}

QStringList moveTo(const QPoint &p)
{
    // --sync keeps xdotool from exiting until the pointer has reached the point. The list is
    // returned so callers can append further commands, such as a click, to the same run.
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())};
}

QString describe(const QWidget *widget, const QString &text)
{
    return QStringLiteral("%1 \"%2\"").arg(widget->objectName(), text);
}

// Why one line of text, placed in `room` as the widget's style places it, is
// cut, or an empty text when all its ink shows. The line's leading may run
// over; the glyphs may not.
QString lineCut(const QWidget *widget, const QString &text, const QRect &room, Qt::Alignment alignment)
{
    // The line box is the text's advance width by the font's full height, placed in room with the
    // given alignment. The ink rectangle is the tight glyph bounds, shifted from baseline
    // coordinates (hence the ascent) into that box.
    const QFontMetrics metrics(widget->font());
    const QRect line = QStyle::alignedRect(Qt::LeftToRight, alignment,
                                           QSize(metrics.horizontalAdvance(text), metrics.height()), room);
    const QRect ink = metrics.tightBoundingRect(text).translated(line.left(), line.top() + metrics.ascent());
    // Passes only when the advance fits the width and every inked pixel lies inside room.
    // alignedRect keeps the size it is given, so a 120-pixel text in a 100-pixel room yields a
    // 120-pixel box and fails the width test.
    if (line.width() <= room.width() && room.contains(ink))
        return QString();
    // The ink's top and bottom are given relative to the room's top, so a negative top means
    // glyphs reach above the room.
    return QStringLiteral("%1 needs %2 wide, ink %3..%4 high, in %5 x %6")
        .arg(describe(widget, text))
        .arg(line.width())
        .arg(ink.top() - room.top())
        .arg(ink.bottom() - room.top())
        .arg(room.width())
        .arg(room.height());
}

// Why a label's text does not show whole, or an empty text when it does.
QString labelCut(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const QString text = label->text();
    // An AutoText label counts as rich whenever Qt's markup guess would say so, because that is
    // the case in which the label renders it as markup.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    // Rich or wrapping text is laid out the way a label does: a document with no margin at the
    // room's width. It is cut if the ideal width is wider (an unbreakable word) or the laid-out
    // height is taller than the contents rectangle.
    if (rich || label->wordWrap()) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        if (rich)
            document.setHtml(text);
        else
            document.setPlainText(text);
        document.setTextWidth(room.width());
        if (document.idealWidth() > room.width() || document.size().height() > room.height())
            return QStringLiteral("%1 needs %2 x %3 of %4 x %5")
                .arg(describe(label, text))
                .arg(document.idealWidth())
                .arg(document.size().height())
                .arg(room.width())
                .arg(room.height());
        return QString();
    }
    // Single-line plain text is measured with the label's own alignment.
    return lineCut(label, text, room, label->alignment());
}

QString buttonCut(const QPushButton *button)
{
    // Rebuilds the option the button paints with, text, icon and flatness included, so the style
    // reports the same contents rectangle it uses when drawing.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return lineCut(button, button->text(), room, Qt::AlignCenter);
}

QStringList comboCuts(const QComboBox *combo)
{
    // Every item is checked against the edit field's rectangle, not only the current one, because
    // any item can be chosen. The result holds one entry per item, empty where the item fits.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    QStringList cuts;
    for (int i = 0; i < combo->count(); ++i)
        cuts << lineCut(combo, combo->itemText(i), room, Qt::AlignLeft | Qt::AlignVCenter);
    return cuts;
}

} // namespace

// Each test owns its windows by scope, so they are deleted when it returns.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void mainWindowFitsScreen();
    void textsShowWhole_data();
    void textsShowWhole();
    void mainWindowKeepsDesktopFont();
    void dragLeavesCornerAtPointer();
};

void TestDesktop::initTestCase()
{
    // xdotool drives the X pointer, so only the xcb platform gives these tests a real server and
    // window manager.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Xvfb derives the dots per inch from a whole number of millimetres.
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
    // Cleared once before any Login is built, so every test starts from the same documents.
    TestSupport::clearDocuments();
}

void TestDesktop::cleanup()
{
    // Waits until every top-level widget is gone, so one test's windows cannot affect the
    // placement or fonts of the next.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestDesktop::mainWindowFitsScreen()
{
    QScopedPointer<Login> w(new Login);
    w->show();
    QVERIFY(waitUntilFramed(w.data()));

    const QRect available = availableArea();
    const QMargins frame = w->windowHandle()->frameMargins();
    // Builds the failure message only when needed, from the frame geometry and the available size
    // at that moment.
    const auto where = [&] {
        const QRect f = w->frameGeometry();
        return QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
            .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).arg(available.width()).arg(available.height());
    };
    // A window manager may place and resize the frame after the window is shown, so containment is
    // retried for up to ten seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(available.contains(w->frameGeometry()), qPrintable(where()), 10000);
    saveScreen(QStringLiteral("main"));
    // The status bar is the window's lowest part: it must be on screen too.
    const QRect status(w->statusBar()->mapToGlobal(QPoint(0, 0)), w->statusBar()->size());
    QVERIFY(available.contains(status));

    auto *table = w->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    // With a frame, the frame must cover the available area exactly. The client size, table size
    // and eight column widths must then equal what fitToScreen computes from that area and the
    // frame margins.
    if (windowManagerExpected()) {
        QVERIFY(!frame.isNull());
        QCOMPARE(w->frameGeometry(), available);
        const ScreenFit fit = fitToScreen(available.size(), frame);
        QCOMPARE(w->size(), fit.window);
        QCOMPARE(table->size(), fit.table);
        for (int column = 0; column < 8; ++column)
            QCOMPARE(table->columnWidth(column), fit.columnWidths.at(column));
        return;
    }
    // Without a frame the window is exactly as it is on the phone.
    QVERIFY(frame.isNull());
    QCOMPARE(w->size(), available.size());
    QCOMPARE(w->minimumSize(), available.size());
    QCOMPARE(w->maximumSize(), available.size());
    // Only the 1024x748 area has known numbers: a 1019x618 table and eight columns summing to 872
    // pixels. Other areas check only the fixed size.
    if (available.size() == QSize(1024, 748)) {
        QCOMPARE(table->size(), QSize(1019, 618));
        const int widths[] = {128, 144, 204, 73, 64, 93, 73, 93};
        for (int column = 0; column < 8; ++column)
            QCOMPARE(table->columnWidth(column), widths[column]);
    }
}

void TestDesktop::textsShowWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("About") << "About1";
    QTest::newRow("Preferences") << "Preferences1";
    QTest::newRow("Statistics") << "Statistics1";
}

void TestDesktop::textsShowWhole()
{
    QFETCH(QString, kind);
    // Set before any window is built, so the shown texts are those of a connected session with
    // non-zero counts.
    Login::WatchFaces = 12;
    Login::WatchAPPS = 7;
    // The form leaves 101 pixels for the status: "Connected..." fits, the
    // failure text never did.
    Login::Connect = 1;
    Login::Method = QStringLiteral("1");

    // The window under test is a child of a 1024x748 widget, moved to 100,100 inside it. Only the
    // parent is a top-level window, and the scoped pointer deletes both.
    QScopedPointer<QWidget> parent(new QWidget);
    parent->resize(1024, 748);
    QWidget *window = kind == QLatin1String("About1")         ? static_cast<QWidget *>(new About1(parent.data()))
                      : kind == QLatin1String("Preferences1") ? static_cast<QWidget *>(new Preferences1(parent.data()))
                                                              : static_cast<QWidget *>(new Statistics1(parent.data()));
    window->move(100, 100);
    window->show();
    parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(parent.data()));
    saveScreen(kind);

    QStringList cuts;
    // Empty labels and buttons are skipped, since they have no text to cut.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            cuts << labelCut(label);
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->text().isEmpty())
            cuts << buttonCut(button);
    }
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        cuts << comboCuts(combo);
    // Each helper returns an empty text when the widget's text shows whole. What remains are
    // failures, joined into one message.
    cuts.removeAll(QString());
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QStringLiteral("; "))));
}

void TestDesktop::mainWindowKeepsDesktopFont()
{
    QScopedPointer<Login> w(new Login);
    auto *add = w->findChild<QPushButton *>(QStringLiteral("AddButton"));
    // A pixel size of -1 means the 12-point size was set in points, so it scales with the screen's
    // dpi. The window itself keeps the application's point size.
    QCOMPARE(add->font().pointSize(), 12);
    QCOMPARE(add->font().pixelSize(), -1);
    QCOMPARE(w->font().pointSize(), QApplication::font().pointSize());
}

// The About box is a child of the main window. After a drag it must sit with its top-left corner
// at the pointer's release point, not at the press offset.
void TestDesktop::dragLeavesCornerAtPointer()
{
    QScopedPointer<Login> w(new Login);
    w->show();
    QVERIFY(waitUntilFramed(w.data()));
    QVERIFY(QMetaObject::invokeMethod(w.data(), "on_actionAbout_Tallyloom_triggered"));
    auto *about = w->findChild<About1 *>();
    QVERIFY(about && about->isVisible());
    auto *band = about->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    // A point inside the group box, 200 across and 35 down, in screen coordinates as xdotool
    // needs.
    const QPoint onBand = band->mapToGlobal(QPoint(200, 35));

    // The first click arms dragging; the next press and move drag.
    QVERIFY(pointer(moveTo(onBand) << QStringLiteral("click") << QStringLiteral("1")));
    QTest::qWait(100);
    // The release point lies 150 pixels left of and 120 below the press point.
    const QPoint target = onBand + QPoint(-150, 120);
    QVERIFY(pointer(QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
    QVERIFY(pointer(moveTo(onBand + QPoint(-10, 10))));
    QVERIFY(pointer(moveTo(target)));
    // While the button is still down the box follows the pointer, so its corner reaches the target
    // before the release.
    QTRY_COMPARE_WITH_TIMEOUT(about->mapToGlobal(QPoint(0, 0)), target, 10000);
    QVERIFY(pointer(QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTest::qWait(100);
    // Checked again after the release, which must leave the box where the drag put it.
    QCOMPARE(about->mapToGlobal(QPoint(0, 0)), target);
    // pos() is in the parent's coordinates, so the global target is mapped into the Login window.
    QCOMPARE(about->pos(), w->mapFromGlobal(target));
    saveScreen(QStringLiteral("dragged"));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
