#pragma once
// The window keeps its fixed size in device-independent pixels, which Qt
// scales by the screen's ratio. Where that makes it larger than the screen's
// available area (974 pixels at 2x are 1948 on a 1920-pixel screen), the
// program starts once more, at once and before any window exists, with Qt's
// scale lowered just enough that the window and its frame fit.

#include <QRect>
#include <QSize>

// The factor (at most 1) by which a window of `outer` device pixels, plus a
// frame of `frame` device pixels, must shrink to fit `available` device pixels.
double FitFactor(QSize outer, QSize frame, QSize available);

// Starts the program again scaled to fit when the main window, at the scale
// of the pointer's screen, does not fit its available area; returns only when
// it fits, when it was already started again, or when starting again failed.
// argv as main received it, before QApplication took its own options out.
void RestartScaledToFit(char** argv);

// The top-left corner that puts a window of `outer` size in the middle of
// `area`, moved inside it where it would stick out (left and top first when
// it is larger).
QPoint PlaceInside(const QRect& area, const QSize& outer);
