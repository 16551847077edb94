// Key press to MIDI device: the time from a simulated press on a key to the
// note-on reaching the device's short-message entry, and the heap allocations
// on that road.
//
// Two roads, as the main window routes them: a click on a piano key (note on
// with its Tag), and a mapped computer key that forwards its press and release
// to its piano key with the hand's velocity and its own channel. Each runs
// with the keys hidden (our code alone) and shown on an offscreen window, where
// every press also schedules the key's repaint in Qt; the window is painted
// between presses, so every press pays for a first repaint request.
//
// Device 0 opens offline (FluidSynth with the GM SoundFont, no audio driver),
// so the note reaches the synthesizer without any sound server.
//
// Usage: keypress_bench [presses]   (default 20000)

#include "app/uMain.h"
#include "audio/uMidiOut.h"
#include "keys/uPiano.h"
#include "keys/uPolygon.h"
#include "platform/uMmSystem.h"
#include "platform/uSynthDevice.h"
#include "support/uPubFun.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The main window's note routing, reduced to what a press and release do.
struct Router {
    TMidiOut* midi = nullptr;
    TStress leftVelocity = 100;
    bool device = true; // false: stamp the note on where it would be sent, to time the keys alone

    void Down(TPolygon* key, TMouseButton, TShiftState, int X, int Y, bool& Allow,
              std::span<const QPoint> APt) {
        Allow = false;
        if (!PtInPolygon(APt, X, Y)) return;
        Allow = true;
        if (key->Tag() != 0) {
            if (key->Tag() >= 1 && key->Tag() <= 127) {
                if (!device) {
                    gNoteOnAt = Clock::now();
                    ++gNoteOns;
                    return;
                }
                midi->setChenel(key->Chenel());
                midi->SendShort(std::uint8_t(key->Tag()));
                midi->setStress(127);
            }
            return;
        }
        auto* target = static_cast<TPolygon*>(key->Data());
        if (!target || key->kDown() != kdLeft) return;
        midi->setStress(leftVelocity);
        const TColor c = clLeftHand;
        const TColor oldDown = target->DownColor();
        const TChenel oldChenel = target->Chenel();
        key->setDownColor(c);
        target->setDownColor(c);
        target->setChenel(key->Chenel());
        target->SimMouseDown(mbLeft, 1, 1);
        key->setData(nullptr);
        key->SimMouseDown(mbLeft, 1, 1);
        key->setData(target);
        target->setDownColor(oldDown);
        target->setChenel(oldChenel);
    }
    void Up(TPolygon* key, TMouseButton, TShiftState, int, int) {
        if (key->Tag() != 0) {
            if (!device) return;
            midi->setChenel(key->Chenel());
            midi->StopShort(std::uint8_t(key->Tag()));
            return;
        }
        auto* target = static_cast<TPolygon*>(key->Data());
        if (!target) return;
        const TChenel oldChenel = target->Chenel();
        target->setChenel(key->Chenel());
        target->SimMouseUp(mbLeft, 1, 1);
        key->setData(nullptr);
        key->SimMouseUp(mbLeft, 1, 1);
        key->setData(target);
        target->setChenel(oldChenel);
    }
};

struct Result {
    std::vector<double> us;
    long allocsDown = 0, allocsUp = 0;
};

// Offline, the synthesizer takes its queued events when it renders: render a
// short block after every message, as the audio thread would.
void Render() {
    static float left[256], right[256];
    SynthRender(left, right, 256);
}

Result Run(TPolygon* pressed, int presses, bool painted) {
    Result r;
    r.us.reserve(std::size_t(presses));
    for (int i = 0; i < presses; ++i) {
        if (painted) QCoreApplication::processEvents(); // paint the last release
        const int before = gNoteOns;
        tAllocs = 0;
        tCounting = true;
        const Clock::time_point t0 = Clock::now();
        pressed->SimMouseDown(mbLeft, pressed->width() / 2, 1);
        tCounting = false;
        r.allocsDown += tAllocs;
        if (gNoteOns != before + 1) {
            std::fprintf(stderr, "press %d sent no note on\n", i);
            std::exit(1);
        }
        r.us.push_back(std::chrono::duration<double, std::micro>(gNoteOnAt - t0).count());
        Render();
        if (painted) QCoreApplication::processEvents(); // paint the press
        tAllocs = 0;
        tCounting = true;
        pressed->SimMouseUp(mbLeft, 1, 1);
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

void Report(const char* name, const Result& r, int presses) {
    std::printf(
        "%-36s median %6.2f us  p99 %6.2f us  max %7.2f us  allocations per press %.2f, per release %.2f\n",
        name, Percentile(r.us, 0.5), Percentile(r.us, 0.99), Percentile(r.us, 1.0),
        double(r.allocsDown) / presses, double(r.allocsUp) / presses);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;

    TSynthSettings settings = SynthSettings();
    settings.Offline = true;
    SetSynthSettings(settings);
    TMidiOut midi;
    midi.Open();
    std::printf("device 0: SoundFont %s\n", qPrintable(SynthSoundFontFile()));
    if (const QString w = midiOutDeviceWarning(0); !w.isEmpty()) std::printf("warning: %s\n", qPrintable(w));

    // Timestamp the note on where the device accepts it.
    midiOutSetObserver([](const TMidiEvent& e) {
        if (e.Kind == TMidiEventKind::Short && (e.Value & 0xF0) == 0x90) {
            gNoteOnAt = Clock::now();
            ++gNoteOns;
        }
    });

    Router router{&midi};
    QWidget window;
    window.resize(974, 491);
    auto* pianoPanel = new QWidget(&window);
    pianoPanel->setGeometry(8, 365, 958, 118);
    QList<TPolygon*> piano;
    BuildPiano(
        pianoPanel, &piano,
        [&](TPolygon* s, TMouseButton b, TShiftState sh, int x, int y, bool& a, std::span<const QPoint> apt) {
            router.Down(s, b, sh, x, y, a, apt);
        },
        [&](TPolygon* s, TMouseButton b, TShiftState sh, int x, int y) { router.Up(s, b, sh, x, y); });
    auto* q = new TPolygon(&window);
    q->setGeometry(64, 98, 40, 40);
    q->setPolygon(stRectangle);
    q->setkCode(81);
    q->setkDown(kdLeft);
    q->setChenel(3);
    q->setData(piano[39]);
    q->OnMouseDownEx = piano[0]->OnMouseDownEx;
    q->OnMouseUp = piano[0]->OnMouseUp;

    std::printf("%d presses each; time from SimMouseDown to the note on reaching the device\n", presses);
    {
        // The device alone: note on and off of middle C through midiOutShortMsg.
        std::vector<double> us;
        us.reserve(std::size_t(presses));
        long allocs = 0;
        for (int i = 0; i < presses; ++i) {
            tAllocs = 0;
            tCounting = true;
            const Clock::time_point t0 = Clock::now();
            midiOutShortMsg(midi.MidHandle(), 0x00643C90);
            tCounting = false;
            allocs += tAllocs;
            us.push_back(std::chrono::duration<double, std::micro>(gNoteOnAt - t0).count());
            Render();
            midiOutShortMsg(midi.MidHandle(), 0x00003C80);
            Render();
        }
        Report("midiOutShortMsg alone", Result{us, allocs, 0}, presses);
    }
    router.device = false;
    Report("keys alone, piano key", Run(piano[39], presses, false), presses);
    Report("keys alone, computer key", Run(q, presses, false), presses);
    router.device = true;
    Report("piano key, hidden", Run(piano[39], presses, false), presses);
    Report("computer key -> piano key, hidden", Run(q, presses, false), presses);
    window.show();
    QCoreApplication::processEvents();
    Report("piano key, shown", Run(piano[39], presses, true), presses);
    Report("computer key -> piano key, shown", Run(q, presses, true), presses);

    midi.Close();

    // The whole road in the real main window: the keyboard's key-down code to
    // the note on at the device, through SendKeyDown, the computer key and its
    // piano key, with the window shown.
    {
        QTemporaryDir dir;
        AppPath = dir.path() + "/";
        QFile map(AppPath + "Brindlet.txt");
        map.open(QIODevice::WriteOnly);
        map.write("Key Q L 3 C4\n");
        map.close();
        TMain main;
        main.MenuDelay->setChecked(false);
        main.show();
        QCoreApplication::processEvents();
        Result r;
        r.us.reserve(std::size_t(presses));
        for (int i = 0; i < presses; ++i) {
            QCoreApplication::processEvents();
            const int before = gNoteOns;
            tAllocs = 0;
            tCounting = true;
            const Clock::time_point t0 = Clock::now();
            main.SendKeyDown('Q');
            tCounting = false;
            r.allocsDown += tAllocs;
            if (gNoteOns != before + 1) {
                std::fprintf(stderr, "key-down %d sent no note on\n", i);
                return 1;
            }
            r.us.push_back(std::chrono::duration<double, std::micro>(gNoteOnAt - t0).count());
            Render();
            QCoreApplication::processEvents();
            tAllocs = 0;
            tCounting = true;
            main.SendKeyUp('Q');
            tCounting = false;
            r.allocsUp += tAllocs;
            Render();
        }
        Report("main window, SendKeyDown('Q')", r, presses);
    }
    midiOutSetObserver({});
    return 0;
}
