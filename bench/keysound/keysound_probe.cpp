// The measuring half of scripts/keysound-bench.sh: key presses made with XTest,
// the sound server's monitor of the null sink recorded with our own libpulse
// stream, and every recorded frame placed on CLOCK_MONOTONIC from the stream's
// own timing, so a press and the first loud sample can be subtracted.
//
//   keysound-probe presses KEYSYM [options]   key to sound: median, p90, each press
//   keysound-probe chord SECONDS KEYSYM...     press the keys, hold, release
//   keysound-probe selftest [options]          clicks of our own playback stream
//                                              against the recorder (harness error)
//   keysound-probe launch LOG -- PROGRAM ARGS  exec to the first normal window mapped
//
// Options: --count N (30), --hold-ms MS (150), --gap-ms MS (400),
//          --threshold-db DB (-50), --source NAME (null.monitor), --sink NAME (null).
// Needs DISPLAY and PULSE_SERVER; the script sets both to private servers.

#include <pulse/pulseaudio.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double pos = p * double(v.size() - 1);
    const std::size_t i = std::size_t(pos);
    const double frac = pos - double(i);
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "keysound-probe: %s\n", what);
    std::exit(2);
}

struct Options {
    int count = 30;
    int holdMs = 150;
    int gapMs = 400;
    double thresholdDb = -50;
    std::string source = "null.monitor";
    std::string sink = "null";
};

// One server connection on its own thread. The recorder keeps, per frame, the
// loudest channel; and per fragment, where its first frame sits on the
// monotonic clock (the offset of frame 0, really), so later lookups can take a
// median over nearby fragments instead of trusting one interpolated reading.
class Pulse {
public:
    Pulse() {
        loop_ = pa_threaded_mainloop_new();
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "keysound-probe");
        pa_context_set_state_callback(
            ctx_, [](pa_context*, void* u) { static_cast<Pulse*>(u)->Signal(); }, this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            Fail("cannot reach the sound server");
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(ctx_);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s)) {
                pa_threaded_mainloop_unlock(loop_);
                Fail("sound server connection failed");
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~Pulse() {
        pa_threaded_mainloop_stop(loop_);
        if (rec_) pa_stream_unref(rec_);
        if (play_) pa_stream_unref(play_);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        pa_threaded_mainloop_free(loop_);
    }

    void StartRecorder(const std::string& source) {
        pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, kRate, 2};
        pa_threaded_mainloop_lock(loop_);
        rec_ = pa_stream_new(ctx_, "keysound-probe recorder", &ss, nullptr);
        pa_stream_set_read_callback(
            rec_, [](pa_stream* s, size_t, void* u) { static_cast<Pulse*>(u)->OnRead(s); }, this);
        pa_stream_set_state_callback(
            rec_, [](pa_stream*, void* u) { static_cast<Pulse*>(u)->Signal(); }, this);
        pa_buffer_attr ba{};
        ba.maxlength = uint32_t(-1);
        ba.fragsize = uint32_t(pa_usec_to_bytes(1000, &ss)); // 1 ms: fresh timing with every fragment
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(rec_, source.c_str(), &ba, flags) < 0) Fail("cannot record the monitor");
        WaitReady(rec_);
        pa_threaded_mainloop_unlock(loop_);
    }

    // A recorder on a monitor can sit silent for a second or two before data
    // flows; presses before that would land in a gap.
    bool WaitFullRate(double seconds) {
        const int64_t until = NowNs() + int64_t(seconds * 1e9);
        while (NowNs() < until) {
            const int64_t f0 = frames_.load();
            const int64_t t0 = NowNs();
            usleep(300000);
            const int64_t got = frames_.load() - f0;
            const double want = double(NowNs() - t0) * 1e-9 * kRate;
            if (got > 0.9 * want && got < 1.1 * want) return true;
        }
        return false;
    }

    int64_t Frames() const { return frames_.load(); }

    // Loudest frame of the last `ms` of recording, in dBFS.
    double RecentPeakDb(int ms) {
        std::lock_guard<std::mutex> g(m_);
        const std::size_t n = std::min(env_.size(), std::size_t(kRate * ms / 1000));
        float peak = 0;
        for (std::size_t i = env_.size() - n; i < env_.size(); ++i)
            peak = std::max(peak, env_[i]);
        return peak > 0 ? 20 * std::log10(peak) : -200;
    }

    // Monotonic time of frame 0, from the fragments nearest `frame`.
    double OffsetNear(int64_t frame) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<double> near;
        for (const auto& mk : marks_)
            if (std::llabs(mk.frame - frame) < kRate) near.push_back(mk.offset);
        if (near.empty())
            for (const auto& mk : marks_)
                near.push_back(mk.offset);
        return Percentile(near, 0.5);
    }

    // Frame index of monotonic time t, and back.
    int64_t FrameAt(int64_t t) {
        double off = OffsetNear(Frames());
        off = OffsetNear(int64_t((double(t) - off) * kRate / 1e9));
        return int64_t(std::ceil((double(t) - off) * kRate / 1e9));
    }

    // First frame at or after `from` louder than `threshold` (linear), within `limit` frames; -1 if none.
    int64_t FirstAbove(int64_t from, int64_t limit, float threshold) {
        std::lock_guard<std::mutex> g(m_);
        const int64_t end = std::min<int64_t>(int64_t(env_.size()), from + limit);
        for (int64_t i = std::max<int64_t>(0, from); i < end; ++i)
            if (env_[std::size_t(i)] > threshold) return i;
        return -1;
    }

    std::vector<float> Slice(int64_t from, int64_t n) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<float> out;
        for (int64_t i = std::max<int64_t>(0, from); i < std::min<int64_t>(from + n, int64_t(sig_.size()));
             ++i)
            out.push_back(sig_[std::size_t(i)]);
        return out;
    }

    // Spread of the per-fragment offsets: how far one timing reading strays.
    void MappingSpread(double& p05, double& p95, std::size_t& n) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<double> v;
        for (const auto& mk : marks_)
            if (mk.frame > kRate) v.push_back(mk.offset); // the first second's timing is still settling
        const double mid = Percentile(v, 0.5);
        p05 = (Percentile(v, 0.05) - mid) / 1e6;
        p95 = (Percentile(v, 0.95) - mid) / 1e6;
        n = v.size();
    }

    // Playback stream of silence with clicks at requested times (selftest).
    void StartClicker(const std::string& sink) {
        pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_threaded_mainloop_lock(loop_);
        play_ = pa_stream_new(ctx_, "keysound-probe clicker", &ss, nullptr);
        pa_stream_set_write_callback(
            play_, [](pa_stream* s, size_t n, void* u) { static_cast<Pulse*>(u)->OnWrite(s, n); }, this);
        pa_stream_set_state_callback(
            play_, [](pa_stream*, void* u) { static_cast<Pulse*>(u)->Signal(); }, this);
        pa_buffer_attr ba{};
        ba.maxlength = uint32_t(-1);
        ba.tlength = uint32_t(pa_usec_to_bytes(10000, &ss));
        ba.prebuf = 0;
        ba.minreq = uint32_t(pa_usec_to_bytes(1000, &ss));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(play_, sink.c_str(), &ba, flags, nullptr, nullptr) < 0)
            Fail("cannot play to the sink");
        WaitReady(play_);
        pa_threaded_mainloop_unlock(loop_);
    }
    void RequestClick() { clickWanted_ = true; }
    // Written-at and server-predicted play time of each click.
    std::vector<std::pair<int64_t, int64_t>> Clicks() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const auto& [written, frame] : clickFrames_) {
            std::vector<double> near;
            for (const auto& mk : playMarks_)
                if (std::llabs(mk.frame - frame) < kRate) near.push_back(mk.offset);
            out.push_back({written, int64_t(Percentile(near, 0.5) + double(frame) * 1e9 / kRate)});
        }
        return out;
    }

private:
    struct Mark {
        int64_t frame;
        double offset; // monotonic ns of frame 0
    };

    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    void WaitReady(pa_stream* s) {
        for (;;) {
            const pa_stream_state_t st = pa_stream_get_state(s);
            if (st == PA_STREAM_READY) return;
            if (!PA_STREAM_IS_GOOD(st)) {
                pa_threaded_mainloop_unlock(loop_);
                Fail("stream failed");
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    void OnRead(pa_stream* s) {
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
            // Before the drop the stream's read index is this fragment's first
            // frame, so the latency is that frame's age right now.
            pa_usec_t lat = 0;
            int neg = 0;
            const int64_t now = NowNs();
            const bool timed = pa_stream_get_latency(s, &lat, &neg) == 0;
            const int64_t first = frames_.load();
            const std::size_t count = n / (2 * sizeof(float));
            {
                std::lock_guard<std::mutex> g(m_);
                if (timed) {
                    const double at = double(now) - (neg ? -1.0 : 1.0) * double(lat) * 1000.0;
                    marks_.push_back({first, at - double(first) * 1e9 / kRate});
                }
                const float* f = static_cast<const float*>(data);
                for (std::size_t i = 0; i < count; ++i) {
                    const float l = f ? f[2 * i] : 0.f;
                    const float r = f ? f[2 * i + 1] : 0.f;
                    env_.push_back(std::max(std::fabs(l), std::fabs(r)));
                    sig_.push_back(0.5f * (l + r));
                }
            }
            frames_ += int64_t(count);
            pa_stream_drop(s);
        }
    }

    // Every write notes when its first frame will play; a click's due time is
    // then taken from the median of the writes around it, as for the recorder.
    void OnWrite(pa_stream* s, size_t n) {
        std::vector<float> buf(n / sizeof(float), 0.f);
        pa_usec_t lat = 0;
        int neg = 0;
        const int64_t now = NowNs();
        if (pa_stream_get_latency(s, &lat, &neg) == 0) {
            const double at = double(now) + (neg ? -1.0 : 1.0) * double(lat) * 1000.0;
            std::lock_guard<std::mutex> g(m_);
            playMarks_.push_back({written_, at - double(written_) * 1e9 / kRate});
        }
        if (clickWanted_.exchange(false)) {
            std::lock_guard<std::mutex> g(m_);
            clickFrames_.push_back({now, written_});
            for (std::size_t i = 0; i < std::min<std::size_t>(buf.size(), 48); ++i)
                buf[i] = 0.5f;
        }
        pa_stream_write(s, buf.data(), buf.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        written_ += int64_t(buf.size());
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_stream* rec_ = nullptr;
    pa_stream* play_ = nullptr;
    std::mutex m_;
    std::vector<float> env_, sig_;
    std::vector<Mark> marks_;
    std::atomic<int64_t> frames_{0};
    std::atomic<bool> clickWanted_{false};
    std::vector<Mark> playMarks_;
    std::vector<std::pair<int64_t, int64_t>> clickFrames_; // written at, frame
    int64_t written_ = 0;
};

float DbToLinear(double db) {
    return float(std::pow(10.0, db / 20.0));
}

// Rough fundamental of a slice by autocorrelation, 50 Hz to 2 kHz; a check
// that both programs sound the same note.
double PitchHz(const std::vector<float>& x) {
    if (x.size() < 4096) return NAN;
    double best = 0;
    int bestLag = 0;
    for (int lag = kRate / 2000; lag <= kRate / 50; ++lag) {
        double s = 0;
        for (std::size_t i = 0; i + std::size_t(lag) < x.size(); ++i)
            s += double(x[i]) * x[i + std::size_t(lag)];
        if (s > best) {
            best = s;
            bestLag = lag;
        }
    }
    return bestLag ? double(kRate) / bestLag : NAN;
}

Display* OpenX() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) Fail("cannot open the X display");
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) Fail("no XTest on the X server");
    return d;
}

KeyCode Code(Display* d, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
        std::fprintf(stderr, "keysound-probe: no key for keysym %s\n", name);
        std::exit(2);
    }
    return code;
}

// Press time is taken just before the request leaves; XSync's round trip is
// printed so the share of the X server in the figure is known.
int64_t Key(Display* d, KeyCode code, bool down, double* roundTripMs = nullptr) {
    const int64_t t = NowNs();
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XFlush(d);
    if (roundTripMs) {
        XSync(d, False);
        *roundTripMs = double(NowNs() - t) / 1e6;
    }
    return t;
}

int Presses(const char* keysym, const Options& o) {
    Display* d = OpenX();
    const KeyCode code = Code(d, keysym);
    Pulse pa;
    pa.StartRecorder(o.source);
    if (!pa.WaitFullRate(15)) Fail("the monitor recording never reached full rate");
    const float thr = DbToLinear(o.thresholdDb);

    std::vector<int64_t> pressedAt;
    std::vector<double> roundTrips;
    int64_t next = NowNs();
    int notQuiet = 0;
    for (int i = 0; i < o.count; ++i) {
        SleepUntil(next);
        // The previous note's tail must be below the threshold, or its tail
        // would be taken for this note's onset.
        const int64_t quietBy = NowNs() + 3000000000LL;
        while (pa.RecentPeakDb(60) > o.thresholdDb && NowNs() < quietBy)
            usleep(5000);
        if (pa.RecentPeakDb(60) > o.thresholdDb) ++notQuiet;
        double rt = 0;
        const int64_t t = Key(d, code, true, &rt);
        pressedAt.push_back(t);
        roundTrips.push_back(rt);
        SleepUntil(t + int64_t(o.holdMs) * 1000000);
        Key(d, code, false);
        next = t + int64_t(o.gapMs) * 1000000;
    }
    usleep(600000);

    std::vector<double> lat;
    int silent = 0;
    double pitch = NAN;
    for (std::size_t i = 0; i < pressedAt.size(); ++i) {
        const int64_t t = pressedAt[i];
        // 5 ms before the press: a timing error would show as a negative figure
        // rather than hide as a late onset.
        const int64_t from = pa.FrameAt(t - 5000000);
        const int64_t hit = pa.FirstAbove(from, kRate, thr);
        if (hit < 0) {
            ++silent;
            std::printf("press %2zu  no sound within 1 s\n", i + 1);
            continue;
        }
        const double off = pa.OffsetNear(hit);
        const double ms = (off + double(hit) * 1e9 / kRate - double(t)) / 1e6;
        lat.push_back(ms);
        std::printf("press %2zu  %7.2f ms\n", i + 1, ms);
        if (std::isnan(pitch)) pitch = PitchHz(pa.Slice(hit + kRate / 50, 8192));
    }
    double s05, s95;
    std::size_t marks;
    pa.MappingSpread(s05, s95, marks);
    std::printf("timing: %zu fragments, one reading strays %+.2f/%+.2f ms (p5/p95) from the median; "
                "XTest round trip median %.3f ms; %d presses started before silence; pitch %.1f Hz\n",
                marks, s05, s95, Percentile(roundTrips, 0.5), notQuiet, pitch);
    std::printf("RESULT median %.2f p90 %.2f min %.2f max %.2f n %zu silent %d\n", Percentile(lat, 0.5),
                Percentile(lat, 0.9), Percentile(lat, 0.0), Percentile(lat, 1.0), lat.size(), silent);
    XCloseDisplay(d);
    return 0;
}

int Chord(double seconds, const std::vector<const char*>& keys) {
    Display* d = OpenX();
    std::vector<KeyCode> codes;
    for (const char* k : keys)
        codes.push_back(Code(d, k));
    for (KeyCode c : codes)
        Key(d, c, true);
    XSync(d, False);
    SleepUntil(NowNs() + int64_t(seconds * 1e9));
    for (KeyCode c : codes)
        Key(d, c, false);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

// Clicks from our own playback stream, placed by the playback side's timing,
// found by the recorder: their difference is the harness's own error.
int SelfTest(const Options& o) {
    Pulse pa;
    pa.StartRecorder(o.source);
    pa.StartClicker(o.sink);
    if (!pa.WaitFullRate(15)) Fail("the monitor recording never reached full rate");
    usleep(1000000); // the sink settles its latency after the clicker joins
    for (int i = 0; i < o.count; ++i) {
        pa.RequestClick();
        usleep(200000);
    }
    usleep(500000);
    std::vector<double> err, absErr, sinceWrite;
    int lost = 0;
    for (const auto& [written, due] : pa.Clicks()) {
        const int64_t hit = pa.FirstAbove(pa.FrameAt(due - 50000000), kRate / 4, 0.1f);
        if (hit < 0) {
            ++lost;
            continue;
        }
        const double at = pa.OffsetNear(hit) + double(hit) * 1e9 / kRate;
        err.push_back((at - double(due)) / 1e6);
        absErr.push_back(std::fabs(err.back()));
        sinceWrite.push_back((at - double(written)) / 1e6);
    }
    double s05, s95;
    std::size_t marks;
    pa.MappingSpread(s05, s95, marks);
    std::printf(
        "selftest: %zu clicks found, %d not within 200 ms; found minus due (playback stream's own timing): "
        "median %+.2f ms, p90 of |error| %.2f ms, min %+.2f, max %+.2f; found minus written: min %+.2f ms, "
        "median %+.2f; one timing reading strays %+.2f/%+.2f ms\n",
        err.size(), lost, Percentile(err, 0.5), Percentile(absErr, 0.9), Percentile(err, 0),
        Percentile(err, 1), Percentile(sinceWrite, 0), Percentile(sinceWrite, 0.5), s05, s95);
    std::printf("RESULT error_median %.3f error_min %.3f error_max %.3f n %zu\n", Percentile(err, 0.5),
                Percentile(err, 0), Percentile(err, 1), err.size());
    return err.empty() ? 1 : 0;
}

bool IsNormalWindowOf(Display* d, Window w, pid_t pid) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && n == 1)
        ours = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    if (!ours) return false;
    data = nullptr;
    bool normal = true;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 16, False, XA_ATOM, &type,
                           &format, &n, &after, &data) == Success &&
        data && n > 0) {
        const Atom splash = XInternAtom(d, "_NET_WM_WINDOW_TYPE_SPLASH", False);
        const Atom* a = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (a[i] == splash) normal = false;
    }
    if (data) XFree(data);
    return normal;
}

// Watches MapNotify on the root (SubstructureNotifyMask, selected before the
// fork) and stamps its arrival: resolution is our wake-up, well under 1 ms.
int Launch(const char* log, char** argv) {
    Display* d = OpenX();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    const int64_t t0 = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        setsid();
        execvp(argv[0], argv);
        _exit(127);
    }
    const int64_t until = t0 + 60000000000LL;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    while (NowNs() < until) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect && IsNormalWindowOf(d, e.xmap.window, pid)) {
                const int64_t t = NowNs();
                std::printf("pid %d map_ms %.2f window 0x%lx\n", int(pid), double(t - t0) / 1e6,
                            e.xmap.window);
                return 0;
            }
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("pid %d map_ms nan exited\n", int(pid));
            return 1;
        }
        poll(&p, 1, 100);
    }
    std::printf("pid %d map_ms nan timeout\n", int(pid));
    return 1;
}

void Usage() {
    std::fprintf(
        stderr,
        "usage: keysound-probe presses KEYSYM [options] | chord SECONDS KEYSYM... | selftest [options] |\n"
        "       launch LOG -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    const std::string cmd = argv[1];
    if (cmd == "launch") {
        if (argc < 5 || std::strcmp(argv[3], "--") != 0) Usage();
        return Launch(argv[2], argv + 4);
    }
    if (cmd == "chord") {
        if (argc < 4) Usage();
        return Chord(std::atof(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
    }
    Options o;
    std::vector<const char*> rest;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "--count")
            o.count = std::atoi(value());
        else if (a == "--hold-ms")
            o.holdMs = std::atoi(value());
        else if (a == "--gap-ms")
            o.gapMs = std::atoi(value());
        else if (a == "--threshold-db")
            o.thresholdDb = std::atof(value());
        else if (a == "--source")
            o.source = value();
        else if (a == "--sink")
            o.sink = value();
        else
            rest.push_back(argv[i]);
    }
    if (cmd == "presses" && rest.size() == 1) return Presses(rest[0], o);
    if (cmd == "selftest" && rest.empty()) return SelfTest(o);
    Usage();
}
