#pragma once
// The window system's move of a window by the mouse: the window follows the
// pointer until the button is released (what the background of a window
// without a caption of its own offers).

#include <functional>

class QWidget;

void StartWindowMove(QWidget* window);

// Tests see the moves asked for instead of the window system; an empty
// function gives the moves back to it.
void SetWindowMoveHandler(std::function<void(QWidget*)> handler);
