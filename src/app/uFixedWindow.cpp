#include "app/uFixedWindow.h"

#include "support/uException.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

TFixedWindow::TFixedWindow(QWidget* window) : QObject(window), FWindow(window) {
    window->installEventFilter(this);
    if (window->windowHandle()) Watch();
}

bool TFixedWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWindow && event->type() == QEvent::Show && FHandle != FWindow->windowHandle()) Watch();
    // The platform's report of a new state comes after its answer has been
    // acknowledged and before the window draws again.
    if (watched == FHandle && event->type() == QEvent::WindowStateChange) Guarded([&] { StateChanged(); });
    return QObject::eventFilter(watched, event);
}

void TFixedWindow::Watch() {
    if (FHandle) FHandle->removeEventFilter(this);
    FHandle = FWindow ? FWindow->windowHandle() : nullptr;
    if (FHandle) FHandle->installEventFilter(this);
}

void TFixedWindow::StateChanged() {
    if (!FWindow || !FHandle || !(FHandle->windowStates() & kLarge)) return;
    ++FUndone;
    const Qt::WindowStates normal = FWindow->windowState() & ~kLarge;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        FWindow->setWindowState(normal);
        return;
    }
    // The surface goes, and with it the state it was configured with; the new
    // one starts in the normal state at the fixed size.
    FWindow->hide();
    FWindow->setWindowState(normal);
    FHandle->setWindowStates(normal);
    FWindow->show();
}
