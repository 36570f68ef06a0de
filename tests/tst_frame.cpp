// The frame the four secondary windows share: mask, shadow, title chrome,
// dragging by the title band and closing.
#include "about1.h"
#include "help1.h"
#include "preferences1.h"
#include "secondarywindow.h"
#include "statistics1.h"
#include "testsupport.h"

#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopedPointer>
#include <QtTest>

namespace {

// Picks one of the four window classes by name, and any name not matched falls through to
// Statistics1. Each window is created as a child of `parent`, so it is deleted along with `parent`
// in cleanup() and the tests never free it themselves.
QWidget *makeWindow(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("About1"))
        return new About1(parent);
    if (kind == QLatin1String("Help1"))
        return new Help1(parent);
    if (kind == QLatin1String("Preferences1"))
        return new Preferences1(parent);
    return new Statistics1(parent);
}

// Shared data table for four tests: the window kind, its expected fixed size, and the geometry of
// its title group box. The band starts above the window (y of -20 or -25) and is 61 pixels tall in
// every row.
void addWindowColumns()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("band");
    QTest::newRow("About1") << "About1" << QSize(300, 300) << QRect(1, -20, 301, 61);
    QTest::newRow("Help1") << "Help1" << QSize(620, 310) << QRect(0, -20, 621, 61);
    QTest::newRow("Preferences1") << "Preferences1" << QSize(400, 280) << QRect(0, -25, 401, 61);
    QTest::newRow("Statistics1") << "Statistics1" << QSize(220, 220) << QRect(0, -25, 220, 61);
}

// Only the global position varies; the local and window positions are fixed at (5, 5). The tests
// show the frame places the window from the global position alone. sendEvent delivers the event
// synchronously to `receiver`, with no window system and therefore no mouse grab or propagation up
// to the parent.
void send(QWidget *receiver, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          const QPoint &globalPos)
{
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), QPointF(globalPos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// The release reports Qt::NoButton as held because nothing is still pressed once the button goes
// up.
void click(QWidget *receiver, Qt::MouseButton button)
{
    send(receiver, QEvent::MouseButtonPress, button, button, QPoint(400, 400));
    send(receiver, QEvent::MouseButtonRelease, button, Qt::NoButton, QPoint(400, 400));
}

// A press on `receiver` followed by a move with the button held.
void drag(QWidget *receiver, const QPoint &to)
{
    // The press point (300, 300) never becomes the corner. armedDragFollowsPointer shows the
    // corner landing on the move point, with no offset kept from the press.
    send(receiver, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(300, 300));
    send(receiver, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
}

// The window's top-left corner in screen coordinates.
QPoint cornerOnScreen(const QWidget *window)
{
    // This differs from pos() because each window is a child widget positioned relative to
    // `parent`, which init() moves to (40, 30).
    return window->mapToGlobal(QPoint(0, 0));
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function, and again for each row of a
// data-driven test. Each case therefore gets a fresh parent.
class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowProperties_data();
    void windowProperties();
    void mask_data();
    void mask();
    void shadow_data();
    void shadow();
    void titleChrome_data();
    void titleChrome();
    void closeButtonOnlyHides_data();
    void closeButtonOnlyHides();

    void noDragBeforeFirstLeftRelease();
    void otherButtonsDoNotArm_data();
    void otherButtonsDoNotArm();
    void armedDragFollowsPointer();
    void pressOnButtonNeverMoves_data();
    void pressOnButtonNeverMoves();
    void armedStaysAcrossHideAndShow();
    void pointerThroughWindowSystem_data();
    void pointerThroughWindowSystem();

    void centredPosition_data();
    void centredPosition();

private:
    // Owns the top-level host widget for the current case, and through it every window the case
    // creates.
    QScopedPointer<QWidget> parent;
};

void TestFrame::init()
{
    parent.reset(new QWidget);
    // Same size as the main window used in the centredPosition rows.
    parent->resize(1024, 748);
    // Away from the screen's origin, where screen and parent positions differ.
    parent->move(40, 30);
    // Shown first so that a window shown later as its child actually becomes visible.
    parent->show();
}

void TestFrame::cleanup()
{
    parent.reset();
    // Fails if any widget survived as its own top-level, for example a window that was not
    // parented to `parent`.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestFrame::windowProperties_data()
{
    addWindowColumns();
}

void TestFrame::windowProperties()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QWidget *window = makeWindow(kind, parent.data());
    QCOMPARE(window->objectName(), kind);
    QCOMPARE(window->parentWidget(), parent.data());
    // The windows are plain child widgets, not top-level windows, so their positions are in parent
    // coordinates.
    QVERIFY(!window->isWindow());
    QCOMPARE(window->windowType(), Qt::Widget);
    QCOMPARE(window->size(), size);
    // Equal minimum and maximum sizes pin each window to exactly the size in the table.
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);
    QVERIFY(window->autoFillBackground());
    // Statistics keeps QWidget's default policy; the others are fixed.
    const QSizePolicy::Policy expected = kind == QLatin1String("Statistics1") ? QSizePolicy::Preferred
                                                                              : QSizePolicy::Fixed;
    QCOMPARE(window->sizePolicy().horizontalPolicy(), expected);
    QCOMPARE(window->sizePolicy().verticalPolicy(), expected);
}

void TestFrame::mask_data()
{
    addWindowColumns();
}

void TestFrame::mask()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QWidget *window = makeWindow(kind, parent.data());
    const QRegion mask = window->mask();
    // The bounding-rect check confirms the rounded mask still reaches all four edges of the
    // widget.
    QCOMPARE(mask, SecondaryWindow::roundedMask(size));
    QCOMPARE(mask.boundingRect(), QRect(QPoint(0, 0), size));
    const int w = size.width();
    const int h = size.height();

    // Corner pixels and (1, 1) are cut away by the rounding, while (3, 3) lies inside it. The
    // corners are probed symmetrically at both ends.
    const QPoint outside[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {1, 1}, {w - 2, h - 2}};
    for (const QPoint &p : outside)
        QVERIFY2(!mask.contains(p), qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    // For About1 (300 x 300): (8, 0) and (291, 0) lie on the top edge, and (299, 8) lies on the
    // right edge.
    const QPoint inside[] = {{8, 0}, {0, 8}, {w - 9, 0}, {0, h - 9}, {w - 1, 8}, {8, h - 1},
                             {w / 2, h / 2}, {3, 3}, {w - 4, h - 4}};
    for (const QPoint &p : inside)
        QVERIFY2(mask.contains(p), qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    // The straight edges stop 8 pixels short of each corner.
    QVERIFY(!mask.contains(QPoint(7, 0)));
    // The mirror of (7, 0) on the right side. For a width of 300 this is x = 292, one pixel past
    // the last inside point at 291.
    QVERIFY(!mask.contains(QPoint(w - 8, 0)));
}

void TestFrame::shadow_data()
{
    addWindowColumns();
}

void TestFrame::shadow()
{
    QFETCH(QString, kind);
    QWidget *window = makeWindow(kind, parent.data());
    // A QPointer resets to null when the effect is destroyed, which lets the test see that
    // deleting the window also deleted the effect.
    QPointer<QGraphicsDropShadowEffect> effect = qobject_cast<QGraphicsDropShadowEffect *>(window->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->blurRadius(), 50.0);
    QCOMPARE(effect->offset(), QPointF(0, 0));
    // A default-constructed effect supplies the reference colour, so the shadow must keep Qt's
    // default colour.
    QCOMPARE(effect->color(), QGraphicsDropShadowEffect().color());
    // The effect has no QObject parent. Its lifetime comes from the widget's graphics-effect slot,
    // which deletes the effect with the widget.
    QVERIFY(!effect->parent());
    delete window;
    QVERIFY2(effect.isNull(), "the window owns its shadow");
}

void TestFrame::titleChrome_data()
{
    addWindowColumns();
}

void TestFrame::titleChrome()
{
    QFETCH(QString, kind);
    QFETCH(QRect, band);
    QWidget *window = makeWindow(kind, parent.data());
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    QVERIFY(groupBox);
    // findChild searches recursively, so this also requires the band to be a direct child of the
    // window.
    QCOMPARE(groupBox->parentWidget(), window);
    QCOMPARE(groupBox->geometry(), band);
    QVERIFY(groupBox->title().isEmpty());
    QVERIFY(!groupBox->autoFillBackground());
    QVERIFY(groupBox->styleSheet().isEmpty());
    QVERIFY(!groupBox->isHidden());
    // Only Statistics1 caps the band's width, at 230 pixels. The others keep the unlimited
    // default.
    QCOMPARE(groupBox->maximumWidth(), kind == QLatin1String("Statistics1") ? 230 : QWIDGETSIZE_MAX);

    const QString grey = QStringLiteral("background-color: lightgray;\n border-style: solid;\n border-width:1px;\n"
                                        " border-radius:13px;\n border-color: red;\n");
    const QString red = QStringLiteral("background-color: red;\n border-style: solid;\n border-width:1px;\n"
                                       " border-radius:13px;\n border-color: red;\n\n");
    // The length checks guard the expected literals themselves. The red sheet is 111 - 6 + 1 = 106
    // characters: "red" is six shorter than "lightgray", and the red sheet ends with one extra
    // "\n".
    QCOMPARE(grey.size(), 111);
    QCOMPARE(red.size(), 106);
    struct Button { const char *name; int x; bool enabled; QColor colour; QString sheet; };
    // Three 26-pixel squares at y 30. Red is at x 10 and the disabled greys are at 50 and 90.
    // (211, 211, 211) is the RGB value of the lightgray named in the sheet.
    const Button buttons[] = {
        {"pushButton_3", 50, false, QColor(211, 211, 211), grey},
        {"pushButton_4", 90, false, QColor(211, 211, 211), grey},
        {"pushButton_2", 10, true, QColor(255, 0, 0), red},
    };
    QStringList order;
    for (QObject *child : groupBox->children())
        order << child->objectName();
    // Compares every QObject child, not just the buttons, so the band must hold exactly these
    // three children in this creation order.
    QCOMPARE(order, (QStringList{"pushButton_3", "pushButton_4", "pushButton_2"}));
    for (const Button &b : buttons) {
        auto *button = groupBox->findChild<QPushButton *>(QLatin1String(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->geometry(), QRect(b.x, 30, 26, 26));
        QCOMPARE(button->isEnabled(), b.enabled);
        QVERIFY(button->text().isEmpty());
        QVERIFY(!button->isFlat());
        QVERIFY(!button->autoFillBackground());
        QCOMPARE(button->styleSheet(), b.sheet);
        // Every colour group and role is checked, so a disabled grey button looks the same as an
        // enabled one.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window}) {
                QCOMPARE(button->palette().brush(group, role).style(), Qt::SolidPattern);
                QCOMPARE(button->palette().color(group, role), b.colour);
            }
        }
    }
}

void TestFrame::closeButtonOnlyHides_data()
{
    addWindowColumns();
}

void TestFrame::closeButtonOnlyHides()
{
    QFETCH(QString, kind);
    // A QPointer turns null if the window is deleted, which lets the test tell hiding apart from
    // deletion.
    QPointer<QWidget> window = makeWindow(kind, parent.data());
    window->move(30, 40);
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    // The grey buttons are disabled, and click() on a disabled button does nothing, so the window
    // stays visible.
    groupBox->findChild<QPushButton *>(QStringLiteral("pushButton_3"))->click();
    groupBox->findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    QVERIFY(window->isVisible());
    groupBox->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    QVERIFY(window);
    QVERIFY(window->isHidden());
    // Hiding leaves the geometry untouched, so showing the window again brings it back at the same
    // spot.
    QCOMPARE(window->pos(), QPoint(30, 40));
    window->show();
    QVERIFY(window->isVisible());
}

void TestFrame::noDragBeforeFirstLeftRelease()
{
    QWidget *window = new About1(parent.data());
    window->move(10, 20);
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    // Dragging is armed only by a left release on the band. A press and moves without that earlier
    // release leave the window in place.
    drag(groupBox, QPoint(200, 150));
    send(groupBox, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(250, 160));
    QCOMPARE(window->pos(), QPoint(10, 20));
}

void TestFrame::otherButtonsDoNotArm_data()
{
    QTest::addColumn<int>("buttonValue");
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TestFrame::otherButtonsDoNotArm()
{
    QFETCH(int, buttonValue);
    // The data column stores the button as an int, and it is converted back to the enum here.
    const auto button = Qt::MouseButton(buttonValue);
    auto *window = new Statistics1(parent.data());
    window->move(10, 20);
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), button,
                        Qt::NoButton, Qt::NoModifier);
    // Calls the filter directly. A non-left release is not consumed, and the drag below shows it
    // does not arm either.
    QVERIFY2(!window->eventFilter(groupBox, &release), "the release is passed on to the title band");
    click(groupBox, button);
    drag(groupBox, QPoint(200, 150));
    QCOMPARE(window->pos(), QPoint(10, 20));
}

void TestFrame::armedDragFollowsPointer()
{
    auto *window = new Preferences1(parent.data());
    window->move(10, 20);
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));

    QMouseEvent leftRelease(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // A left release on the band arms dragging, and the filter consumes it by returning true.
    QVERIFY2(window->eventFilter(groupBox, &leftRelease), "the left release is consumed");
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(123.4, 56.6), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The filter moves the window but still returns false, so the band sees the move as well.
    // Global (123.4, 56.6) rounds to (123, 57).
    QVERIFY2(!window->eventFilter(groupBox, &move), "the title band still gets the move");
    // The corner goes to the pointer's rounded screen position.
    QVERIFY(parent->mapToGlobal(QPoint(0, 0)) != QPoint(0, 0));
    QCOMPARE(cornerOnScreen(window), QPoint(123, 57));

    drag(groupBox, QPoint(200, 150));
    QCOMPARE(cornerOnScreen(window), QPoint(200, 150));
    // No clamping is applied: a negative x and a y beyond the parent's 748-pixel height are both
    // taken as given.
    send(groupBox, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(-40, 2000));
    QCOMPARE(cornerOnScreen(window), QPoint(-40, 2000));
    // A release does not move the window or disarm it. The next drag still works.
    send(groupBox, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(-40, 2000));
    QCOMPARE(cornerOnScreen(window), QPoint(-40, 2000));
    drag(groupBox, QPoint(60, 70));
    QCOMPARE(cornerOnScreen(window), QPoint(60, 70));
}

void TestFrame::pressOnButtonNeverMoves_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("red") << "pushButton_2";
    QTest::newRow("grey left") << "pushButton_3";
    QTest::newRow("grey right") << "pushButton_4";
}

void TestFrame::pressOnButtonNeverMoves()
{
    QFETCH(QString, button);
    auto *window = new Help1(parent.data());
    window->move(10, 20);
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    click(groupBox, Qt::LeftButton); // armed
    auto *target = groupBox->findChild<QPushButton *>(button);
    // These events go straight to a button rather than the band, and the window stays put even
    // though it is armed.
    drag(target, QPoint(200, 150));
    send(target, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(250, 160));
    QCOMPARE(window->pos(), QPoint(10, 20));
}

void TestFrame::armedStaysAcrossHideAndShow()
{
    auto *window = new About1(parent.data());
    // Not moved, so the check below uses the screen corner rather than a known pos().
    window->show();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    // Arms the drag before the red button hides the window. The drag after show() proves the armed
    // state survived the hide.
    click(groupBox, Qt::LeftButton);
    groupBox->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    QVERIFY(window->isHidden());
    window->show();
    drag(groupBox, QPoint(77, 88));
    QCOMPARE(cornerOnScreen(window), QPoint(77, 88));
}

void TestFrame::pointerThroughWindowSystem_data()
{
    QTest::addColumn<QString>("pressOn");
    QTest::addColumn<bool>("moves");
    QTest::newRow("title band") << "groupBox" << true;
    QTest::newRow("red button") << "pushButton_2" << false;
    QTest::newRow("grey left button") << "pushButton_3" << false;
    QTest::newRow("grey right button") << "pushButton_4" << false;
}

// The same through Qt's own delivery, where the pressed widget grabs the
// moves that follow and ignored events travel up to the title band.
void TestFrame::pointerThroughWindowSystem()
{
    QFETCH(QString, pressOn);
    QFETCH(bool, moves);
    auto *window = new About1(parent.data());
    window->move(10, 20);
    window->show();
    // Window-level QTest events reach the widgets only once the top-level window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(parent.data()));
    // The secondary windows have no window handle of their own, so all pointer input enters
    // through the parent's QWindow.
    QWindow *handle = parent->windowHandle();
    auto *groupBox = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    const QPoint onBand = groupBox->mapTo(parent.data(), QPoint(200, 35));
    // The first left click on the band only arms the drag and does not move the window.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onBand);
    QCOMPARE(window->pos(), QPoint(10, 20));

    QWidget *target = pressOn == QLatin1String("groupBox") ? static_cast<QWidget *>(groupBox)
                                                            : groupBox->findChild<QPushButton *>(pressOn);
    // (13, 13) is the centre of a 26 x 26 button.
    const QPoint start = target->mapTo(parent.data(), pressOn == QLatin1String("groupBox") ? QPoint(200, 35)
                                                                                           : QPoint(13, 13));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    const QPoint to = start + QPoint(150, 90);
    QTest::mouseMove(handle, to);
    // `to` is in parent coordinates, as is pos(), so a band drag puts the corner exactly on the
    // pointer.
    const QPoint expected = moves ? to : QPoint(10, 20);
    QCOMPARE(window->pos(), expected);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(window->pos(), expected);
    // The release lands 150 x 90 pixels away from any pressed button, so no click fires and the
    // red button does not hide the window.
    QVERIFY(window->isVisible());
}

void TestFrame::centredPosition_data()
{
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<QPoint>("expected");
    const QSize main(1024, 748);
    // Halving each size first: (512 - 310, 374 - 155) = (202, 219).
    QTest::newRow("Help") << main << QSize(620, 310) << QPoint(202, 219);
    QTest::newRow("About") << main << QSize(300, 300) << QPoint(362, 224);
    QTest::newRow("Preferences") << main << QSize(400, 280) << QPoint(312, 234);
    QTest::newRow("Statistics") << main << QSize(220, 220) << QPoint(402, 264);
    QTest::newRow("Statistics, 1365 wide") << QSize(1365, 748) << QSize(220, 220) << QPoint(572, 264);
    // Halving each size first differs from halving the difference.
    QTest::newRow("odd inner size") << main << QSize(221, 221) << QPoint(402, 264);
    // Not clamped: (150 - 310, 100 - 155) = (-160, -55).
    QTest::newRow("larger than the main window") << QSize(300, 200) << QSize(620, 310) << QPoint(-160, -55);
}

void TestFrame::centredPosition()
{
    QFETCH(QSize, outer);
    QFETCH(QSize, inner);
    QFETCH(QPoint, expected);
    // centredPosition is static and is tested without creating any widget.
    QCOMPARE(SecondaryWindow::centredPosition(outer, inner), expected);
}

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because this file itself declares a Q_OBJECT class.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
