#ifndef SCREENFIT_H
#define SCREENFIT_H

#include <QSize>
#include <QVector>

// How the main window fits a screen's available size: the window takes the
// whole available size, the table 5 pixels less in width and 130 less in
// height, and columns 0 to 7 their share of the window's width.
struct ScreenFit
{
    QSize window;
    QSize table;
    QVector<int> columnWidths; // columns 0 to 7
};

ScreenFit fitToScreen(const QSize &available);

#endif // SCREENFIT_H
