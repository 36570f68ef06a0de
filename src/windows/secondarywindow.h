#ifndef SECONDARYWINDOW_H
#define SECONDARYWINDOW_H

#include <QPoint>
#include <QRegion>
#include <QSize>

class QEvent;
class QGroupBox;
class QWidget;

// The frame the About, Help, Preferences and Statistics windows share: a
// rounded, shadowed child panel dragged by its title band. Each window calls
// these from its constructor and its event filter.
namespace SecondaryWindow {

// The window's rectangle with its corners rounded to radius 8.
QRegion roundedMask(const QSize &size);

// The forms were drawn on a 72-dpi screen, where a point is a pixel: every
// font a form sizes explicitly gets its point size as its pixel size, so its
// texts fit their widgets on any screen. Fonts the form leaves at the
// desktop's size keep it.
void useDrawnFontSizes(QWidget *window);

// The construction steps after the form is set up: the forms' font sizes as
// drawn, the mask, the shadow, the drag filter on the title band and the band
// made visible.
void finishFrame(QWidget *window, QGroupBox *titleBand);

// The title band's filter: the first left release arms dragging for good,
// after which every move puts the window's corner at the pointer (its screen
// position mapped into the parent). Answers whether the event is consumed.
bool filterTitleBandEvent(QWidget *window, bool &dragActive, QEvent *event);

// Top-left corner that centres a window of size `inner` over one of size
// `outer`, each half taken as an integer before the subtraction.
QPoint centredPosition(const QSize &outer, const QSize &inner);

} // namespace SecondaryWindow

#endif // SECONDARYWINDOW_H
