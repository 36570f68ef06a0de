/*
 * Cuts each cell's text to what its rectangle can show, then paints it through the widget's style
 * as the base delegate would.
 */
#include "celldelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSize>
#include <QStyle>

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // As QStyledItemDelegate::paint, with the text cut first.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = shownPart(cell.text, cell.rect.size(), cell.fontMetrics);
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

QString CellDelegate::shownPart(const QString &text, const QSize &size, const QFontMetrics &metrics)
{
    if (size.isEmpty())
        return text;
    // For a 100 by 40 pixel cell with 16-pixel lines: 40/16+2 = 4 lines, 4*100 = 400 characters
    // kept.
    const qint64 lines = size.height() / qMax(1, metrics.lineSpacing()) + 2;
    const qint64 characters = lines * qint64(size.width());
    if (text.size() <= characters)
        return text;
    int length = int(characters);
    // Characters is at least 2 here, so length - 1 is a valid index.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}
