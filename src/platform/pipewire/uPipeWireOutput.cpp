/*
 * Plays a TAudioSource as a stereo float stream through PipeWire and keeps the stream's latency
 * request in step with TLatencyControl. The loop thread connects, retries after a loss, puts the
 * silent node to sleep and adjusts the target, while the data thread renders in Process and
 * reports back through atomics and loop events. A lost connection runs through Lost, a drop timer,
 * Failed and a retry timer back to Connect. Open waits for the first try to end or time out, and
 * the source has to outlive the output.
 */
#include "platform/pipewire/uPipeWireOutput.h"

#include "platform/base/uLatencyControl.h"
#include "platform/pipewire/uPipeWireConfig.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/raw-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CLOCK_MONOTONIC, because CheckCycle compares this with the graph clock's next_nsec, which counts
// on the same clock.
std::uint64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

constexpr int kChannels = 2;
// Interleaved frames: 2 channels of 4-byte floats make 8 bytes, used both to size the buffer and
// as the stride.
constexpr int kFrameBytes = kChannels * int(sizeof(float));
constexpr int kChunk = 1024; // frames rendered at a time
constexpr double kTickMs = 500;
constexpr double kRetryMs = 300;
constexpr double kDiscardMs = 50;
constexpr double kStartExcuseMs = 2000;
constexpr double kWakeExcuseMs = 200;

// Splits milliseconds into whole seconds and the rest in nanoseconds: 1500 gives 1 s and 500000000
// ns. A span of 0 becomes 1 ns, so Arm with 0 fires on the loop's next turn.
timespec Span(double ms) {
    timespec t;
    t.tv_sec = time_t(ms / 1000);
    t.tv_nsec = long((ms - double(t.tv_sec) * 1000) * 1e6);
    if (t.tv_sec == 0 && t.tv_nsec == 0) t.tv_nsec = 1; // zero would disarm
    return t;
}

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

// The largest power of two from 32 to 4096 that fits in two thirds of the target. 10 ms at 48000
// Hz is 480 frames, a share of 320, so 256; a share below 64 still gives 32.
int TPipeWireOutput::QuantumFor(double targetMs, int sampleRate) {
    const double share = targetMs * sampleRate / 1000.0 / 1.5;
    int q = 32;
    while (q * 2 <= share && q < 4096)
        q *= 2;
    return q;
}

class TPipeWireOutput::TImpl {
public:
    // FFigures and FQuantum are filled here so that Status and the first Connect already have a
    // target before any sink is known.
    TImpl(TAudioSource& source, const TOptions& options)
        : FSource(source), FOptions(options), FControl(options.FixedLatencyMs) {
        FFigures.TargetMs = FControl.TargetMs();
        FQuantum = QuantumFor(FControl.TargetMs(), FOptions.SampleRate);
    }

    ~TImpl() { Stop(); }

    // Starts the loop and the first try; false when PipeWire's library
    // cannot even make a loop.
    bool Start(QString& why) {
        InitOnce();
        // A failure from here on may leave some members null; the destructor's Stop copes with
        // whatever was made.
        FThreadLoop = pw_thread_loop_new("brindlet-pw", nullptr);
        if (!FThreadLoop) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        FLoop = pw_thread_loop_get_loop(FThreadLoop);
        // The data thread real-time where the system grants it (RealtimeKit,
        // or the process's own limits).
        FContext = pw_context_new(FLoop, NewClientProperties(FOptions.Realtime), 0);
        if (!FContext) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        FDataLoop = pw_data_loop_get_loop(pw_context_get_data_loop(FContext));
        // The lock is held over the thread's start, so no timer or event callback runs until the
        // sources exist and Connect has returned.
        pw_thread_loop_lock(FThreadLoop);
        FTick = pw_loop_add_timer(FLoop, &OnTickTimer, this);
        FRetry = pw_loop_add_timer(FLoop, &OnRetryTimer, this);
        FDiscard = pw_loop_add_timer(FLoop, &OnDiscardTimer, this);
        FDrop = pw_loop_add_timer(FLoop, &OnDropTimer, this);
        FSleepEvent = pw_loop_add_event(FLoop, &OnSleepEvent, this);
        FXrunEvent = pw_loop_add_event(FLoop, &OnXrunEvent, this);
        if (FSource.WakeFd() >= 0)
            FWake = pw_loop_add_io(FLoop, FSource.WakeFd(), SPA_IO_IN, false, &OnWakeIo, this);
        Arm(FTick, kTickMs, kTickMs);
        const bool started = pw_thread_loop_start(FThreadLoop) == 0;
        if (started) Connect();
        pw_thread_loop_unlock(FThreadLoop);
        if (!started) why = QStringLiteral("pw_thread_loop_start");
        return started;
    }

    // Waits for the first try to end: true when the node runs.
    bool WaitFirstTry(int timeoutMs, QString& why) {
        // EndFirstTry sets the flag under this lock, so a try that ended before the wait began is
        // seen at once. Playing stores FConnected before it calls EndFirstTry, so a successful try
        // reads as connected here. On a timeout the flag is still false and FWhy is not used.
        std::unique_lock lock(FWaitLock);
        FWaitCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FFirstTryDone; });
        if (FConnected.load()) return true;
        why = FFirstTryDone ? FWhy
                            : QStringLiteral("PipeWire did not link the stream to a sink within %1 ms "
                                             "(no session manager?)")
                                  .arg(timeoutMs);
        return false;
    }

    TAudioStatus Status() const {
        TAudioStatus s = FFigures.Status(QStringLiteral("pipewire"));
        s.Connected = FConnected.load(std::memory_order_acquire);
        s.Adaptive = FControl.Adaptive();
        s.Realtime = FRealtime.load(std::memory_order_relaxed);
        s.Quantum = FGraphQuantum.load(std::memory_order_relaxed);
        s.GraphRate = FGraphRate.load(std::memory_order_relaxed);
        std::lock_guard lock(FKeyLock);
        s.OutputKey = FOutputKey;
        return s;
    }

private:
    static TImpl* Self(void* d) { return static_cast<TImpl*>(d); }

    // Times are relative to now. Without everyMs the interval stays zero and the timer fires once;
    // arming a timer again replaces its earlier setting.
    void Arm(spa_source* timer, double afterMs, double everyMs = 0) {
        timespec value = Span(afterMs);
        timespec interval{0, 0};
        if (everyMs > 0) interval = Span(everyMs);
        pw_loop_update_timer(FLoop, timer, &value, &interval, false);
    }
    void Disarm(spa_source* timer) {
        timespec zero{0, 0};
        pw_loop_update_timer(FLoop, timer, &zero, &zero, false);
    }

    void Stop() {
        // Does nothing when no loop was made or it has already been stopped.
        if (!FThreadLoop) return;
        pw_thread_loop_lock(FThreadLoop);
        DropConnection();
        for (spa_source* s : {FTick, FRetry, FDiscard, FDrop, FSleepEvent, FXrunEvent, FWake})
            if (s) pw_loop_destroy_source(FLoop, s);
        FTick = FRetry = FDiscard = FDrop = FSleepEvent = FXrunEvent = FWake = nullptr;
        pw_thread_loop_unlock(FThreadLoop);
        // Stopping joins the loop thread, which needs the lock to finish its turn, so the lock is
        // released first. The context goes after the thread has ended and before the loop it was
        // built on.
        pw_thread_loop_stop(FThreadLoop);
        if (FContext) pw_context_destroy(FContext);
        pw_thread_loop_destroy(FThreadLoop);
        FContext = nullptr;
        FThreadLoop = nullptr;
    }

    void EndFirstTry(const QString& why) {
        {
            std::lock_guard lock(FWaitLock);
            // An empty reason keeps the earlier one: Lost stores why, and the Failed({}) that
            // follows from the drop timer must not wipe it.
            if (!why.isEmpty()) FWhy = why;
            FFirstTryDone = true;
        }
        FWaitCv.notify_all();
    }

    // ---- connection (loop thread) ------------------------------------------------

    void Connect() {
        // Runs with the loop's lock held, from Start the first time and from the retry timer
        // later. It expects no connection to be left over; DropConnection has cleared the old one
        // by then.
        FCore = pw_context_connect(FContext, nullptr, 0);
        if (!FCore) {
            // Nothing was made yet, so there is nothing to drop and the retry is armed directly.
            // The failures further down go through Lost, since the core and the registry exist by
            // then.
            Failed(QStringLiteral("PipeWire: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // Static because the listener keeps a pointer to the table, which must live as long as the
        // hook; the other event tables below are static for the same reason.
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &OnCoreError;
            return e;
        }();
        pw_core_add_listener(FCore, &FCoreHook, &coreEvents, this);
        WatchDefaultSink();

        char latency[32];
        // Frames over rate, for example 256/48000: the quantum the node asks the graph for.
        // ApplyTarget sends the same form when the target moves.
        std::snprintf(latency, sizeof latency, "%d/%d", FQuantum, FOptions.SampleRate);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_APP_NAME, "Brindlet", PW_KEY_APP_ID, "org.brindlet.Brindlet", PW_KEY_NODE_NAME, "Brindlet",
            PW_KEY_NODE_DESCRIPTION, "Brindlet", PW_KEY_MEDIA_NAME, "Brindlet", PW_KEY_NODE_LATENCY, latency,
            nullptr);
        FStream = pw_stream_new(FCore, "Brindlet", props);
        if (!FStream) {
            Lost(QStringLiteral("PipeWire: pw_stream_new: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &OnStreamState;
            e.io_changed = &OnIoChanged;
            e.process = &OnProcess;
            return e;
        }();
        pw_stream_add_listener(FStream, &FStreamHook, &streamEvents, this);

        std::uint8_t buffer[512];
        spa_pod_builder b;
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = std::uint32_t(FOptions.SampleRate);
        info.channels = kChannels;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // Both are set before the stream connects, since the data thread may run Process as soon
        // as it is linked.
        FActive = true;
        FFresh.store(true);
        // RT_PROCESS calls OnProcess on the data thread itself, so Process must not touch the loop
        // thread's members. MAP_BUFFERS gives it a plain pointer to write the samples to.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(FStream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
            Lost(QStringLiteral("PipeWire: pw_stream_connect: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }

    // The sink the session manager links new streams to: what names this output.
    void WatchDefaultSink() {
        // Without a registry the stream still plays; only the output's key, and with it the kept
        // target, stays unknown.
        FRegistry = pw_core_get_registry(FCore, PW_VERSION_REGISTRY, 0);
        if (!FRegistry) return;
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &OnGlobal;
            return e;
        }();
        pw_registry_add_listener(FRegistry, &FRegistryHook, &registryEvents, this);
    }

    static void OnGlobal(void* d, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        TImpl* self = Self(d);
        // Only the first metadata object named default is bound; once FMetadata is set, later
        // globals are passed over until the connection is dropped.
        if (self->FMetadata || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !props) return;
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (!name || std::strcmp(name, "default") != 0) return;
        self->FMetadata =
            static_cast<pw_metadata*>(pw_registry_bind(self->FRegistry, id, type, PW_VERSION_METADATA, 0));
        if (!self->FMetadata) return;
        static const pw_metadata_events metadataEvents = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &OnMetadata;
            return e;
        }();
        pw_metadata_add_listener(self->FMetadata, &self->FMetadataHook, &metadataEvents, self);
    }

    // default.audio.sink is JSON: { "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" }.
    static int OnMetadata(void* d, std::uint32_t subject, const char* key, const char*, const char* value) {
        // Other subjects and keys share this metadata object and are ignored. A null value, or
        // JSON without a name, gives an empty key: Status then shows no output, while ForOutput
        // leaves the control as it is.
        if (subject != PW_ID_CORE || !key || std::strcmp(key, "default.audio.sink") != 0) return 0;
        const QString sink =
            value ? QJsonDocument::fromJson(value).object().value(QLatin1String("name")).toString()
                  : QString();
        TImpl* self = Self(d);
        const QString outputKey = sink.isEmpty() ? QString() : QStringLiteral("pipewire:") + sink;
        {
            std::lock_guard lock(self->FKeyLock);
            self->FOutputKey = outputKey;
        }
        self->ForOutput(outputKey);
        return 0;
    }

    // The target this output settled on last time is where it starts; the
    // same output again (the daemon restarted) keeps what this run has learnt.
    void ForOutput(const QString& key) {
        // FKeyApplied outlives DropConnection, which is how a reconnect to the same sink is
        // recognised.
        if (key.isEmpty() || key == FKeyApplied) return;
        FKeyApplied = key;
        // The whole control is replaced, so what was learnt on the previous output does not carry
        // over. An output with no kept value starts from 0.
        FControl = TLatencyControl(FOptions.FixedLatencyMs, FOptions.Latency.KeptMs.value(key, 0));
        FFigures.SettledMs.store(FControl.SettledMs(), std::memory_order_relaxed);
        ApplyTarget();
    }

    // Tells the owner when the target that proved itself changes.
    void TellSettled() {
        if (!FFigures.Settle(FControl)) return;
        // Called on the loop thread. While no sink has been named there is no key to file the
        // value under, so it only reaches the figures.
        if (FOptions.Latency.Settled && !FKeyApplied.isEmpty())
            FOptions.Latency.Settled(FKeyApplied, FFigures.SettledMs.load(std::memory_order_relaxed));
    }

    static void OnCoreError(void* d, std::uint32_t id, int, int res, const char* message) {
        // The daemon went away (EPIPE), or refused what we asked.
        if (id == PW_ID_CORE) Self(d)->Lost(QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(message)));
        (void)res;
    }

    static void OnStreamState(void* d, pw_stream_state, pw_stream_state state, const char* error) {
        TImpl* self = Self(d);
        if (state == PW_STREAM_STATE_ERROR)
            self->Lost(QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(error ? error : "stream error")));
        else if (state == PW_STREAM_STATE_STREAMING && !self->FConnected.load())
            self->Playing();
    }

    void Playing() {
        const bool again = FEverConnected;
        FEverConnected = true;
        Disarm(FDiscard); // the data thread renders what comes now
        FConnected.store(true, std::memory_order_release);
        // A starting program keeps the machine busy (the window, the SoundFont):
        // what runs late now says nothing about the quantum the node needs.
        FExcusedUntil = NowMs() + kStartExcuseMs;
        // Comes after FConnected is stored, because WaitFirstTry reads it as soon as it wakes.
        EndFirstTry({});
        if (again) std::fprintf(stderr, "brindlet: audio: the sound server is back, playing again\n");
        Report();
    }

    // Not from inside the callbacks of what is dropped: the drop runs from a timer.
    void Lost(const QString& why) {
        // One failure can be reported several times, by the core and by the stream. The first
        // report arms the drop and the rest are ignored until DropConnection clears the flag.
        if (FLost) return;
        FLost = true;
        if (FConnected.load())
            std::fprintf(stderr, "brindlet: audio: lost the sound server (%s), trying again\n",
                         qPrintable(why));
        FConnected.store(false, std::memory_order_release);
        EndFirstTry(why);
        Arm(FDrop, 0);
    }

    // Arms the next try and, until Playing stops it, the discard timer: at once and then every 50
    // ms. A try that fails again comes back here, so the tries go on until one plays or Stop ends
    // the loop.
    void Failed(const QString& why) {
        EndFirstTry(why);
        Arm(FRetry, kRetryMs);
        Arm(FDiscard, 0, kDiscardMs);
    }

    static void OnDropTimer(void* d, std::uint64_t) {
        TImpl* self = Self(d);
        self->DropConnection();
        self->Failed({});
    }

    static void OnRetryTimer(void* d, std::uint64_t) { Self(d)->Connect(); }

    // Children go before their core, since disconnecting the core destroys the proxies still on
    // it. Each hook is removed first, so that no callback arrives during the teardown. Each
    // pointer is checked, so a half-made connection can be dropped too.
    void DropConnection() {
        if (FStream) {
            spa_hook_remove(&FStreamHook);
            pw_stream_destroy(FStream); // no process call runs after it returns
            FStream = nullptr;
        }
        if (FMetadata) {
            spa_hook_remove(&FMetadataHook);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(FMetadata));
            FMetadata = nullptr;
        }
        if (FRegistry) {
            spa_hook_remove(&FRegistryHook);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(FRegistry));
            FRegistry = nullptr;
        }
        if (FCore) {
            spa_hook_remove(&FCoreHook);
            pw_core_disconnect(FCore);
            FCore = nullptr;
        }
        // The area belonged to the stream just destroyed. No Process call can be reading it any
        // more.
        FPosition.store(nullptr);
        FConnected.store(false, std::memory_order_release);
        // Lets the next connection report its own loss.
        FLost = false;
    }

    // While nothing can play: the source drops what the note path sends, on
    // the data thread, where it renders otherwise.
    static void OnDiscardTimer(void* d, std::uint64_t) {
        TImpl* self = Self(d);
        // The timer may already be due when Playing disarms it; a playing source must not have its
        // messages dropped.
        if (self->FConnected.load()) return;
        // Blocks until the data thread has run the call, so Discard and Render stay on one thread
        // and never overlap.
        pw_loop_invoke(self->FDataLoop, &DiscardOnDataThread, 0, nullptr, 0, true, self);
    }
    static int DiscardOnDataThread(spa_loop*, bool, std::uint32_t, const void*, size_t, void* d) {
        Self(d)->FSource.Discard();
        return 0;
    }

    // ---- the data thread ---------------------------------------------------------

    static void OnIoChanged(void* d, std::uint32_t id, void* area, std::uint32_t size) {
        // An area that is withdrawn comes with size 0 and clears the pointer; CheckCycle then
        // skips its checks.
        if (id == SPA_IO_Position)
            Self(d)->FPosition.store(size >= sizeof(spa_io_position) ? static_cast<spa_io_position*>(area)
                                                                     : nullptr);
    }

    static void OnProcess(void* d) { Self(d)->Process(); }

    void Process() {
        pw_buffer* b = pw_stream_dequeue_buffer(FStream);
        if (!b) {
            Xrun(); // the sink has not given back a buffer: it went without ours
            return;
        }
        spa_buffer* buf = b->buffer;
        auto* out = static_cast<float*>(buf->datas[0].data);
        if (!out) {
            // A buffer without memory still goes back, or the stream would run out of buffers.
            pw_stream_queue_buffer(FStream, b);
            return;
        }
        // The buffer's room caps what the graph requests: 8192 bytes hold 1024 frames, and a
        // request for 256 fills 256, a chunk of 2048 bytes. A request of 0 names no size, so the
        // whole buffer is filled.
        std::uint32_t frames = buf->datas[0].maxsize / kFrameBytes;
        if (b->requested) frames = std::min<std::uint32_t>(frames, std::uint32_t(b->requested));
        Fill(out, int(frames));
        buf->datas[0].chunk->offset = 0;
        buf->datas[0].chunk->stride = kFrameBytes;
        buf->datas[0].chunk->size = frames * kFrameBytes;
        pw_stream_queue_buffer(FStream, b);
        // Checked after queueing, so that the rendering time counts towards a missed deadline.
        CheckCycle();
        // Silent for a while: the loop thread makes the node inactive.
        FSleepSeq.fetch_add(1);
        if (FSource.TrySleep()) pw_loop_signal_event(FLoop, FSleepEvent);
    }

    void Fill(float* out, int frames) {
        // Renders in pieces that fit FLeft and FRight and interleaves them: 2500 frames go as
        // 1024, 1024 and 452.
        for (int done = 0; done < frames; done += kChunk) {
            const int n = std::min(kChunk, frames - done);
            FSource.Render(FLeft, FRight, n);
            float* o = out + 2 * done;
            for (int i = 0; i < n; ++i) {
                o[2 * i] = FLeft[i];
                o[2 * i + 1] = FRight[i];
            }
        }
        // The time goes to OnXrunEvent, which excuses xruns that follow a slow render.
        if (FSource.TakeSlowRender()) FSlowAt.store(NowMs(), std::memory_order_relaxed);
    }

    // An xrun of ours: the cycle ended (the next one began) before we did, or
    // a cycle went by without us.
    void CheckCycle() {
        const spa_io_position* p = FPosition.load(std::memory_order_relaxed);
        if (!p) return;
        const std::uint64_t position = p->clock.position, duration = p->clock.duration;
        const std::uint64_t next = p->clock.next_nsec;
        FGraphQuantum.store(int(duration), std::memory_order_relaxed);
        // The graph may run at another rate than ours (forced, or a device's own), resampled to it.
        if (p->clock.rate.num == 1 && p->clock.rate.denom > 0)
            FGraphRate.store(int(p->clock.rate.denom), std::memory_order_relaxed);
        // After a start or a wake the position may have jumped while the node was away, so the
        // first cycle only sets the reference for the next.
        const bool fresh = FFresh.exchange(false, std::memory_order_relaxed);
        if (fresh) {
            // The first cycle after (re)starting: where this thread runs.
            int policy = sched_getscheduler(0);
            FRealtime.store(policy == SCHED_FIFO || policy == SCHED_RR, std::memory_order_relaxed);
        } else if ((FLastDuration && position != FLastPosition + FLastDuration) || (next && NowNs() > next)) {
            Xrun();
        }
        FLastPosition = position;
        FLastDuration = duration;
    }

    // Runs on the data thread, so it only counts and signals; the control and the report are left
    // to the loop thread.
    void Xrun() {
        FFigures.Underruns.fetch_add(1, std::memory_order_relaxed);
        pw_loop_signal_event(FLoop, FXrunEvent);
    }

    // ---- the loop thread: gate, target, report --------------------------------------

    static void OnSleepEvent(void* d, std::uint64_t) { Self(d)->Sleep(); }

    void Sleep() {
        if (!FStream || !FActive) return;
        // A message that came after the data thread asked: it stays awake.
        if (DrainWake() || FWakeSeq >= FSleepSeq.load()) return;
        FActive = false;
        pw_stream_set_active(FStream, false);
    }

    static void OnWakeIo(void* d, int, std::uint32_t) {
        TImpl* self = Self(d);
        // The descriptor has to be emptied, or the loop would call this again without end.
        self->DrainWake();
        self->FWakeSeq = self->FSleepSeq.load();
        if (!self->FStream || self->FActive) return;
        self->FActive = true;
        // Set before the node is made active, so that the gap in the graph's position is not taken
        // for an xrun.
        self->FFresh.store(true);
        // The graph needs a cycle or two to take the node back: a late one
        // now is the restart's, not the machine's.
        self->FExcusedUntil = std::max(self->FExcusedUntil, NowMs() + kWakeExcuseMs);
        pw_stream_set_active(self->FStream, true);
    }

    bool DrainWake() {
        const int fd = FSource.WakeFd();
        if (fd < 0) return false;
        std::uint64_t n;
        bool any = false;
        // Ends only when a read finds nothing, so the descriptor must be non-blocking; otherwise
        // the loop thread would hang here.
        while (read(fd, &n, sizeof n) > 0)
            any = true;
        return any;
    }

    static void OnXrunEvent(void* d, std::uint64_t) {
        TImpl* self = Self(d);
        // Several signals can merge into one event, so the work goes by the counter: with 3 seen
        // and 5 counted, the control hears of two underruns. One that comes in after this read
        // brings its own event.
        const long now = self->FFigures.Underruns.load();
        const double ms = NowMs();
        const bool excused =
            ms < self->FExcusedUntil || ms - self->FSlowAt.load() < TLatencyControl::kSettleMs;
        bool changed = false;
        for (; self->FXrunsSeen < now; ++self->FXrunsSeen)
            changed |= self->FControl.Underrun(ms, excused);
        if (changed) self->ApplyTarget();
        self->TellSettled();
        self->Report();
    }

    static void OnTickTimer(void* d, std::uint64_t) {
        TImpl* self = Self(d);
        if (self->FControl.Tick(NowMs())) self->ApplyTarget();
        self->TellSettled();
        if (self->FStream && self->FConnected.load()) {
            pw_time t{};
            if (pw_stream_get_time_n(self->FStream, &t, sizeof t) == 0 && t.rate.denom) {
                // Milliseconds per tick. At a rate of 1/48000, a delay of 512 plus a quantum of
                // 256 is 768 ticks, or 16 ms. A negative delay counts as 0, and when no time is
                // available the last figure stays.
                const double tick = 1000.0 * t.rate.num / t.rate.denom;
                const int q = self->FGraphQuantum.load();
                self->FFigures.LatencyMs.store(double(std::max<std::int64_t>(0, t.delay) + q) * tick,
                                               std::memory_order_relaxed);
            }
        }
        self->Report();
    }

    void ApplyTarget() {
        FFigures.TargetMs.store(FControl.TargetMs(), std::memory_order_relaxed);
        const int q = QuantumFor(FControl.TargetMs(), FOptions.SampleRate);
        // Many targets share a quantum: at 48000 Hz both 10 and 12 ms give 256, and only 16 ms
        // reaches 512. The stream hears of a change only when the quantum moves.
        if (q == FQuantum) return;
        FQuantum = q;
        // With no stream the new quantum waits in FQuantum for the next Connect.
        if (!FStream) return;
        char value[32];
        std::snprintf(value, sizeof value, "%d/%d", q, FOptions.SampleRate);
        spa_dict_item item;
        item.key = PW_KEY_NODE_LATENCY;
        item.value = value;
        spa_dict dict;
        dict.flags = 0;
        dict.n_items = 1;
        dict.items = &item;
        pw_stream_update_properties(FStream, &dict);
    }

    // The --verbose line, when the quantum or the xruns changed.
    void Report() {
        if (!FOptions.Verbose) return;
        const double target = FFigures.TargetMs.load();
        const long xruns = FFigures.Underruns.load();
        const int quantum = FGraphQuantum.load();
        // Latency is left out of the comparison, so a change in it alone prints nothing. The
        // reported values start at -1, so the first call prints.
        if (target == FReportedTarget && xruns == FReportedXruns && quantum == FReportedQuantum) return;
        FReportedTarget = target;
        FReportedXruns = xruns;
        FReportedQuantum = quantum;
        std::fprintf(stderr,
                     "brindlet: audio: pipewire target %.1f ms, quantum %d, latency %.1f ms, xruns %ld\n",
                     target, quantum, FFigures.LatencyMs.load(), xruns);
    }

    // Held by reference: the data thread calls into it until Stop has returned.
    TAudioSource& FSource;
    const TOptions FOptions;
    TLatencyControl FControl; // loop thread only

    pw_thread_loop* FThreadLoop = nullptr;
    pw_loop* FLoop = nullptr;
    pw_loop* FDataLoop = nullptr;
    pw_context* FContext = nullptr;
    pw_core* FCore = nullptr;
    pw_stream* FStream = nullptr;
    pw_registry* FRegistry = nullptr;
    pw_metadata* FMetadata = nullptr;
    spa_hook FCoreHook{};
    spa_hook FStreamHook{};
    spa_hook FRegistryHook{};
    spa_hook FMetadataHook{};
    spa_source* FTick = nullptr;
    spa_source* FRetry = nullptr;
    spa_source* FDiscard = nullptr;
    spa_source* FDrop = nullptr;
    spa_source* FSleepEvent = nullptr;
    spa_source* FXrunEvent = nullptr;
    spa_source* FWake = nullptr;

    // The loop thread's own.
    bool FActive = true; // the node is active (the gate is open)
    bool FLost = false;  // a drop is on its way
    bool FEverConnected = false;
    int FQuantum = 0; // what node.latency asks for
    double FExcusedUntil = 0;
    // FSleepSeq as it stood at the last wake; Sleep compares the two.
    std::uint64_t FWakeSeq = 0;
    // Underruns already passed on to FControl; FFigures.Underruns runs ahead of it until
    // OnXrunEvent catches up.
    long FXrunsSeen = 0;
    double FReportedTarget = -1;
    long FReportedXruns = -1;
    int FReportedQuantum = -1;

    // The data thread's own.
    std::uint64_t FLastPosition = 0;
    std::uint64_t FLastDuration = 0;
    float FLeft[kChunk];
    float FRight[kChunk];

    // Shared between the threads.
    std::atomic<spa_io_position*> FPosition{nullptr};
    std::atomic<bool> FFresh{true};          // the next cycle is the first after a start
    std::atomic<std::uint64_t> FSleepSeq{0}; // counts the data thread's sleep requests
    // Far enough in the past that no xrun is excused before the first slow render.
    std::atomic<double> FSlowAt{-1e18};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FRealtime{false};
    TStreamFigures FFigures; // target, latency, xruns, settled target
    // What the graph really runs at, which may differ from the FQuantum we ask for.
    std::atomic<int> FGraphQuantum{0};
    std::atomic<int> FGraphRate{0};

    mutable std::mutex FKeyLock; // held for a copy only
    QString FOutputKey;
    QString FKeyApplied; // loop thread only: the output whose kept target FControl started from
    // Guards FFirstTryDone and FWhy, which the opening thread reads while the loop thread sets
    // them.
    std::mutex FWaitLock;
    std::condition_variable FWaitCv;
    bool FFirstTryDone = false;
    QString FWhy;
};

TPipeWireOutput::TPipeWireOutput(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
// Defined here, where TImpl is complete, as the unique_ptr needs to delete it; that runs Stop and
// ends the threads' use of the source.
TPipeWireOutput::~TPipeWireOutput() = default;

std::unique_ptr<TPipeWireOutput> TPipeWireOutput::Open(TAudioSource& source, const TOptions& options,
                                                       int timeoutMs, bool keepTrying, QString& why) {
    auto impl = std::make_unique<TImpl>(source, options);
    if (!impl->Start(why)) return nullptr;
    // With keepTrying an output is returned even though nothing plays yet; why is filled all the
    // same, and the retries go on in the background. Returning null destroys impl, which stops the
    // loop first.
    if (!impl->WaitFirstTry(timeoutMs, why) && !keepTrying) return nullptr;
    return std::unique_ptr<TPipeWireOutput>(new TPipeWireOutput(std::move(impl)));
}

TAudioStatus TPipeWireOutput::Status() const {
    return FImpl->Status();
}
