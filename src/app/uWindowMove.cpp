#include "app/uWindowMove.h"

#include <QWidget>
#include <QWindow>

namespace {

std::function<void(QWidget*)>& Handler() {
    static std::function<void(QWidget*)> handler;
    return handler;
}

} // namespace

void StartWindowMove(QWidget* window) {
    if (Handler()) {
        Handler()(window);
        return;
    }
    if (QWindow* w = window->windowHandle()) w->startSystemMove();
}

void SetWindowMoveHandler(std::function<void(QWidget*)> handler) {
    Handler() = std::move(handler);
}
