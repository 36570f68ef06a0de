#ifndef CELLDELEGATE_H
#define CELLDELEGATE_H

#include <QStyledItemDelegate>

class QFontMetrics;
class QSize;

// Paints the catalogue table's cells from only the leading part of their
// text that a cell can show. Qt's item painting lays out a cell's whole
// text, twice, on every paint, so a cell of a megabyte of text froze every
// paint, hover and selection for seconds. The items keep their whole text:
// Update, Print and the editor read it from them, not from here.
class CellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The leading part of `text` that holds at least every character a cell
    // of `size` can show in a font of `metrics`, with word wrap or without:
    // one more line than fit in its height, each of one character per pixel
    // of its width (no character but a zero-width one advances less), never
    // ending in the first half of a surrogate pair. The whole text when it
    // is no longer, or when the size is empty. A word longer than that whole
    // part is cut with it, where Qt would show the words after it below.
    static QString shownPart(const QString &text, const QSize &size, const QFontMetrics &metrics);
};

#endif // CELLDELEGATE_H
