#include "secondarywindow.h"

#include <QEvent>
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

void finishFrame(QWidget *window, QGroupBox *titleBand)
{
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
        // No correction for the grab point or the parent's place on screen:
        // the corner jumps to the pointer. The band still gets the move.
        if (dragActive)
            window->move(static_cast<QMouseEvent *>(event)->globalPos());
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
