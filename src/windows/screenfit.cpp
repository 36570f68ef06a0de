/*
 * Sizes the main window and its table to the first screen's available area. fitToScreen takes the
 * sizes from that area less the frame margins, and applyScreenFit pins the window and table at
 * them and sets the column widths. FrameFitter refits on the window's show, move and resize
 * events, but only when the frame margins have changed.
 */
#include "screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>
#include <QWindow>

namespace {

QRect availableArea()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QRect() : screens.first()->availableGeometry();
}

} // namespace

ScreenFit fitToScreen(const QSize &available, const QMargins &frame)
{
    ScreenFit fit;
    fit.window = available - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    fit.table = QSize(fit.window.width() - 5, fit.window.height() - 130);
    const int w = fit.window.width();
    // For an inside width of 1280 the widths are 160, 144, 256, 91, 80, 116, 91 and 116; column 1
    // stays 144 at any width.
    fit.columnWidths = {w / 8, 144, w / 5, w / 14, w / 16, w / 11, w / 14, w / 11};
    return fit;
}

void applyScreenFit(QWidget *window, QTableWidget *table, const ScreenFit &fit, int tableExtraHeight)
{
    window->resize(fit.window);
    QSizePolicy policy = window->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Fixed);
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    window->setSizePolicy(policy);
    window->setMinimumSize(fit.window);
    window->setMaximumSize(fit.window);
    const QSize tableSize = fit.table + QSize(0, tableExtraHeight);
    table->setMinimumSize(tableSize);
    table->setMaximumSize(tableSize);
    for (int column = 0; column < fit.columnWidths.size(); ++column)
        table->setColumnWidth(column, fit.columnWidths.at(column));
}

FrameFitter::FrameFitter(QWidget *window, QTableWidget *table)
    : QObject(window)
    , window(window)
    , table(table)
    , fittedTableHeight(table->maximumHeight())
{
    window->installEventFilter(this);
}

bool FrameFitter::eventFilter(QObject *watched, QEvent *event)
{
    // The platform reports a new frame with a move of the window.
    if (watched == window
        && (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize))
        refit();
    return false;
}

void FrameFitter::refit()
{
    const QWindow *handle = window->windowHandle();
    const QRect available = availableArea();
    if (!handle || available.isEmpty())
        return;
    const QMargins frame = handle->frameMargins();
    // Unchanged margins return at once, which also ends the refit that the move below triggers.
    if (frame == fittedFrame)
        return;
    fittedFrame = frame;
    const ScreenFit fit = fitToScreen(available.size(), frame);
    // Height the table gained since its last fit carries over: fitted at 700 and now 740, it keeps
    // 40 extra.
    const int extra = table->maximumHeight() - fittedTableHeight;
    fittedTableHeight = fit.table.height();
    applyScreenFit(window, table, fit, extra);
    window->move(available.topLeft());
}
