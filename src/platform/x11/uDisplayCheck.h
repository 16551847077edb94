#pragma once
// Whether the window system the program is about to use answers, checked
// before the GUI starts: Qt's X11 plugin, finding no display, aborts the
// process (status 134 and a core file) with lines about plug-ins that tell a
// user nothing. We say it in one line and end with status 1 instead.

#include <QString>
#include <QStringList>

// The platform Qt will try first: the "-platform" argument, else
// QT_QPA_PLATFORM, else "wayland" in a Wayland session, else "xcb".
QString FirstQtPlatform(const QStringList& args);

// Empty when the display answers or the platform is not X11; otherwise the one
// line to print (without the program's name).
QString DisplayProblem(const QStringList& args);

// From Catch.. to StopCatching.., while the GUI starts: a fatal message from
// Qt (a platform plug-in that cannot start) prints one line on stderr and ends
// the process with status 1, without a core file. Other messages pass on.
void CatchFatalStartupMessages();
void StopCatchingFatalStartupMessages();
