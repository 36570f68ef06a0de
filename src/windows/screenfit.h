#ifndef SCREENFIT_H
#define SCREENFIT_H

#include <QMargins>
#include <QObject>
#include <QSize>
#include <QVector>

class QTableWidget;
class QWidget;

// How the main window fits a screen's available size: the window's frame
// takes the whole available size, so the window's inside is that size less
// the frame the platform draws around it (none on the phone); the table is
// 5 pixels less in width and 130 less in height than the inside, and columns
// 0 to 7 get their share of the inside's width.
struct ScreenFit
{
    QSize window;
    QSize table;
    QVector<int> columnWidths; // columns 0 to 7
};

ScreenFit fitToScreen(const QSize &available, const QMargins &frame = QMargins());

// Fixes the window and the table at the fitted sizes and sets the column
// widths. The table's height is the fitted one plus `tableExtraHeight` (the
// room the tool bar gives back while it is hidden).
void applyScreenFit(QWidget *window, QTableWidget *table, const ScreenFit &fit, int tableExtraHeight = 0);

// A window manager's frame is only known once the window is shown, and may
// change when the manager restarts: this refits the window (a child of it)
// whenever the frame's margins differ from those it last fitted to, and puts
// the frame at the available area's corner.
class FrameFitter : public QObject
{
    Q_OBJECT

public:
    FrameFitter(QWidget *window, QTableWidget *table);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refit();

    QWidget *window;
    QTableWidget *table;
    QMargins fittedFrame;
    int fittedTableHeight;
};

#endif // SCREENFIT_H
