#pragma once
// Spins the event loop until a condition holds, for tests that wait on another
// process (the X server, a sound server).

#include <QElapsedTimer>
#include <QTest>
#include <functional>

inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}
