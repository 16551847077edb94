#pragma once
// The window system's move of a window by the mouse: the window follows the
// pointer until the button is released (what the background of a window
// without a caption of its own offers).

class QWidget;

void StartWindowMove(QWidget* window);
