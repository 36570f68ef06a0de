/*
 * Sizes the window, table and columns from the available size; only column 1 has a fixed width.
 */
#include "screenfit.h"

ScreenFit fitToScreen(const QSize &available)
{
    ScreenFit fit;
    fit.window = available;
    fit.table = QSize(available.width() - 5, available.height() - 130);
    const int w = available.width();
    fit.columnWidths = {w / 8, 144, w / 5, w / 14, w / 16, w / 11, w / 14, w / 11};
    return fit;
}
