#include "platform/pulse/uPeakMonitor.h"
#include <QCoreApplication>

#include "platform/pulse/uPulseClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr std::uint32_t kRate = 72; // peaks a second, about one per 14 ms
constexpr int kQuietPeaks = kRate;  // a second of zero peaks counts as silence
// In silence the server sends a peak only this often (the peak of all it
// played meanwhile): a ninth of the wake-ups, and the next sound shows at
// most 125 ms late.
constexpr std::uint32_t kQuietRate = 8;

} // namespace

class TPeakMonitor::TImpl : public TPulseClient {
public:
    explicit TImpl(TKey key) : TPulseClient(key, "brindlet-meter") {}

    QString SinkName() const {
        TLock lock(*this);
        return FConnected ? FSink : QString();
    }

    float Peak() const { return FPeak.load(std::memory_order_relaxed); }
    bool Sounding() const { return FSounding.load(std::memory_order_relaxed); }
    void SetListener(std::function<void(bool)> listener) {
        std::lock_guard lock(FListenerLock);
        FListener = std::move(listener);
    }

private:
    static TImpl* Self(void* d) { return static_cast<TImpl*>(d); }

    void Ready(pa_context* c) override {
        pa_context_set_subscribe_callback(c, &OnEvent, this);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        AskServer();
    }

    void AskServer() {
        if (pa_operation* op = pa_context_get_server_info(Context(), &OnServerInfo, this))
            pa_operation_unref(op);
        else
            Lost(ContextError());
    }

    static void OnServerInfo(pa_context* c, const pa_server_info* info, void* d) {
        TImpl* self = Self(d);
        const QString sink =
            info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : "";
        if (self->FStream && sink == self->FSink) return;
        if (self->FStream) {
            self->Reconnect(); // another default output: follow it
            return;
        }
        self->FSink = sink;
        if (sink.isEmpty()) {
            // No output at all: wait for the server to announce one.
            self->FFailure = QCoreApplication::translate("AudioOutput", "没有声音输出设备");
            self->FFirstTryDone.store(true, std::memory_order_release);
            return;
        }
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(c, info->default_sink_name, &OnSinkInfo, self))
            pa_operation_unref(op);
    }

    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* d) {
        TImpl* self = Self(d);
        if (eol || !info || self->FStream || QString::fromUtf8(info->name) != self->FSink) return;
        self->OpenStream(info->monitor_source_name);
    }

    // The default output may have changed.
    static void OnEvent(pa_context*, pa_subscription_event_type_t t, std::uint32_t, void* d) {
        if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) Self(d)->AskServer();
    }

    // Runs all the time: a stream that sleeps (corked) makes the sink render in
    // long blocks meanwhile, and the first peaks after waking come late and stale.
    void OpenStream(const char* monitor) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, Sounding() ? kRate : kQuietRate, 1};
        FStream = pa_stream_new(Context(), "Brindlet peak", &spec, nullptr);
        if (!FStream) {
            Lost(ContextError());
            return;
        }
        WatchStream(FStream);
        pa_stream_set_read_callback(FStream, &OnRead, this);
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = sizeof(float); // one peak at a time
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        // The meter must not keep an idle sink awake, and dies with its sink
        // rather than move, so that it follows the new default.
        const auto flags =
            pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_VARIABLE_RATE |
                              PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        if (pa_stream_connect_record(FStream, monitor, &attr, flags) < 0) Lost(ContextError());
    }

    void StreamReady(pa_stream*) override {
        FFailure.clear();
        FConnected.store(true, std::memory_order_release);
        FFirstTryDone.store(true, std::memory_order_release);
    }

    static void OnRead(pa_stream* s, size_t, void* d) {
        TImpl* self = Self(d);
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_peek(s, &data, &n) == 0 && n > 0) {
            float peak = 0;
            if (data) // else a hole: nothing was played there
                for (size_t i = 0; i < n / sizeof(float); ++i)
                    peak = std::max(peak, std::abs(static_cast<const float*>(data)[i]));
            pa_stream_drop(s);
            self->Take(peak);
        }
    }

    void Take(float peak) {
        if (!(peak >= 0)) peak = 0; // not a number
        FPeak.store(std::min(peak, 1.0f), std::memory_order_relaxed);
        if (peak > 0) {
            FQuiet = 0;
            Tell(true);
        } else if (++FQuiet >= kQuietPeaks) {
            Tell(false);
        }
    }

    void Quiet() {
        FPeak.store(0, std::memory_order_relaxed);
        FQuiet = 0;
        Tell(false);
    }

    void Tell(bool sounding) {
        if (FSounding.exchange(sounding, std::memory_order_relaxed) == sounding) return;
        if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY) {
            if (pa_operation* op =
                    pa_stream_update_sample_rate(FStream, sounding ? kRate : kQuietRate, nullptr, nullptr))
                pa_operation_unref(op);
        }
        std::lock_guard lock(FListenerLock);
        if (FListener) FListener(sounding);
    }

    void Gone(const QString&, bool) override { Quiet(); }

    void Detach() override {
        if (FStream) {
            pa_stream_set_state_callback(FStream, nullptr, nullptr);
            pa_stream_set_read_callback(FStream, nullptr, nullptr);
        }
        if (Context()) pa_context_set_subscribe_callback(Context(), nullptr, nullptr);
    }

    void Drop() override {
        FConnected.store(false, std::memory_order_release);
        if (FStream) {
            if (pa_stream_get_state(FStream) == PA_STREAM_READY) pa_stream_disconnect(FStream);
            pa_stream_unref(FStream);
            FStream = nullptr;
        }
        Quiet();
    }

    pa_stream* FStream = nullptr;
    QString FSink;
    int FQuiet = 0;
    std::atomic<float> FPeak{0};
    std::atomic<bool> FSounding{false};
    std::mutex FListenerLock;
    std::function<void(bool)> FListener;
};

TPeakMonitor::TPeakMonitor(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TPeakMonitor::~TPeakMonitor() = default;

std::unique_ptr<TPeakMonitor> TPeakMonitor::Open(int timeoutMs, QString& why) {
    auto impl = TPulseClient::New<TImpl>();
    bool started = false;
    if (!impl->StartAndWait(timeoutMs, why, started)) return nullptr;
    return std::unique_ptr<TPeakMonitor>(new TPeakMonitor(std::move(impl)));
}

float TPeakMonitor::Peak() const {
    return FImpl->Peak();
}

bool TPeakMonitor::Sounding() const {
    return FImpl->Sounding();
}

void TPeakMonitor::SetListener(std::function<void(bool)> listener) {
    FImpl->SetListener(std::move(listener));
}

QString TPeakMonitor::SinkName() const {
    return FImpl->SinkName();
}
