#include "secondarywindow.h"

#include <QEvent>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QMouseEvent>
#include <QWidget>

namespace SecondaryWindow {

QRegion roundedMask(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int corner = 16;
    QRegion mask(8, 0, w - 16, h);
    mask += QRegion(0, 8, w, h - 16);
    mask += QRegion(0, 0, corner, corner, QRegion::Ellipse);
    mask += QRegion(w - corner, 0, corner, corner, QRegion::Ellipse);
    mask += QRegion(0, h - corner, corner, corner, QRegion::Ellipse);
    mask += QRegion(w - corner, h - corner, corner, corner, QRegion::Ellipse);
    return mask;
}

void useDrawnFontSizes(QWidget *window)
{
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        // Only fonts the form sized itself; the others follow the desktop's
        // font, and a font already given in pixels is left as it is.
        if (!widget->testAttribute(Qt::WA_SetFont) || !(widget->font().resolve() & QFont::SizeResolved))
            continue;
        QFont font = widget->font();
        if (font.pointSize() <= 0)
            continue;
        font.setPixelSize(font.pointSize());
        widget->setFont(font);
    }
}

void finishFrame(QWidget *window, QGroupBox *titleBand)
{
    useDrawnFontSizes(window);

    // The windows have a fixed size, so the mask is built once.
    window->setMask(roundedMask(window->size()));

    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(50.0);
    shadow->setOffset(0, 0);
    window->setGraphicsEffect(shadow); // the window takes ownership

    titleBand->installEventFilter(window);
    titleBand->setVisible(true);
}

bool filterTitleBandEvent(QWidget *window, bool &dragActive, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        // No correction for the grab point: the corner jumps to the pointer.
        // The band still gets the move.
        if (dragActive) {
            const QPoint pointer = static_cast<QMouseEvent *>(event)->globalPos();
            const QWidget *parent = window->parentWidget();
            window->move(parent ? parent->mapFromGlobal(pointer) : pointer);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        dragActive = true;
        return true;
    }
    return false;
}

QPoint centredPosition(const QSize &outer, const QSize &inner)
{
    return QPoint(outer.width() / 2 - inner.width() / 2, outer.height() / 2 - inner.height() / 2);
}

} // namespace SecondaryWindow
