#pragma once
// How late the GUI thread gets: a timer due every millisecond, and the largest
// gap between its calls since the start or the last Restart.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class TGuiGap {
public:
    TGuiGap() {
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(1);
        QObject::connect(&FTick, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FWorst = std::max(FWorst, now - FLast);
            FLast = now;
        });
        FClock.start();
        FTick.start();
    }
    void Restart() {
        FWorst = 0;
        FLast = FClock.nsecsElapsed();
    }
    double WorstMs() const { return double(FWorst) / 1e6; }

private:
    QElapsedTimer FClock;
    QTimer FTick;
    qint64 FWorst = 0, FLast = 0;
};
