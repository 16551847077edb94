// Real key to MIDI device: a key event made with XTest on the X server, read by
// the hook's own X connection, routed by the main window to the short message
// at device 0. Prints median, p99 and max of
//   total      XTest call to the note on / note off at the device,
//   transport  XTest call to the hook chain's first procedure (the X server, the
//              socket and the event loop's wake-up),
//   hook       the hook chain's first procedure to the device (our code).
// and, apart, what the source's question at each key press costs: whether
// another client holds the keyboard grab (one round trip to the X server).
//
// Needs an X server (DISPLAY); `make bench` runs it under the private Xvfb.
// Device 0 opens offline (FluidSynth, no audio driver).
//
// Usage: hook_x11_bench [strokes] [--with-saves]   (default 2000 strokes)
//   --with-saves  a bar moves every 500 strokes, so the settings are saved a
//                 second later while keys go on; strokes are 2 ms apart. Run
//                 it under a slow disk to see whether a save holds up a key:
//                 strace -f --seccomp-bpf -e trace=fsync
//                   -e inject=fsync:delay_enter=3000000 -o /dev/null

#include "app/uHook.h"
#include "app/uMain.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "platform/x11/uGrabProbe.h"
#include "support/uPubFun.h"
#include "widgets/uVolumeBar.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point gHookAt, gDeviceAt;
int gMessages = 0;
DWORD gLastMessage = 0;

LRESULT Stamp(int nCode, WPARAM wParam, LPARAM lParam) {
    gHookAt = Clock::now();
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

double Us(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void Report(const char* name, const std::vector<double>& v) {
    std::printf("%-22s median %8.1f us  p99 %8.1f us  max %8.1f us\n", name, Percentile(v, 0.5),
                Percentile(v, 0.99), Percentile(v, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("hook_x11_bench: skipped, no X display (DISPLAY is not set)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int strokes = argc > 1 ? std::max(50, std::atoi(argv[1])) : 2000;
    const bool withSaves = QCoreApplication::arguments().contains(QStringLiteral("--with-saves"));

    // Wait for the hook's X source, which starts from the event loop.
    QElapsedTimer wait;
    wait.start();
    while (!HookIsSystemWide() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!HookIsSystemWide()) {
        std::printf("hook_x11_bench: the hook could not read this X server's raw key events\n");
        return 1;
    }

    TSynthSettings settings;
    settings.Offline = true;
    TSynthEngine engine(settings); // device 0
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    {
        QFile f(AppPath + "Brindlet.txt");
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("Key Q L 3 C4\n");
    }
    auto window = std::make_unique<TMain>(engine);
    window->MenuDelay->setChecked(false); // a note off at every release
    std::printf("device 0: SoundFont %s\n", qPrintable(engine.SoundFontFile()));

    SetMidiOutObserver([](const TMidiEvent& e) {
        if (e.Kind != TMidiEventKind::Short || e.DeviceID != 0) return;
        gDeviceAt = Clock::now();
        gLastMessage = e.Value;
        ++gMessages;
    });
    HHOOK stamp = SetWindowsHookExW(WH_KEYBOARD_LL, Stamp, nullptr, 0);

    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const unsigned q = 24; // the key at US "Q"
    std::vector<double> total, transport, hook;
    total.reserve(std::size_t(strokes) * 2);
    for (int i = 0; i < strokes * 2; ++i) {
        const bool down = i % 2 == 0;
        if (withSaves) {
            // Saved a second later, inside the wait for some later key's note, as
            // when a player goes on after moving a bar.
            if (i % 1000 == 0) window->StressR()->setValue(60 + (i / 1000) % 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const int before = gMessages;
        const Clock::time_point t0 = Clock::now();
        XTestFakeKeyEvent(d, q, down, CurrentTime);
        XFlush(d);
        // The event loop sleeps until the hook's socket has data, as in the program.
        QElapsedTimer t;
        t.start();
        while (gMessages == before && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (gMessages != before + 1 || (gLastMessage & 0xF0) != (down ? 0x90u : 0x80u)) {
            std::fprintf(stderr, "stroke %d: expected one note %s at the device\n", i / 2,
                         down ? "on" : "off");
            return 1;
        }
        if (i >= 20) { // the first strokes warm the caches
            total.push_back(Us(t0, gDeviceAt));
            transport.push_back(Us(t0, gHookAt));
            hook.push_back(Us(gHookAt, gDeviceAt));
        }
        static float l[256], r[256];
        engine.Render(l, r, 256);
    }
    std::printf(
        "%d key strokes (press and release each) via XTest, key Q -> note on/off of C4 on channel 3%s\n",
        strokes, withSaves ? ", the settings saved every 1000 events" : "");
    Report("total XTest->device", total);
    Report("transport XTest->hook", transport);
    Report("hook->device", hook);

    // The question the X source asks before it plays a key press.
    {
        TGrabProbe probe(d);
        std::vector<double> asks;
        asks.reserve(std::size_t(strokes));
        for (int i = 0; i < strokes; ++i) {
            const Clock::time_point t0 = Clock::now();
            const bool grabbed = probe.OtherClientGrabs();
            asks.push_back(Us(t0, Clock::now()));
            if (grabbed) {
                std::fprintf(stderr,
                             "another client holds the keyboard grab: the figures are not the key path's\n");
                return 1;
            }
        }
        Report("grab probe per press", asks);
    }

    UnhookWindowsHookEx(stamp);
    SetMidiOutObserver({});
    XCloseDisplay(d);
    return 0;
}
