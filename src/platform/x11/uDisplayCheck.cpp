/*
 * Settles on the platform name Qt would try first and, if it is X11, tests the display with a
 * short-lived Xlib connection of its own. Independently, a temporary Qt message handler turns a
 * fatal message into one line and exit status 1. The two handler calls share the saved previous
 * handler, so they must be paired.
 */
#include "platform/x11/uDisplayCheck.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

namespace {

QtMessageHandler PreviousHandler = nullptr;

void FatalToOneLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (PreviousHandler) PreviousHandler(type, context, message);
        return;
    }
    const QString first = message.section(u'\n', 0, 0).trimmed();
    const QString line = QCoreApplication::translate("DisplayCheck", "无法打开图形界面：%1").arg(first);
    std::fprintf(stderr, "brindlet: %s\n", line.toLocal8Bit().constData());
    // _exit skips stdio's cleanup, so any buffered text must be flushed here.
    std::fflush(stderr);
    ::_exit(1); // nothing has started that needs stopping
}

} // namespace

QString FirstQtPlatform(const QStringList& args) {
    QString name;
    // Starts past the program name and stops before the last argument, so a trailing "-platform"
    // without a value is ignored; the last complete pair wins.
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("-platform") || args[i] == QLatin1String("--platform"))
            name = args[i + 1];
    if (name.isEmpty()) name = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (name.isEmpty())
        name = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") &&
                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                   ? QStringLiteral("wayland")
                   : QStringLiteral("xcb");
    // "wayland;xcb" tries them in order; "xcb:option" carries options.
    return name.section(u';', 0, 0).section(u':', 0, 0).trimmed();
}

QString DisplayProblem(const QStringList& args) {
    if (FirstQtPlatform(args) != QLatin1String("xcb")) return {};
    QByteArray display;
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("-display") || args[i] == QLatin1String("--display"))
            display = args[i + 1].toLocal8Bit();
    // An argument overrides the environment, and an empty one falls back to it.
    if (display.isEmpty()) display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QCoreApplication::translate(
            "DisplayCheck",
            "没有图形显示（DISPLAY 未设置），无法打开窗口。请在图形桌面中启动，或设置 DISPLAY。");
    Display* dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return QCoreApplication::translate("DisplayCheck",
                                           "无法连接到图形显示 %1，无法打开窗口。X 服务器是否在运行？")
            .arg(QString::fromLocal8Bit(display));
    XCloseDisplay(dpy);
    return {};
}

void CatchFatalStartupMessages() {
    // A second call before the restore would save FatalToOneLine as its own predecessor, and
    // non-fatal messages would recurse endlessly.
    PreviousHandler = qInstallMessageHandler(FatalToOneLine);
}

void StopCatchingFatalStartupMessages() {
    qInstallMessageHandler(PreviousHandler);
    PreviousHandler = nullptr;
}
