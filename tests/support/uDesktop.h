#pragma once
// Driving the real program as a user would, under the test X server: its
// windows, the mouse, and what the test sink hears.

#include <QPoint>
#include <QString>
#include <QStringList>

// Runs a tool and returns what it printed.
QString RunTool(const QString& program, const QStringList& args, int timeoutMs = 10000);

// The visible top-level windows of a process (X ids), waiting at most
// timeoutMs for the first; empty when none appeared.
QStringList WindowsOf(qint64 pid, int timeoutMs = 15000);

// Where a piano key of the program's main window is on the screen: the
// middle of the key, 8 pixels above its bottom edge.
QPoint PianoKeyOnScreen(const QString& windowId, const QString& note);

// Holds the mouse button down at a point of the screen for a while and returns
// the pitch the test sink heard, 0 when it heard no note (-1: no recorder).
double PitchOfHold(QPoint at);

// The same for a key typed with xdotool (its key name, "q"): the system-wide
// keyboard hears it whichever window has the focus.
double PitchOfKey(const QString& key);
// The pitch heard while xdotool holds something down (press, then release).
double PitchWhileHeld(const QStringList& press, const QStringList& release);
