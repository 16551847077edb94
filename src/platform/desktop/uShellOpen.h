#pragma once
// The stand-in for ShellExecuteW's default verb on a file: the desktop's
// program for the file's type opens it.
//
// On X11 and Wayland this is xdg-open, the desktop's own opener (which Qt's
// QDesktopServices also starts), run here so its answer is heard: xdg-open
// exits non-zero when no program is set up for the type, which QDesktopServices
// would report as success. On other platforms QDesktopServices opens it.
//
// Nothing waits: the call returns at once and failed is called later, on the
// GUI thread, with the reason, when the desktop cannot open the file. A program
// that is still open when this program ends is left running.

#include <QString>
#include <functional>

void ShellOpenFile(const QString& path, std::function<void(const QString& why)> failed);
