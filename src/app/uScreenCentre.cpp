#include "app/uScreenCentre.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The top-left corner that centres a window of this outer size on the area.
QPoint CentredTopLeft(const QRect& area, const QSize& outer) {
    return {area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2};
}

} // namespace

void CentreOnPointerScreen(QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame is not known before the window manager has framed the window:
    // it adds a few pixels at most, and centring on the window itself keeps
    // the caption on the screen.
    const QSize outer = window->frameGeometry().size();
    window->move(CentredTopLeft(screen->availableGeometry(), outer));
}
