#include "platform/pulse/uPulseOutput.h"

#include "platform/base/uLatencyControl.h"
#include "platform/pulse/uPulseClient.h"
#include "platform/pulse/uRealtime.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * int(sizeof(float));
constexpr int kChunk = 1024;          // frames rendered at a time
constexpr pa_usec_t kTickUs = 500000; // the latency control's clock
constexpr pa_usec_t kDiscardUs = 50000;
constexpr double kStartExcuseMs = 2000;
constexpr double kStallMs = 200;
constexpr double kWakeExcuseMs = 200;

} // namespace

class TPulseOutput::TImpl : public TPulseClient {
public:
    TImpl(TKey key, TAudioSource& source, const TOptions& options)
        : TPulseClient(key, "brindlet-audio"), FSource(source), FOptions(options),
          FControl(options.FixedLatencyMs) {
        FFigures.TargetMs = FControl.TargetMs();
    }

    TAudioStatus Status() const {
        TAudioStatus s = FFigures.Status(QStringLiteral("pulseaudio"));
        s.Connected = FConnected.load(std::memory_order_acquire);
        s.Adaptive = FOptions.FixedLatencyMs <= 0;
        s.Realtime = FRealtime->load();
        std::lock_guard lock(FKeyLock);
        s.OutputKey = FKey;
        return s;
    }

private:
    static TImpl* Self(void* data) { return static_cast<TImpl*>(data); }
    static void OnTickTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* d) { Self(d)->OnTick(); }
    static void OnDiscardTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* d) {
        Self(d)->DiscardNow();
    }

    void Started() override {
        FTick = Timer(kTickUs, &OnTickTimer, this);
        if (FSource.WakeFd() >= 0)
            FWake = Api()->io_new(Api(), FSource.WakeFd(), PA_IO_EVENT_INPUT, &OnWakeIo, this);
    }

    void Stopping() override {
        for (pa_time_event* e : {FTick, FDiscard})
            if (e) Api()->time_free(e);
        if (FWake) Api()->io_free(FWake);
        FTick = FDiscard = nullptr;
        FWake = nullptr;
    }

    void Ready(pa_context* c) override {
        if (pa_operation* op = pa_context_get_server_info(c, &OnServerInfo, this))
            pa_operation_unref(op);
        else
            OpenStream();
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<TImpl*>(data);
        // PipeWire's pulse server raises minreq to its pulse.min.req (256
        // frames by default) and keeps at least three of them in the stream's
        // buffer, 16 ms whatever the stream asks: there the stream keeps its
        // buffer at its own target instead (Allowed).
        self->FOwnFill = info && info->server_name && std::strstr(info->server_name, "PipeWire");
        self->ForOutput(info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name)
                                                        : QString());
        self->OpenStream();
    }

    // The stream plays on the server's default sink: the target that settled
    // there last time is where it starts. The same output again (the server
    // restarted) keeps what this run has learnt.
    void ForOutput(const QString& sink) {
        const QString key =
            QStringLiteral("pulseaudio/%1/%2")
                .arg(FOwnFill ? QStringLiteral("pipewire") : QStringLiteral("pulseaudio"), sink);
        {
            std::lock_guard lock(FKeyLock);
            if (key == FKey) return;
            FKey = key;
        }
        FControl = TLatencyControl(FOptions.FixedLatencyMs, FOptions.Latency.KeptMs.value(key, 0));
        FFigures.TargetMs.store(FControl.TargetMs(), std::memory_order_relaxed);
        FFigures.SettledMs.store(FControl.SettledMs(), std::memory_order_relaxed);
    }

    // Tells the owner when the target that proved itself changes.
    void TellSettled() {
        if (!FFigures.Settle(FControl) || !FOptions.Latency.Settled) return;
        QString key;
        {
            std::lock_guard lock(FKeyLock);
            key = FKey;
        }
        FOptions.Latency.Settled(key, FFigures.SettledMs.load(std::memory_order_relaxed));
    }

    pa_buffer_attr Attr() const {
        const double ms = FControl.TargetMs();
        const auto frames = [&](double t) { return std::uint32_t(t * FOptions.SampleRate / 1000.0); };
        pa_buffer_attr a;
        a.maxlength = std::uint32_t(-1);
        a.tlength = frames(ms) * kFrameBytes;
        // Small requests keep the buffer near its target, so a new note waits
        // behind little more than the target itself. PulseAudio gives the sink (tlength - 2 minreq) / 2 of
        // it: a quarter here. Measured at 12 ms: minreq of a half underran 60 times in 20 s, a quarter once,
        // an eighth 7 times.
        a.minreq = std::max<std::uint32_t>(64, frames(ms / 4)) * kFrameBytes;
        a.prebuf = FOwnFill ? kFrameBytes : std::uint32_t(-1);
        a.fragsize = std::uint32_t(-1);
        return a;
    }

    void OpenStream() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(FOptions.SampleRate), kChannels};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Brindlet");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        SetNodeLatency(props);
        FStream = pa_stream_new_with_proplist(Context(), "Brindlet", &spec, &map, props);
        pa_proplist_free(props);
        if (!FStream) {
            Lost(ContextError());
            return;
        }
        WatchStream(FStream);
        pa_stream_set_write_callback(FStream, &OnWrite, this);
        pa_stream_set_underflow_callback(FStream, &OnUnderflow, this);
        const pa_buffer_attr attr = Attr();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(FStream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            Lost(ContextError());
    }

    // PipeWire runs its graph in quanta of its own default (1024 frames)
    // unless a stream asks for less; PulseAudio ignores the property.
    void SetNodeLatency(pa_proplist* props) const {
        const pa_buffer_attr a = Attr();
        pa_proplist_setf(props, "node.latency", "%u/%d", a.minreq / kFrameBytes, FOptions.SampleRate);
    }

    void StreamReady(pa_stream*) override {
        const bool again = FEverConnected;
        FEverConnected = true;
        FConnected.store(true, std::memory_order_release);
        FFirstTryDone.store(true, std::memory_order_release);
        FFailure.clear();
        if (FDiscard)
            Api()->time_restart(FDiscard, nullptr); // stop taking messages away: the stream renders them
        // A starting program keeps the machine busy (the window, the SoundFont):
        // what underruns now says nothing about the length the stream needs.
        FExcusedUntil = NowMs() + kStartExcuseMs;
        if (FOptions.Realtime && !FRealtimeAsked) {
            FRealtimeAsked = true;
            RequestRealtime(FRealtime); // this is the thread that renders
        }
        if (again) std::fprintf(stderr, "brindlet: audio: the sound server is back, playing again\n");
        Report();
    }

    static void OnWrite(pa_stream* s, size_t nbytes, void* data) {
        auto* self = static_cast<TImpl*>(data);
        self->Write(s, self->Allowed(s, nbytes));
    }

    void Write(pa_stream* s, size_t nbytes) {
        FLastWriteMs = NowMs();
        while (nbytes >= size_t(kFrameBytes) && nbytes != size_t(-1)) {
            void* buffer = nullptr;
            size_t n = nbytes;
            if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer) return;
            n = std::min(n, nbytes) / kFrameBytes * kFrameBytes;
            Fill(static_cast<float*>(buffer), int(n / kFrameBytes));
            if (pa_stream_write(s, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            nbytes -= n;
        }
        // Silent for a while: stop the stream until the next message, so an
        // idle piano wakes nobody hundreds of times a second.
        if (!FCorked && FSource.TrySleep()) {
            FCorked = true;
            if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr)) pa_operation_unref(op);
        }
    }

    // A message after sleeping: what the stream still holds is silence, so
    // drop it and start again from an empty buffer with the new note first,
    // written at once rather than when the server asks (PipeWire's pulse
    // server may not ask again after a flush until much later).
    static void OnWakeIo(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
        auto* self = static_cast<TImpl*>(data);
        std::uint64_t n;
        while (read(fd, &n, sizeof n) > 0) {
        }
        if (!self->FCorked || !self->FStream || pa_stream_get_state(self->FStream) != PA_STREAM_READY) return;
        self->FCorked = false;
        if (pa_operation* op = pa_stream_flush(self->FStream, nullptr, nullptr)) pa_operation_unref(op);
        if (pa_operation* op = pa_stream_cork(self->FStream, 0, nullptr, nullptr)) pa_operation_unref(op);
        // The server's view of the buffer is stale until it has taken both:
        // a dry moment now is the restart's, not the machine's.
        self->FExcusedUntil = std::max(self->FExcusedUntil, NowMs() + kWakeExcuseMs);
        self->Write(self->FStream, self->TargetBytes());
    }

    size_t TargetBytes() const {
        return size_t(FControl.TargetMs() * FOptions.SampleRate / 1000.0) * kFrameBytes;
    }

    // The server asks to fill its buffer up to its own length; writing only
    // what brings what is queued up to our target keeps the latency ours.
    // Every buffer the server plays asks again, so writing less than asked
    // does not stall the stream (OnTick makes sure of it).
    size_t Allowed(pa_stream* s, size_t asked) const {
        if (!FOwnFill) return asked;
        const pa_buffer_attr* a = pa_stream_get_buffer_attr(s);
        if (!a || a->tlength < asked) return asked;
        const size_t queued = a->tlength - asked;
        // Below one request and a bit the server would wait for more for ever.
        const size_t target =
            std::max<size_t>(TargetBytes(), a->minreq + size_t(FOptions.SampleRate / 1000) * kFrameBytes);
        return target > queued ? std::min(asked, target - queued) : 0;
    }

    void Fill(float* out, int frames) {
        for (int done = 0; done < frames; done += kChunk) {
            const int n = std::min(kChunk, frames - done);
            FSource.Render(FLeft, FRight, n);
            float* o = out + 2 * done;
            for (int i = 0; i < n; ++i) {
                o[2 * i] = FLeft[i];
                o[2 * i + 1] = FRight[i];
            }
        }
        if (FSource.TakeSlowRender())
            FExcusedUntil = std::max(FExcusedUntil, NowMs() + TLatencyControl::kSettleMs);
    }

    static void OnUnderflow(pa_stream*, void* data) {
        auto* self = static_cast<TImpl*>(data);
        const double now = NowMs();
        self->FFigures.Underruns.fetch_add(1, std::memory_order_relaxed);
        if (self->FControl.Underrun(now, now < self->FExcusedUntil)) self->ApplyTarget();
        self->TellSettled();
    }

    void ApplyTarget() {
        FFigures.TargetMs.store(FControl.TargetMs(), std::memory_order_relaxed);
        if (!FStream || pa_stream_get_state(FStream) != PA_STREAM_READY) return;
        const pa_buffer_attr a = Attr();
        if (pa_operation* op = pa_stream_set_buffer_attr(FStream, &a, nullptr, nullptr))
            pa_operation_unref(op);
        pa_proplist* props = pa_proplist_new();
        SetNodeLatency(props);
        if (pa_operation* op = pa_stream_proplist_update(FStream, PA_UPDATE_REPLACE, props, nullptr, nullptr))
            pa_operation_unref(op);
        pa_proplist_free(props);
    }

    void OnTick() {
        Restart(FTick, kTickUs);
        // Writing less than asked must never leave the stream waiting for us.
        if (FOwnFill && FConnected && !FCorked && FStream && NowMs() - FLastWriteMs > kStallMs)
            Write(FStream, pa_stream_writable_size(FStream));
        // Only a stream that plays can underrun: time at rest proves nothing.
        if (FControl.Tick(NowMs(), FConnected && !FCorked)) ApplyTarget();
        TellSettled();
        if (FStream && FConnected) {
            pa_usec_t us = 0;
            int negative = 0;
            if (pa_stream_get_latency(FStream, &us, &negative) == 0)
                FFigures.LatencyMs.store(negative ? 0.0 : double(us) / 1000.0, std::memory_order_relaxed);
        }
        Report();
    }

    // The --verbose line, when the target or the underruns changed.
    void Report() {
        if (!FOptions.Verbose) return;
        const double target = FFigures.TargetMs.load();
        const long underruns = FFigures.Underruns.load();
        if (target == FReportedTarget && underruns == FReportedUnderruns) return;
        FReportedTarget = target;
        FReportedUnderruns = underruns;
        std::fprintf(stderr, "brindlet: audio: target %.1f ms, latency %.1f ms, underruns %ld\n", target,
                     FFigures.LatencyMs.load(), underruns);
    }

    // The server went away, or never answered: a new try follows; keep the
    // note path's messages from piling up meanwhile.
    void Gone(const QString& why, bool wasPlaying) override {
        if (wasPlaying)
            std::fprintf(stderr, "brindlet: audio: lost the sound server (%s), trying again\n",
                         qPrintable(why));
        if (FDiscard)
            Restart(FDiscard, 0);
        else
            FDiscard = Timer(0, &OnDiscardTimer, this);
    }

    void DiscardNow() {
        if (FConnected) return;
        FSource.Discard();
        Restart(FDiscard, kDiscardUs);
    }

    void Detach() override {
        if (FStream) {
            pa_stream_set_state_callback(FStream, nullptr, nullptr);
            pa_stream_set_write_callback(FStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(FStream, nullptr, nullptr);
        }
    }

    void Drop() override {
        FCorked = false;
        FConnected.store(false, std::memory_order_release);
        if (FStream) {
            if (pa_stream_get_state(FStream) == PA_STREAM_READY) pa_stream_disconnect(FStream);
            pa_stream_unref(FStream);
            FStream = nullptr;
        }
    }

    TAudioSource& FSource;
    const TOptions FOptions;
    TLatencyControl FControl; // main loop thread only
    pa_stream* FStream = nullptr;
    pa_time_event* FTick = nullptr;
    pa_time_event* FDiscard = nullptr;
    pa_io_event* FWake = nullptr;
    bool FCorked = false;
    bool FOwnFill = false; // keep the buffer at our target ourselves
    double FLastWriteMs = 0;
    bool FEverConnected = false;
    double FExcusedUntil = 0;
    double FReportedTarget = -1;
    long FReportedUnderruns = -1;
    // Made before the stream's thread starts and never replaced, so the GUI
    // thread's Status may read it while that thread asks for real-time.
    const std::shared_ptr<std::atomic<bool>> FRealtime = std::make_shared<std::atomic<bool>>(false);
    bool FRealtimeAsked = false; // the stream's thread only
    TStreamFigures FFigures;     // target, latency, underruns, settled target
    mutable std::mutex FKeyLock; // FKey, written when the server tells its default sink
    QString FKey;
    float FLeft[kChunk];
    float FRight[kChunk];
};

TPulseOutput::TPulseOutput(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TPulseOutput::~TPulseOutput() = default;

std::unique_ptr<TPulseOutput> TPulseOutput::Open(TAudioSource& source, const TOptions& options, int timeoutMs,
                                                 bool keepTrying, QString& why) {
    auto impl = TPulseClient::New<TImpl>(source, options);
    bool started = false;
    if (!impl->StartAndWait(timeoutMs, why, started) && (!started || !keepTrying)) return nullptr;
    return std::unique_ptr<TPulseOutput>(new TPulseOutput(std::move(impl)));
}

TAudioStatus TPulseOutput::Status() const {
    return FImpl->Status();
}
