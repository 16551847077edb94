#pragma once
// Where the main window opens: in the middle of the screen the mouse pointer
// is on, as a window positioned at the screen's centre is expected to open on
// a desktop of several screens.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Moves a top-level window, before it is first shown, to the middle of the
// available area of the pointer's screen (the primary screen when the pointer
// is on none), inside that area; once the window manager has framed it, moved
// back inside where the frame sticks out. A window manager that places
// windows itself may still do so.
void CentreOnPointerScreen(QWidget* window);
