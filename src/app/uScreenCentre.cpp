#include "app/uScreenCentre.h"

#include "app/uScreenFit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

QScreen* PointerScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

void CentreOnPointerScreen(QWidget* window) {
    QScreen* screen = PointerScreen();
    if (!screen) return;
    // The frame is not known before the window manager has framed the window:
    // it adds a few pixels at most, and centring on the window itself keeps
    // the caption on the screen.
    const QRect area = screen->availableGeometry();
    window->move(PlaceInside(area, window->frameGeometry().size()));
    // Once framed, the window is moved back inside if its frame sticks out.
    QTimer::singleShot(400, window, [window = QPointer<QWidget>(window), area] {
        if (!window || area.contains(window->frameGeometry())) return;
        const QRect frame = window->frameGeometry();
        const QPoint topLeft = PlaceInside(area, frame.size());
        window->move(window->pos() + (topLeft - frame.topLeft()));
    });
}
