// The piano played hard for a long time: random key presses and releases made
// with XTest, mouse presses on piano and computer keys, keyboard styles, keys
// of the music and instruments chosen through the real menus, also while keys
// are held. Then every key up, sustain off: the sink must fall silent (no
// stuck note), the resident memory must not grow after the first minute, and
// the open files and threads must not grow.
//
// Needs an X server and the test sound server: `make bench` runs it under the
// private Xvfb and PulseAudio. SOAK_SECONDS sets the length (default 600);
// SOAK_SEED replays a run; SOAK_INSTRUMENTS=0 leaves the instrument alone, so
// the SoundFont's samples, read as each instrument is first chosen, stay the
// same set and the memory figures show the program's own. SOAK_TAKE=1 records
// the whole run as a take through the "录音" menu and saves it: the file must
// hold every note on the device played, each with its note off, and the take
// must have lost nothing (the take's own memory grows with it, so that run
// judges the take instead of the memory's growth).

#include "app/uHook.h"
#include "app/uMain.h"
#include "app/uTakeControl.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "record/uTakeRecorder.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Letters, digits, space, Return, Shift, the pad and the arrows: keys the map
// ties to notes and keys it does not. Escape resets the device now and then.
const unsigned kKeycodes[] = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,  35,  38,  39,  40, 41,
                              42, 43, 44, 45, 46, 47, 48, 52, 53, 54, 55,  56,  57,  58,  59, 60,
                              61, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,  20,  21,  65,  36, 50,
                              79, 80, 81, 83, 84, 85, 87, 88, 89, 90, 111, 113, 114, 116, 9};

// The delivered map's shape: many keys on both hands and several channels.
QByteArray SoakKeyMap() {
    const char* labels[] = {"Q", "W", "E", "R",     "T",     "Y",    "U",    "I",    "O",    "P",    "A",
                            "S", "D", "F", "G",     "H",     "J",    "K",    "L",    "Z",    "X",    "C",
                            "V", "B", "N", "M",     "1",     "2",    "3",    "4",    "5",    "6",    "7",
                            "8", "9", "0", "Space", "Enter", "Num1", "Num2", "Num4", "Num5", "Num7", "Num8"};
    const char* notes[] = {"C3", "D3", "E3", "F3", "G3", "A3", "B3", "C4",
                           "D4", "E4", "F4", "G4", "A4", "B4", "C5"};
    QByteArray map = "StressL 100\nStressR 90\n";
    int i = 0;
    for (const char* label : labels) {
        map += QByteArray("Key ") + label + (i % 2 ? " L " : " R ") + QByteArray::number(i % 5) + " " +
               notes[i % 15] + "\n";
        ++i;
    }
    return map;
}

double ResidentMb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}
// Bytes the allocator has handed out and not got back: grows with a leak,
// unlike the resident size, which keeps the high-water mark of every arena.
double HeapMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1048576.0;
}

int Entries(const char* dir) {
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the test sink plays for a while, as dBFS RMS; NaN when it cannot be heard.
double SinkLevelDb(int ms) {
    QProcess parec;
    parec.start("parec",
                {"-d", qEnvironmentVariable("BRINDLET_TEST_SINK", "null") + ".monitor", "--rate=48000",
                 "--channels=1", "--format=float32le", "--raw", "--latency-msec=10"});
    if (!parec.waitForStarted(3000)) return std::nan("");
    Pump(1500); // a new recorder can get nothing at first
    parec.readAllStandardOutput();
    QByteArray data;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        parec.waitForReadyRead(50);
        data += parec.readAllStandardOutput();
    }
    parec.terminate();
    parec.waitForFinished(2000);
    const auto* x = reinterpret_cast<const float*>(data.constData());
    const qsizetype n = data.size() / qsizetype(sizeof(float));
    if (n == 0) return std::nan("");
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(n) + 1e-20);
}

class TSoak {
public:
    TSoak(TMain& w, Display* dpy, unsigned seed) : W(w), Dpy(dpy), Rng(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Rng); }

    void Key(unsigned kc, bool press) {
        XTestFakeKeyEvent(Dpy, kc, press, CurrentTime);
        XFlush(Dpy);
        if (press) {
            Down.insert(kc);
            ++Presses;
        } else {
            Down.erase(kc);
            ++Releases;
        }
    }
    void MoveTo(QPoint p) {
        XTestFakeMotionEvent(Dpy, -1, p.x(), p.y(), CurrentTime);
        XFlush(Dpy);
    }
    void Button(bool press) {
        XTestFakeButtonEvent(Dpy, 1, press, CurrentTime);
        XFlush(Dpy);
        MouseDown = press;
        if (press) ++Clicks;
    }
    void ClickAt(QPoint p) {
        MoveTo(p);
        Pump(5);
        Button(true);
        Pump(5);
        Button(false);
    }
    QPoint KeyPoint(const TPolygon* k) const {
        return k->mapToGlobal(QPoint(k->width() / 2, k->height() - 8));
    }

    // Opens a menu of the menu bar with the mouse and clicks one of its items,
    // through a submenu when one is given.
    bool Choose(QMenu* menu, QAction* item, QMenu* family = nullptr) {
        QMenuBar* bar = W.menuBar();
        ClickAt(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
        if (!WaitUntil([&] { return menu->isVisible(); }, 1000)) return Escape(menu);
        QMenu* holder = menu;
        if (family) {
            ClickAt(menu->mapToGlobal(menu->actionGeometry(family->menuAction()).center()));
            if (!WaitUntil([&] { return family->isVisible(); }, 1000)) return Escape(menu);
            holder = family;
        }
        Pump(20);
        ClickAt(holder->mapToGlobal(holder->actionGeometry(item).center()));
        if (!WaitUntil([&] { return !menu->isVisible(); }, 1000)) return Escape(menu);
        ++MenuChoices;
        return true;
    }
    bool Escape(QMenu* menu) {
        ++MenuMisses;
        for (int i = 0; i < 3 && menu->isVisible(); ++i) {
            Key(9, true);
            Key(9, false);
            Pump(50);
        }
        return false;
    }

    void Step() {
        const int r = Pick(100);
        if (r < 40) {
            const unsigned kc = kKeycodes[Pick(int(std::size(kKeycodes)))];
            if (!Down.count(kc)) Key(kc, true);
        } else if (r < 75) {
            if (!Down.empty()) {
                auto it = Down.begin();
                std::advance(it, Pick(int(Down.size())));
                Key(*it, false);
            }
        } else if (r < 88) {
            if (MouseDown) {
                Button(false);
            } else {
                const bool piano = Pick(2) == 0 || W.KeyList().isEmpty();
                const TPolygon* k = piano ? W.PianoList()[Pick(int(W.PianoList().size()))]
                                          : W.KeyList()[Pick(int(W.KeyList().size()))];
                MoveTo(KeyPoint(k));
                Pump(2);
                Button(true);
            }
        } else if (!MouseDown) {
            if (r < 91) {
                Styles += Choose(W.MenuKey, W.MKeys[Pick(int(W.MKeys.size()))]);
            } else if (r < 95) {
                const QList<QAction*> keys = W.MenuGamut->actions();
                Gamuts += Choose(W.MenuGamut, keys[Pick(int(keys.size()))]);
            } else if (ChangeInstruments) {
                const QList<QAction*> families = W.MenuInstruments->actions();
                QMenu* family = families[Pick(int(families.size()))]->menu();
                const QList<QAction*> items = family->actions();
                Instruments += Choose(W.MenuInstruments, items[Pick(int(items.size()))], family);
            }
        }
        Pump(Pick(25));
    }

    void LetGo() {
        while (!Down.empty())
            Key(*Down.begin(), false);
        if (MouseDown) Button(false);
        Pump(500);
    }

    TMain& W;
    Display* Dpy;
    std::mt19937 Rng;
    std::set<unsigned> Down;
    bool MouseDown = false;
    bool ChangeInstruments = qEnvironmentVariable("SOAK_INSTRUMENTS") != QLatin1String("0");
    long Presses = 0, Releases = 0, Clicks = 0, MenuChoices = 0, MenuMisses = 0;
    long Styles = 0, Gamuts = 0, Instruments = 0;
};

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::printf("soak_bench: skipped, needs an X display and the test sound server "
                    "(run under scripts/with-test-servers.sh)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int seconds =
        qEnvironmentVariableIntValue("SOAK_SECONDS") > 0 ? qEnvironmentVariableIntValue("SOAK_SECONDS") : 600;
    const unsigned seed = qEnvironmentVariableIsSet("SOAK_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("SOAK_SEED"))
                              : std::random_device{}();
    if (!HookHandle) InstallHook();
    WaitUntil([] { return HookIsSystemWide(); }, 5000);
    if (!HookIsSystemWide()) {
        std::printf("soak_bench: the hook cannot read this X server's keys\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;

    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    {
        QFile f(AppPath + "Brindlet.txt");
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(SoakKeyMap());
    }
    QStringList reports;
    SetExceptionSink([&](const QString& t) { reports.append(t); });
    TSynthEngine engine; // device 0, at the defaults

    const bool recordTake = qEnvironmentVariable("SOAK_TAKE") == QLatin1String("1");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + "/state"));
    static long noteOnsSent = 0;
    long rounds = 0;
    double rssStart = 0, rssMinute = 0, rssEnd = 0, heapStart = 0, heapMinute = 0, heapEnd = 0;
    int fdsStart = 0, fdsEnd = 0, threadsStart = 0, threadsEnd = 0, keysDown = 0, pianoDown = 0;
    bool sustainOff = false;
    auto* window = new TMain(engine);
    TSoak soak(*window, dpy, seed);
    TMain& w = *window;
    w.show();
    WaitUntil([&] { return w.isVisible(); }, 5000);
    engine.WaitLoaded(10000);
    Pump(1000);
    // Sustain off through its menu item, as a player would.
    soak.Choose(w.MenuSet, w.MenuDelay);
    sustainOff = !w.MenuDelay->isChecked();
    // The sink is heard: a chord held on the real keyboard sounds.
    for (unsigned kc : {24u, 25u, 26u})
        soak.Key(kc, true);
    const double chord = SinkLevelDb(500);
    for (unsigned kc : {24u, 25u, 26u})
        soak.Key(kc, false);
    soak.Presses = soak.Releases = 0;
    Pump(500);
    // Before the start's figures: the take's worker and recovery file are there for the whole run.
    if (recordTake) {
        w.Takes()->MenuRecStart->trigger();
        SetMidiOutObserver([](const TMidiEvent& e) {
            if (e.DeviceID == 0 && e.Kind == TMidiEventKind::Short && (e.Value & 0xF0) == 0x90 &&
                (e.Value >> 16 & 0x7F) != 0)
                ++noteOnsSent;
        });
    }
    rssStart = ResidentMb();
    heapStart = HeapMb();
    fdsStart = Entries("/proc/self/fd");
    threadsStart = Entries("/proc/self/task");

    const int minute = std::min(60, seconds / 10);
    struct TSample {
        double Rss, Heap;
        int Fds, Threads;
    };
    QList<TSample> trend; // every "minute"
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qint64(seconds) * 1000) {
        soak.Step();
        ++rounds;
        if (t.elapsed() >= qint64(trend.size() + 1) * minute * 1000)
            trend.append({ResidentMb(), HeapMb(), Entries("/proc/self/fd"), Entries("/proc/self/task")});
        if (rssMinute == 0 && t.elapsed() >= qint64(minute) * 1000) {
            rssMinute = ResidentMb();
            heapMinute = HeapMb();
        }
    }
    soak.LetGo();
    if (w.MenuDelay->isChecked()) sustainOff = false;
    for (const TPolygon* k : w.KeyList())
        keysDown += !k->IsUp();
    for (const TPolygon* k : w.PianoList())
        pianoDown += !k->IsUp();
    rssEnd = ResidentMb();
    heapEnd = HeapMb();
    fdsEnd = Entries("/proc/self/fd");
    threadsEnd = Entries("/proc/self/task");
    Pump(3000); // release and reverb tails die away
    const double level = SinkLevelDb(1000);

    // The take: saved, then read back by another reader.
    long takeNotes = -1, takeUnended = -1;
    unsigned long long takeLost = 0;
    QString takeError;
    if (recordTake) {
        SetMidiOutObserver({});
        TTakeControl* takes = w.Takes();
        takes->MenuRecStop->trigger();
        WaitUntil([&] { return takes->Recorder()->Finished(); }, 10000);
        takeLost = takes->Recorder()->Lost();
        const QString file = dir.path() + "/soak.mid";
        takes->SaveTo(file);
        WaitUntil([&] { return !takes->Recorder()->Saving() && !takes->Recorder()->Unsaved(); }, 30000);
        QProcess py;
        py.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                 {"-c",
                  "import sys, mido\n"
                  "m = mido.MidiFile(sys.argv[1]); ons = 0; open_ = {}\n"
                  "for t in m.tracks:\n"
                  "  for e in t:\n"
                  "    if e.type == 'note_on' and e.velocity > 0:\n"
                  "      ons += 1; open_[(e.channel, e.note)] = open_.get((e.channel, e.note), 0) + 1\n"
                  "    elif e.type in ('note_off', 'note_on') and open_.get((e.channel, e.note), 0) > 0:\n"
                  "      open_[(e.channel, e.note)] -= 1\n"
                  "print(ons, sum(open_.values()))\n",
                  file});
        py.waitForFinished(120000);
        const QList<QByteArray> f = py.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 2) {
            takeNotes = f[0].toLong();
            takeUnended = f[1].toLong();
        } else {
            takeError = QString::fromUtf8(py.readAllStandardError());
        }
    }

    std::printf("soak_bench: %d s, seed %u, %ld steps\n", seconds, seed, rounds);
    std::printf("  XTest keys sent      %ld (%ld presses, %ld releases)\n", soak.Presses + soak.Releases,
                soak.Presses, soak.Releases);
    std::printf("  mouse presses        %ld on piano and computer keys and menus\n", soak.Clicks);
    std::printf(
        "  menu choices         %ld (styles %ld, keys of the music %ld, instruments %ld; %ld menus missed)\n",
        soak.MenuChoices, soak.Styles, soak.Gamuts, soak.Instruments, soak.MenuMisses);
    std::printf("  messages shown       %lld%s%s\n", static_cast<long long>(reports.size()),
                reports.isEmpty() ? "" : ": ", reports.isEmpty() ? "" : qPrintable(reports.first()));
    std::printf("  sustain              %s\n", sustainOff ? "off" : "ON (the run did not turn it off)");
    std::printf("  keys left down       %d computer, %d piano\n", keysDown, pianoDown);
    std::printf("  sink                 %.1f dBFS RMS with a chord held before the run, %.1f dBFS after the "
                "last release\n",
                chord, level);
    std::printf("  resident memory      %.1f MB at start, %.1f MB at %d s, %.1f MB at the end (%+.0f KB)\n",
                rssStart, rssMinute, minute, rssEnd, (rssEnd - rssMinute) * 1024);
    std::printf("  heap in use          %.1f MB at start, %.1f MB at %d s, %.1f MB at the end (%+.0f KB)\n",
                heapStart, heapMinute, minute, heapEnd, (heapEnd - heapMinute) * 1024);
    std::printf("  every %d s           resident MB / heap MB / files / threads:", minute);
    for (const TSample& m : trend)
        std::printf(" %.1f/%.1f/%d/%d", m.Rss, m.Heap, m.Fds, m.Threads);
    std::printf("\n");
    // Threads and files some parts start on first use (a pool's worker, a
    // port) are there by the first minute; what grows after it grows for ever.
    const int fdsMinute = trend.isEmpty() ? fdsStart : trend.first().Fds;
    const int threadsMinute = trend.isEmpty() ? threadsStart : trend.first().Threads;
    std::printf("  open files           %d at start, %d at %d s, %d at the end\n", fdsStart, fdsMinute,
                minute, fdsEnd);
    std::printf("  threads              %d at start, %d at %d s, %d at the end\n", threadsStart,
                threadsMinute, minute, threadsEnd);
    if (recordTake) {
        std::printf("  take                 %ld note ons sent, %ld in the file, %ld without a note off, %llu "
                    "messages lost%s%s\n",
                    noteOnsSent, takeNotes, takeUnended, takeLost, takeError.isEmpty() ? "" : ": ",
                    qPrintable(takeError));
        std::printf("  goal: the take holds every note, each ended, nothing lost %s\n",
                    Verdict(takeNotes == noteOnsSent && takeUnended == 0 && takeLost == 0));
    }
    const bool silent = level < -70.0; // false for NaN: not heard is not silence
    const bool met[] = {chord > -60.0 && silent && keysDown == 0 && pianoDown == 0 && sustainOff,
                        recordTake ? takeNotes == noteOnsSent && takeUnended == 0 && takeLost == 0
                                   : rssEnd - rssMinute < 1.0,
                        fdsEnd <= fdsMinute, threadsEnd <= threadsMinute, reports.isEmpty()};
    std::printf("  goals: no stuck note %s, memory growth < 1 MB %s, files %s, threads %s, no message %s\n",
                Verdict(met[0]), Verdict(met[1]), Verdict(met[2]), Verdict(met[3]), Verdict(met[4]));
    delete window;
    XCloseDisplay(dpy);
    return std::all_of(std::begin(met), std::end(met), [](bool m) { return m; }) ? 0 : 1;
}
