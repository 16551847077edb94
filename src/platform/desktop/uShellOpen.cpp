/*
 * Opens a file through xdg-open on X11 and Wayland and through Qt elsewhere, passing a translated
 * reason to the callback on failure. The xdg-open process outlives the call, and its signal
 * handlers report the result and delete it.
 */
#include "platform/desktop/uShellOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool DesktopHasXdgOpen() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

} // namespace

// An empty failed is allowed; each use tests it first.
void ShellOpenFile(const QString& path, std::function<void(const QString& why)> failed) {
    if (!DesktopHasXdgOpen()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && failed)
            failed(QCoreApplication::translate("ShellOpen", "没有打开文件的程序"));
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (failed) failed(QCoreApplication::translate("ShellOpen", "没有找到 xdg-open（xdg-utils）"));
        return;
    }
    // No parent and never deleted while it runs: at this program's end the
    // editor xdg-open may still be waiting on stays open.
    auto* p = new QProcess;
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::errorOccurred, p, [p, failed](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished, which reports them; a failed
        // start never gets there, so it is reported and cleaned up here.
        if (e != QProcess::FailedToStart) return;
        if (failed) failed(QCoreApplication::translate("ShellOpen", "无法启动 xdg-open"));
        p->deleteLater();
    });
    QObject::connect(p, &QProcess::finished, p, [p, failed](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && failed)
            failed(
                QCoreApplication::translate("ShellOpen", "xdg-open 没有找到打开这种文件的程序（退出码 %1）")
                    .arg(code));
        p->deleteLater();
    });
    // Started after both connections so no early failure is missed. The path is one list element,
    // so spaces need no quoting.
    p->start(opener, {path});
}
