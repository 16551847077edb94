// Key press to MIDI device: the time from a simulated press on a key to the
// note on reaching the device's short-message entry, and the heap allocations
// on that road, all through the real main window.
//
// Three roads: a click on a piano key (note on with its Tag); a mapped
// computer key that forwards its press and release to its piano key with the
// hand's velocity and its own channel; and the keyboard's SendKeyDown, which
// finds the computer key by its code first. Each runs with the window hidden
// (our code and the synthesizer alone) and shown on the offscreen platform,
// where every press also schedules the key's repaint in Qt; the window is
// painted between presses, so every press pays for a first repaint request.
//
// Device 0 opens offline (FluidSynth with the GM SoundFont, no audio driver),
// so the note reaches the synthesizer without any sound server; the device
// accepts it by queueing it for the renderer, which the bench runs between
// presses as the audio thread would.
//
// Each road runs again with a take being recorded (the output's tap stamps
// every message and queues it for the recorder's worker): the rows marked
// "take" show what recording adds to the note path. Besides the time to the
// note on, "whole" is the time until press() returns, which includes the tap.
//
// Usage: keypress_bench [presses]   (default 20000)

#include "app/uMain.h"
#include "app/uTakeControl.h"
#include "audio/uMidiOut.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "platform/winmm/uMmSystem.h"
#include "record/uTakeRecorder.h"
#include "support/uPubFun.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// ---- allocation counter: every malloc family call on the measuring thread
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {
thread_local bool tCounting = false;
thread_local long tAllocs = 0;
inline void Count() {
    if (tCounting) ++tAllocs;
}
} // namespace

extern "C" {
void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    Count();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    Count();
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
void free(void* p) {
    __libc_free(p);
}
}

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point gNoteOnAt;
int gNoteOns = 0;

struct Result {
    std::vector<double> us, whole;
    long allocsDown = 0, allocsUp = 0;
};

// Offline, the synthesizer takes its queued events when it renders: render a
// short block after every message, as the audio thread would.
void Render() {
    static float left[256], right[256];
    TSynthEngine::Device0().Render(left, right, 256);
}

// Times press() to the note on at the device, and counts the allocations of
// press() and of release().
Result Run(const std::function<void()>& press, const std::function<void()>& release, int presses,
           bool painted) {
    Result r;
    r.us.reserve(std::size_t(presses));
    r.whole.reserve(std::size_t(presses));
    for (int i = 0; i < presses; ++i) {
        if (painted) QCoreApplication::processEvents(); // paint the last release
        const int before = gNoteOns;
        tAllocs = 0;
        tCounting = true;
        const Clock::time_point t0 = Clock::now();
        press();
        const Clock::time_point t1 = Clock::now();
        tCounting = false;
        r.allocsDown += tAllocs;
        r.whole.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (gNoteOns != before + 1) {
            std::fprintf(stderr, "press %d sent no note on\n", i);
            std::exit(1);
        }
        r.us.push_back(std::chrono::duration<double, std::micro>(gNoteOnAt - t0).count());
        Render();
        if (painted) QCoreApplication::processEvents(); // paint the press
        tAllocs = 0;
        tCounting = true;
        release();
        tCounting = false;
        r.allocsUp += tAllocs;
        Render();
    }
    return r;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Each road once untimed first, so the pages and caches it touches are warm
// and the figures are those of a piano being played, not of its first key.
Result Measure(const std::function<void()>& press, const std::function<void()>& release, int presses,
               bool painted) {
    Run(press, release, std::max(100, presses / 10), painted);
    return Run(press, release, presses, painted);
}

void Report(const char* name, const Result& r, int presses) {
    std::printf("%-42s median %6.2f us  p99 %6.2f us  max %7.2f us  whole median %6.2f p99 %6.2f us  "
                "allocations per press %.2f, per release %.2f\n",
                name, Percentile(r.us, 0.5), Percentile(r.us, 0.99), Percentile(r.us, 1.0),
                Percentile(r.whole, 0.5), Percentile(r.whole, 0.99), double(r.allocsDown) / presses,
                double(r.allocsUp) / presses);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;

    TSynthSettings settings;
    settings.Offline = true;
    TSynthEngine engine(settings); // device 0

    // Timestamp the note on where the device accepts it.
    SetMidiOutObserver([](const TMidiEvent& e) {
        if (e.Kind == TMidiEventKind::Short && (e.Value & 0xF0) == 0x90) {
            gNoteOnAt = Clock::now();
            ++gNoteOns;
        }
    });

    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + "/state")); // the take's recovery file
    QFile map(AppPath + "Brindlet.txt");
    if (!map.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(map.fileName()));
    map.write("Key Q L 3 C4\n");
    map.close();
    TMain main(engine);
    main.MenuDelay->setChecked(false);
    std::printf("device 0: SoundFont %s\n", qPrintable(engine.SoundFontFile()));
    if (const QString w = engine.Warning(); !w.isEmpty()) std::printf("warning: %s\n", qPrintable(w));

    TPolygon* c4 = main.PianoList()[39];
    TPolygon* q = nullptr;
    for (TPolygon* k : main.KeyList())
        if (k->kChar() == QLatin1String("Q")) q = k;
    if (!q || q->Data() != c4) {
        std::fprintf(stderr, "the key map did not map Q to C4\n");
        return 1;
    }
    const auto pianoDown = [&] { c4->SimMouseDown(mbLeft, c4->width() / 2, 1); };
    const auto pianoUp = [&] { c4->SimMouseUp(mbLeft, 1, 1); };
    const auto keyDown = [&] { q->SimMouseDown(mbLeft, q->width() / 2, 1); };
    const auto keyUp = [&] { q->SimMouseUp(mbLeft, 1, 1); };
    const auto sendDown = [&] { main.SendKeyDown('Q'); };
    const auto sendUp = [&] { main.SendKeyUp('Q'); };

    std::printf("%d presses each; time from the press to the note on reaching the device\n", presses);
    {
        // The device alone: note on and off of middle C through midiOutShortMsg.
        const HMIDIOUT h = main.MidOut()->MidHandle();
        Report("midiOutShortMsg alone",
               Measure([&] { midiOutShortMsg(h, 0x00643C90); }, [&] { midiOutShortMsg(h, 0x00003C80); },
                       presses, false),
               presses);
    }
    TTakeRecorder* recorder = main.Takes()->Recorder();
    // Without a take, then with one, road by road, so both see the same machine.
    // In alternating blocks, so a change in the machine's load meets both alike.
    const auto both = [&](const char* name, const std::function<void()>& down,
                          const std::function<void()>& up, bool painted) {
        constexpr int kBlocks = 10;
        const int block = std::max(100, presses / kBlocks);
        Result without, with;
        Run(down, up, block, painted); // warm
        for (int b = 0; b < kBlocks; ++b) {
            for (const bool take : {false, true}) {
                if (take) main.Takes()->MenuRecStart->trigger();
                const Result r = Run(down, up, block, painted);
                if (take) {
                    main.Takes()->MenuRecStop->trigger();
                    while (!recorder->Finished())
                        QCoreApplication::processEvents();
                    if (recorder->Lost() != 0)
                        std::printf("  the take lost %llu messages\n", (unsigned long long)recorder->Lost());
                    recorder->Discard();
                }
                Result& to = take ? with : without;
                to.us.insert(to.us.end(), r.us.begin(), r.us.end());
                to.whole.insert(to.whole.end(), r.whole.begin(), r.whole.end());
                to.allocsDown += r.allocsDown;
                to.allocsUp += r.allocsUp;
            }
        }
        Report(name, without, block * kBlocks);
        Report((std::string(name) + ", take").c_str(), with, block * kBlocks);
    };
    both("piano key, hidden", pianoDown, pianoUp, false);
    both("computer key -> piano key, hidden", keyDown, keyUp, false);
    both("SendKeyDown('Q'), hidden", sendDown, sendUp, false);
    main.show();
    QCoreApplication::processEvents();
    both("piano key, shown", pianoDown, pianoUp, true);
    both("computer key -> piano key, shown", keyDown, keyUp, true);
    both("SendKeyDown('Q'), shown", sendDown, sendUp, true);

    SetMidiOutObserver({});
    return 0;
}
