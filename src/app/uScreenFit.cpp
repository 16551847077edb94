#include "app/uScreenFit.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

// The main window's client area and menu bar in device-independent pixels
// (the menu bar's height from the font, as a menu bar lays out its line).
constexpr int kClientWidth = 974, kClientHeight = 491;
// Room for a window manager's frame, in device pixels: it is drawn unscaled.
constexpr int kFrameWidth = 16, kFrameHeight = 48;
constexpr const char* kRestarted = "BRINDLET_SCALED_TO_FIT";

} // namespace

double FitFactor(QSize outer, QSize frame, QSize available) {
    double f = 1.0;
    if (outer.width() + frame.width() > available.width() && outer.width() > 0)
        f = std::min(f, double(available.width() - frame.width()) / outer.width());
    if (outer.height() + frame.height() > available.height() && outer.height() > 0)
        f = std::min(f, double(available.height() - frame.height()) / outer.height());
    // Down to a hundredth, so the rounded size stays inside.
    return std::clamp(std::floor(f * 100) / 100, 0.25, 1.0);
}

void RestartScaledToFit(char** argv) {
    if (qEnvironmentVariableIsSet(kRestarted)) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const qreal ratio = screen->devicePixelRatio();
    const int menuBar = QFontMetrics(QGuiApplication::font()).height() + 8;
    const QSize outer(qRound(kClientWidth * ratio), qRound((kClientHeight + menuBar) * ratio));
    const QSize available = screen->availableGeometry().size() * ratio;
    const double f = FitFactor(outer, QSize(kFrameWidth, kFrameHeight), available);
    if (f >= 1.0) return;
    const bool had = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    const QByteArray old = qgetenv("QT_SCALE_FACTOR");
    bool given = false;
    double scale = old.toDouble(&given);
    if (!given || scale <= 0) scale = 1.0;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale * f, 'f', 3));
    qputenv(kRestarted, "1");
    execv("/proc/self/exe", argv);
    // Could not start again: this run goes on at the screen's own scale, and
    // what it starts sees the environment it was given.
    qunsetenv(kRestarted);
    if (had)
        qputenv("QT_SCALE_FACTOR", old);
    else
        qunsetenv("QT_SCALE_FACTOR");
}

QPoint PlaceInside(const QRect& area, const QSize& outer) {
    int x = area.x() + (area.width() - outer.width()) / 2;
    int y = area.y() + (area.height() - outer.height()) / 2;
    x = std::max(area.left(), std::min(x, area.right() + 1 - outer.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - outer.height()));
    return {x, y};
}
