/*
 * Hands the move to the platform through the widget's native window, if it has one.
 */
#include "app/uWindowMove.h"

#include <QWidget>
#include <QWindow>

void StartWindowMove(QWidget* window) {
    if (QWindow* w = window->windowHandle()) w->startSystemMove();
}
