// Figures of MIDI output device 0:
//  1. the cost of midiOutShortMsg, note on and note off, into the synthesizer
//     as the note path calls it (median and 99th percentile), with its audio
//     driver running when a sound server is there, else offline; and offline
//     again with every message repeated to Brindlet's sequencer ports (the
//     system's sequencer where there is one, else a stand-in that drops what
//     it is sent, so the figure is the note path's own share), as a ratio to
//     the run without;
//  2. with PULSE_SERVER set (make bench runs under the test servers), dropouts
//     per second for several audio buffer settings (our PulseAudio stream at
//     fixed latency targets and adaptive, FluidSynth's alsa driver at several
//     periods): device 0 holds an organ
//     note for a few seconds while parec records the null sink's monitor, and
//     every run of at least 32 silent samples inside the held note counts as
//     one underrun that reached the listener.
// Usage: midiout_bench [seconds per setting]

#include "platform/seq/uSeqPorts.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct TCost {
    double OnMedian = 0, OnP99 = 0, OffMedian = 0, OffP99 = 0;
};

// Takes what it is sent and drops it: the ports' thread still runs and must be woken.
class TDropSequencer : public TSequencer {
public:
    void Output(const std::uint8_t*, int) override {}
    bool Input(TSeqInput&) override { return false; }
    int InputFd() const override { return -1; }
};

TCost ShortMsgCost(const char* label = "") {
    HMIDIOUT h = 0;
    if (midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        std::printf("device 0 did not open\n");
        return {};
    }
    const QString driver = TSynthEngine::Device0().AudioDriver();
    midiOutShortMsg(h, 0x000000C0);
    // At a fast player's pace, one note every 2 ms: faster would run out of
    // voices and time FluidSynth's warnings instead of the call.
    constexpr int kRounds = 2000;
    float left[96], right[96];
    std::vector<double> on, off;
    on.reserve(kRounds);
    off.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const DWORD key = DWORD(36 + i % 48);
        auto t0 = std::chrono::steady_clock::now();
        midiOutShortMsg(h, 0x00640090 | key << 8);
        auto t1 = std::chrono::steady_clock::now();
        midiOutShortMsg(h, 0x00640080 | key << 8);
        auto t2 = std::chrono::steady_clock::now();
        on.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        off.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        if (driver.isEmpty()) // offline: render the 2 ms here, so voices end as they would
            TSynthEngine::Device0().Render(left, right, 96);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(2));
    }
    midiOutReset(h);
    midiOutClose(h);
    auto report = [&](const char* what, std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        std::printf("midiOutShortMsg %-8s median %6.2f us   p99 %6.2f us   max %7.1f us   (%s%s)\n", what,
                    v[v.size() / 2], v[v.size() * 99 / 100], v.back(),
                    driver.isEmpty() ? "offline" : qPrintable(driver), label);
    };
    report("note on", on);
    report("note off", off);
    return {on[on.size() / 2], on[on.size() * 99 / 100], off[off.size() / 2], off[off.size() * 99 / 100]};
}

// The same offline run without and with the sequencer ports, interleaved so
// both see the same machine.
void RepeatCost(TSynthEngine& engine) {
    QString why;
    std::unique_ptr<TSequencer> seq = OpenSequencerPorts(why);
    const char* what = seq ? ", repeated to the system's sequencer" : ", repeated to a stand-in sequencer";
    if (!seq) {
        std::printf("%s: the ports repeat to a stand-in that drops what it is sent\n", qPrintable(why));
        seq = std::make_unique<TDropSequencer>();
    }
    TSeqPorts ports(std::move(seq), {});
    TCost plain, repeated;
    for (int round = 0; round < 3; ++round) {
        const TCost a = ShortMsgCost();
        engine.SetRepeater(&ports);
        const TCost b = ShortMsgCost(what);
        engine.SetRepeater(nullptr);
        plain.OnMedian += a.OnMedian / 3, plain.OnP99 += a.OnP99 / 3;
        plain.OffMedian += a.OffMedian / 3, plain.OffP99 += a.OffP99 / 3;
        repeated.OnMedian += b.OnMedian / 3, repeated.OnP99 += b.OnP99 / 3;
        repeated.OffMedian += b.OffMedian / 3, repeated.OffP99 += b.OffP99 / 3;
    }
    std::printf(
        "repeated / not repeated, mean of 3 rounds: note on median %.2fx p99 %.2fx, note off median %.2fx "
        "p99 %.2fx\n",
        repeated.OnMedian / plain.OnMedian, repeated.OnP99 / plain.OnP99,
        repeated.OffMedian / plain.OffMedian, repeated.OffP99 / plain.OffP99);
}

// Records the null sink's monitor as mono float samples.
class TMonitor {
public:
    bool Start() {
        const QString sink = qEnvironmentVariable("BRINDLET_TEST_SINK", QStringLiteral("null"));
        FProc.start(QStringLiteral("parec"), {"-d", sink + ".monitor", "--rate=48000", "--channels=1",
                                              "--format=float32le", "--raw", "--latency-msec=10"});
        if (!FProc.waitForStarted(3000)) return false;
        // A new recorder can get nothing for a second or two: wait for full rate.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 8000) {
            QByteArray got;
            QElapsedTimer w;
            w.start();
            while (w.elapsed() < 300) {
                FProc.waitForReadyRead(50);
                got += FProc.readAllStandardOutput();
            }
            if (got.size() >= int(sizeof(float)) * 48000 / 5) return true;
        }
        return false;
    }
    std::vector<float> Record(int ms) {
        QByteArray data;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            FProc.waitForReadyRead(20);
            data += FProc.readAllStandardOutput();
        }
        std::vector<float> x(std::size_t(data.size()) / sizeof(float));
        std::memcpy(x.data(), data.constData(), x.size() * sizeof(float));
        return x;
    }
    ~TMonitor() {
        if (FProc.state() != QProcess::NotRunning) {
            ::kill(pid_t(FProc.processId()), SIGINT);
            if (!FProc.waitForFinished(2000)) FProc.kill();
        }
    }

private:
    QProcess FProc;
};

// Underruns in a recording of one held note: silent runs between its start and end.
int CountDropouts(const std::vector<float>& x) {
    std::size_t start = 0;
    while (start < x.size() && std::abs(x[start]) < 0.003f)
        ++start;
    std::size_t end = x.size();
    while (end > start && std::abs(x[end - 1]) < 0.003f)
        --end;
    int dropouts = 0;
    std::size_t run = 0;
    for (std::size_t i = start; i < end; ++i) {
        if (std::abs(x[i]) < 1e-5f) {
            ++run;
        } else {
            if (run >= 32) ++dropouts;
            run = 0;
        }
    }
    return dropouts;
}

void Underruns(double seconds) {
    struct Setting {
        const char* driver;
        double latencyMs;    // our stream; 0 adapts
        int period, periods; // FluidSynth's drivers
    };
    const Setting settings[] = {{"pulseaudio", 3, 0, 0},  {"pulseaudio", 5, 0, 0},  {"pulseaudio", 8, 0, 0},
                                {"pulseaudio", 10, 0, 0}, {"pulseaudio", 12, 0, 0}, {"pulseaudio", 20, 0, 0},
                                {"pulseaudio", 0, 0, 0},  {"alsa", 0, 64, 3},       {"alsa", 0, 128, 3},
                                {"alsa", 0, 256, 3},      {"alsa", 0, 256, 4},      {"alsa", 0, 512, 3},
                                {"alsa", 0, 512, 4}};
    std::printf("\ndropouts reaching the null sink while one note is held %.1f s:\n", seconds);
    for (const Setting& s : settings) {
        TSynthSettings t;
        t.Drivers = {QString::fromLatin1(s.driver)};
        t.LatencyMs = s.latencyMs;
        if (s.period) {
            t.PeriodSize = s.period;
            t.Periods = s.periods;
        }
        TSynthEngine engine(t); // device 0 for this setting
        char name[64];
        if (s.period)
            std::snprintf(name, sizeof name, "%s period %d x %d (%.1f ms)", s.driver, s.period, s.periods,
                          s.period * s.periods / 48.0);
        else if (s.latencyMs > 0)
            std::snprintf(name, sizeof name, "%s target %.0f ms", s.driver, s.latencyMs);
        else
            std::snprintf(name, sizeof name, "%s adaptive", s.driver);
        HMIDIOUT h = 0;
        if (midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR || engine.AudioDriver().isEmpty()) {
            std::printf("  %-36s no audio output\n", name);
            if (h) midiOutClose(h);
            continue;
        }
        TMonitor monitor;
        if (!monitor.Start()) {
            std::printf("  parec did not start\n");
            midiOutClose(h);
            break;
        }
        engine.WaitLoaded(5000);
        midiOutShortMsg(h, 0x000013C0); // church organ: holds its level
        midiOutShortMsg(h, 0x00644590);
        const std::vector<float> x = monitor.Record(int(seconds * 1000));
        midiOutShortMsg(h, 0x00004580);
        const TAudioStatus status = engine.AudioStatus();
        midiOutClose(h);
        const int n = CountDropouts(x);
        std::printf("  %-36s %4d dropouts, %6.1f per second", name, n, n / seconds);
        if (status.Driver == QLatin1String("pulseaudio"))
            std::printf("  (stream: %ld underruns, target at the end %.1f ms)", status.Underruns,
                        status.TargetMs);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    {
        TSynthSettings offline;
        offline.Offline = true;
        TSynthEngine engine(offline); // device 0 while it lives
        ShortMsgCost();               // the synthesizer's own cost, nothing rendering beside it
        RepeatCost(engine);
    }
    ShortMsgCost(); // as the program runs, the audio thread rendering
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        std::printf("\nPULSE_SERVER not set: no underrun figures (run under scripts/with-test-servers.sh)\n");
    else
        Underruns(seconds);
    return 0;
}
