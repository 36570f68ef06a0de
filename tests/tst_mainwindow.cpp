/*
 * Checks the main window built by Login against the sizes that fitToScreen computes and against
 * its fixed form: table columns, tool bar, buttons, menus and resource images. The data-driven
 * screenFit rows pin fitToScreen's arithmetic on its own. fitIsApplied and frameIsFittedOnceShown
 * then require a constructed or shown Login to carry those same numbers, both before and after the
 * platform adds its frame. The other tests look widgets up by object name and compare texts,
 * geometry and flags. A few invoke slots by name through the meta-object system to confirm that
 * those slots change nothing when there is no data or selection.
 */
#include "login.h"
#include "screenfit.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QWindow>
#include <QtTest>

// QTest data columns need a registered metatype, so without this the QMargins frame column in
// screenFit_data would not compile.
Q_DECLARE_METATYPE(QMargins)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void screenFit_data();
    void screenFit();
    void fitIsApplied();
    void frameIsFittedOnceShown();
    void construction();
    void toolBar();
    void form();
    void menus();
    void hideToolbarTwiceRestores();
    void copyWritesOneLine();
    void emptySlotsDoNothing();
};

// In every row the expected table is the window less 5 pixels wide and 130 tall (1024x748 gives
// 1019x618), and column 1 stays at 144. The other widths follow the window width with truncation:
// 1022/8 = 127.75 gives 127 in the framed row, where 1024 gives 128.
void TestMainWindow::screenFit_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("table");
    QTest::addColumn<QVector<int>>("widths");
    // With an empty frame the window takes the whole available size, so window and available are
    // equal in the unframed rows.
    QTest::newRow("1024x748") << QSize(1024, 748) << QMargins() << QSize(1024, 748) << QSize(1019, 618)
                              << QVector<int>{128, 144, 204, 73, 64, 93, 73, 93};
    QTest::newRow("1366x1004") << QSize(1366, 1004) << QMargins() << QSize(1366, 1004) << QSize(1361, 874)
                               << QVector<int>{170, 144, 273, 97, 85, 124, 97, 124};
    QTest::newRow("larger than the form") << QSize(1920, 1050) << QMargins() << QSize(1920, 1050)
                                          << QSize(1915, 920)
                                          << QVector<int>{240, 144, 384, 137, 120, 174, 137, 174};
    // openbox's frame: a 20-pixel title bar, a 5-pixel handle and 1-pixel sides.
    QTest::newRow("1024x748 framed") << QSize(1024, 748) << QMargins(1, 20, 1, 5) << QSize(1022, 723)
                                     << QSize(1017, 593) << QVector<int>{127, 144, 204, 73, 63, 92, 73, 92};
    // Same 1366 width as the 1366x1004 row, but the two side pixels of frame cut Description from
    // 273 to 272, and the height left for the window becomes 768 - 25 = 743.
    QTest::newRow("1366x768 framed") << QSize(1366, 768) << QMargins(1, 20, 1, 5) << QSize(1364, 743)
                                     << QSize(1359, 613) << QVector<int>{170, 144, 272, 97, 85, 124, 97, 124};
}

void TestMainWindow::screenFit()
{
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, window);
    QFETCH(QSize, table);
    QFETCH(QVector<int>, widths);
    // fitToScreen is checked as a pure function here; no window is built for these rows.
    const ScreenFit fit = fitToScreen(available, frame);
    QCOMPARE(fit.window, window);
    QCOMPARE(fit.table, table);
    QCOMPARE(fit.columnWidths, widths);
}

// Unshown, the window is expected to match the one-argument fit exactly. It is pinned to the full
// available size by equal minimum and maximum sizes and a Fixed policy, and the table is pinned to
// fit.table the same way.
void TestMainWindow::fitIsApplied()
{
    Login w;
    const QSize available = QGuiApplication::screens().first()->availableSize();
    const ScreenFit fit = fitToScreen(available);
    QCOMPARE(w.size(), available);
    QCOMPARE(w.minimumSize(), available);
    QCOMPARE(w.maximumSize(), available);
    QCOMPARE(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QCOMPARE(table->size(), fit.table);
    QCOMPARE(table->minimumSize(), fit.table);
    QCOMPARE(table->maximumSize(), fit.table);
    // Only the eight visible columns are checked; column 8 (MyID) is hidden, as construction
    // confirms.
    for (int column = 0; column < 8; ++column)
        QCOMPARE(table->columnWidth(column), fit.columnWidths.at(column));
}

// The offscreen platform draws a frame of its own around a shown window, as a
// window manager would; the window and the table shrink to leave it room,
// and the tool bar's toggle keeps working on the refitted table.
void TestMainWindow::frameIsFittedOnceShown()
{
    Login w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The frame margins are read only after the wait for exposure, and the next check requires
    // them to be non-empty, so the fit below really includes a frame.
    const QMargins frame = w.windowHandle()->frameMargins();
    QVERIFY2(!frame.isNull(), "this platform frames its windows");
    const QRect available = QGuiApplication::screens().first()->availableGeometry();
    const ScreenFit fit = fitToScreen(available.size(), frame);
    // The outer frame, not the client area, must fill the available geometry, while the client
    // size equals the framed fit; for example, 1024x748 with margins (1,20,1,5) would give
    // 1022x723.
    QCOMPARE(w.frameGeometry(), available);
    QCOMPARE(w.size(), fit.window);
    QCOMPARE(w.minimumSize(), fit.window);
    QCOMPARE(w.maximumSize(), fit.window);
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QCOMPARE(table->size(), fit.table);
    for (int column = 0; column < 8; ++column)
        QCOMPARE(table->columnWidth(column), fit.columnWidths.at(column));

    // Hiding the tool bar gives its 40 pixels to the table. Hiding and showing the window again
    // must not refit and undo that, and a second trigger returns the table to fit.table.
    w.findChild<QAction *>(QStringLiteral("actionHide_Toolbar"))->trigger();
    QCOMPARE(table->size(), fit.table + QSize(0, 40));
    w.hide();
    w.show();
    QCOMPARE(table->size(), fit.table + QSize(0, 40));
    w.findChild<QAction *>(QStringLiteral("actionHide_Toolbar"))->trigger();
    QCOMPARE(table->size(), fit.table);
}

// The ninth column, MyID, is the only hidden one, and the status bar starts with exactly one
// label, which is empty.
void TestMainWindow::construction()
{
    Login w;
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 9);
    QCOMPARE(table->rowCount(), 0);
    const QStringList headers = {"Name", "Screenshot", "Description", "Link", "Version",
                                 "Developer", "Category", "Comentary", "MyID"};
    for (int column = 0; column < 9; ++column) {
        QCOMPARE(table->horizontalHeaderItem(column)->text(), headers.at(column));
        QCOMPARE(table->isColumnHidden(column), column == 8);
    }
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(table->showGrid());
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(table->hasMouseTracking());
    QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(table->horizontalHeader()->font().pointSize(), 10);

    const QList<QLabel *> statusLabels = w.statusBar()->findChildren<QLabel *>();
    QCOMPARE(statusLabels.size(), 1);
    QVERIFY(statusLabels.first()->text().isEmpty());

    QVERIFY(!w.menuBar()->isNativeMenuBar());
    // Two Window-menu actions start disabled, and both static Login counters read 0 right after
    // construction.
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actionMinimaze"))->isEnabled());
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actionTallyloom"))->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("tLoom"));
    QCOMPARE(Login::value1, 0);
    QCOMPARE(Login::value, 0);
}

// The nine tool bar items in order are: two icon actions, a separator, a 100-pixel spacer widget,
// the output label, another 100-pixel widget, the column combo, a line edit and a last 100-pixel
// widget.
void TestMainWindow::toolBar()
{
    Login w;
    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    const QList<QAction *> actions = toolBar->actions();
    QCOMPARE(actions.size(), 9);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("WatchFaceSelect"));
    QVERIFY(!actions.at(0)->icon().isNull());
    QCOMPARE(actions.at(1)->text(), QStringLiteral("WatchAppSelect"));
    QVERIFY(!actions.at(1)->icon().isNull());
    QVERIFY(actions.at(2)->isSeparator());

    auto widgetAt = [&](int i) { return toolBar->widgetForAction(actions.at(i)); };
    QCOMPARE(widgetAt(3)->metaObject()->className(), "QWidget");
    QCOMPARE(widgetAt(3)->minimumWidth(), 100);
    QCOMPARE(widgetAt(3)->maximumWidth(), 100);
    auto *greeting = qobject_cast<QLabel *>(widgetAt(4));
    QVERIFY(greeting);
    QCOMPARE(greeting->objectName(), QStringLiteral("output"));
    QCOMPARE(greeting->text(), QStringLiteral("All right! Lets start!"));
    QCOMPARE(greeting->maximumWidth(), 300);
    QCOMPARE(greeting->font().pointSize(), 11);
    QCOMPARE(widgetAt(5)->maximumWidth(), 100);
    auto *combo = qobject_cast<QComboBox *>(widgetAt(6));
    QVERIFY(combo);
    QCOMPARE(combo->maximumWidth(), 300);
    QCOMPARE(combo->count(), 4);
    const QStringList items = {"Name", "Developer", "Category", "Comentary"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(combo->itemText(i), items.at(i));
    QCOMPARE(combo->currentIndex(), 0);
    auto *edit = qobject_cast<QLineEdit *>(widgetAt(7));
    QVERIFY(edit);
    QVERIFY(edit->text().isEmpty());
    QCOMPARE(edit->maximumWidth(), 300);
    QCOMPARE(widgetAt(8)->maximumWidth(), 100);

    // Changing the combo index is mirrored in the static Login::value1, checked going to 2 and
    // back to 0.
    combo->setCurrentIndex(2);
    QCOMPARE(Login::value1, 2);
    combo->setCurrentIndex(0);
    QCOMPARE(Login::value1, 0);
}

// The buttons sit at fixed positions in a 40-pixel strip above the table, which starts at (5, 45).
// The Update and Image buttons must have an icon, but their icon size is not checked.
void TestMainWindow::form()
{
    Login w;
    struct Button { const char *name; const char *text; QRect geometry; bool smallIcon; };
    const Button buttons[] = {
        {"AddButton", "Add", QRect(10, 0, 100, 40), true},
        {"DeleteButton", "Delete", QRect(120, 0, 100, 40), true},
        {"pushButton_2", "Update", QRect(230, 0, 100, 40), false},
        {"InstallButton", "Install", QRect(510, 0, 100, 40), true},
        {"pushButton_3", "Image", QRect(340, 0, 100, 40), false},
    };
    for (const Button &b : buttons) {
        auto *button = w.findChild<QPushButton *>(QLatin1String(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QLatin1String(b.text));
        QCOMPARE(button->geometry(), b.geometry);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->font().pointSize(), 12);
        QVERIFY(!button->icon().isNull());
        if (b.smallIcon)
            QCOMPARE(button->iconSize(), QSize(16, 16));
    }
    auto *add = w.findChild<QPushButton *>(QStringLiteral("AddButton"));
    QCOMPARE(add->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(add->minimumSize(), QSize(100, 40));
    QCOMPARE(add->maximumSize(), QSize(100, 40));
    QVERIFY(w.acceptDrops());
    QVERIFY(w.findChild<QTableWidget *>(QStringLiteral("tableWidget"))->acceptDrops());
    QCOMPARE(w.findChild<QTableWidget *>(QStringLiteral("tableWidget"))->pos(), QPoint(5, 45));

    // Resource images are checked by pixel size: seven 64x64 icons, Update at 512x512 and noimage
    // at 144x168, whose 144 width matches the fixed Screenshot column width in screenFit_data.
    const QStringList icons = {":/Add.png", ":/Delete.png", ":/Image.png", ":/Install.png",
                               ":/WatchFace.png", ":/Watchapp.png", ":/icon_32x32@2x.png"};
    for (const QString &icon : icons)
        QCOMPARE(QImage(icon).size(), QSize(64, 64));
    QCOMPARE(QImage(QStringLiteral(":/Update.png")).size(), QSize(512, 512));
    QCOMPARE(QImage(QStringLiteral(":/noimage.png")).size(), QSize(144, 168));
}

// Top-level menu titles and each menu's entries are compared as text lists, in order.
void TestMainWindow::menus()
{
    Login w;
    QStringList titles;
    for (QAction *action : w.menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{"tLoom", "File", "View", "Window", "Help"}));

    auto entries = [&](const char *menu) {
        QStringList texts;
        for (QAction *action : w.findChild<QMenu *>(QLatin1String(menu))->actions())
            texts << action->text();
        return texts;
    };
    QCOMPARE(entries("menuTallyloom"), (QStringList{"About tLoom", "Preferences...", "Quit tLoom"}));
    QCOMPARE(entries("menuFile"), (QStringList{"New", "Save", "Print"}));
    QCOMPARE(entries("menuView"), (QStringList{"Hide Toolbar"}));
    QCOMPARE(entries("menuWindow"), (QStringList{"Minimaze", "Zoom", "Show statisics", "Bring All to Front", "tLoom"}));
    QCOMPARE(entries("menuHelp"), (QStringList{"tLoomHelp"}));
    QVERIFY(!w.findChild<QMenu *>(QStringLiteral("menuTallyloom"))->isTearOffEnabled());

    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actionZoom"))->isEnabled());
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actionBring_All_to_Front"))->isEnabled());
    auto *tloom = w.findChild<QAction *>(QStringLiteral("actionTallyloom"));
    QVERIFY(tloom->isCheckable());
    QVERIFY(tloom->isChecked());
    // actionS and actionSs both exist as children of the window, but actionS is attached to no
    // widget at all.
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actionS")));
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actionSs")));
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actionS"))->associatedWidgets().isEmpty());
}

// Each trigger flips Login::value between 1 and 0, toggles the tool bar and the action text, and
// moves 40 pixels of height between the tool bar and the table. The table's maximum size grows as
// well, so the extra height is not clamped away.
void TestMainWindow::hideToolbarTwiceRestores()
{
    Login w;
    w.show();
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    auto *action = w.findChild<QAction *>(QStringLiteral("actionHide_Toolbar"));
    const QSize start = table->size();

    action->trigger();
    QCOMPARE(Login::value, 1);
    QVERIFY(toolBar->isHidden());
    QCOMPARE(action->text(), QStringLiteral("Show Toolbar"));
    QCOMPARE(table->size(), start + QSize(0, 40));
    QCOMPARE(table->maximumSize(), start + QSize(0, 40));

    action->trigger();
    QCOMPARE(Login::value, 0);
    QVERIFY(!toolBar->isHidden());
    QCOMPARE(action->text(), QStringLiteral("Hide Toolbar"));
    QCOMPARE(table->size(), start);
}

void TestMainWindow::copyWritesOneLine()
{
    Login w;
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    // The context-menu slot is invoked by name with a point over the empty table, and the popup is
    // taken to be whichever QMenu child is visible afterwards.
    QMetaObject::invokeMethod(&w, "on_treeWidget_customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    QMenu *menu = nullptr;
    for (QMenu *m : w.findChildren<QMenu *>()) {
        if (m->isVisible())
            menu = m;
    }
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy"));

    // LogCapture is created just before the trigger, so only the Copy action's output is compared:
    // one fixed debug line, and still no row.
    TestSupport::LogCapture log;
    menu->actions().first()->trigger();
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Кукуреку")});
    QCOMPARE(table->rowCount(), 0);
    menu->close();
}

void TestMainWindow::emptySlotsDoNothing()
{
    // Documents are cleared before Login is built, so these slots run with no database, no rows
    // and no selection. Each must produce no log line, add no row and not create the working
    // folder.
    TestSupport::clearDocuments();
    Login w;
    TestSupport::LogCapture log;
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(QMetaObject::invokeMethod(&w, "on_RemoveButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(&w, "on_RemoveAllButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(&w, "on_tableWidget_clicked", Q_ARG(QModelIndex, QModelIndex())));
    QEvent event(QEvent::MouseMove);
    // eventFilter returning false means the mouse-move event is passed on rather than consumed.
    QVERIFY(!w.eventFilter(&w, &event));
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(log.allLines().isEmpty());
    QVERIFY(!QDir(TestSupport::workingFolder()).exists());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
