/*
 * Keeps a timer running only while there is sound and the window is visible and not minimized,
 * checking again whenever the sounding flag or the window's state changes.
 */
#include "widgets/uMeterGate.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

TMeterGate::TMeterGate(QWidget* window, QTimer* timer, std::function<void()> lastTick, bool sounding)
    : QObject(window), FWindow(window), FTimer(timer), FLastTick(std::move(lastTick)), FSounding(sounding) {
    window->installEventFilter(this);
    Apply();
}

// Queued to the gate's own thread, since a QTimer may only be started or stopped from the thread
// it lives in.
void TMeterGate::SetSoundingLater(bool sounding) {
    QMetaObject::invokeMethod(
        this, [this, sounding] { SetSounding(sounding); }, Qt::QueuedConnection);
}

void TMeterGate::SetSounding(bool sounding) {
    if (sounding == FSounding) return;
    FSounding = sounding;
    // Runs once on the change to silence, even with the window hidden, before the timer stops.
    if (!sounding && FLastTick) FLastTick();
    Apply();
}

bool TMeterGate::Running() const {
    return FTimer->isActive();
}

bool TMeterGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWindow) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Queued: the window's state is up to date only once the event is through.
            QMetaObject::invokeMethod(
                this, [this] { Apply(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TMeterGate::Apply() {
    const bool run = FSounding && FWindow->isVisible() && !FWindow->isMinimized();
    // A timer already active is left alone, as start() would begin its interval anew.
    if (run && !FTimer->isActive())
        FTimer->start();
    else if (!run && FTimer->isActive())
        FTimer->stop();
}
