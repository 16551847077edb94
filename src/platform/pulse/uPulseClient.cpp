/*
 * Runs a libpulse context on its own threaded loop and keeps it alive through a cycle of
 * connecting, losing and retrying. Context and stream state callbacks lead either to the
 * subclass's Ready and StreamReady or to Lost, which arms a single retry timer. That timer drops
 * the old connection and connects anew. The loop lock guards the shared fields, while two atomics
 * let a waiting thread see how the first try ended.
 */
#include "platform/pulse/uPulseClient.h"
#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {
constexpr pa_usec_t kRetryUs = 300000; // between tries to reach the server
}

TPulseClient::TPulseClient(TKey, const char* loopName) : FLoopName(loopName) {}

bool TPulseClient::Start() {
    FLoop = pa_threaded_mainloop_new();
    if (!FLoop) return false;
    FApi = pa_threaded_mainloop_get_api(FLoop);
    pa_threaded_mainloop_set_name(FLoop, FLoopName);
    // Connect and Started run on the caller's thread, before the loop's own exists, so timers and
    // callbacks are in place when it begins to dispatch.
    pa_threaded_mainloop_lock(FLoop);
    Connect();
    Started();
    pa_threaded_mainloop_unlock(FLoop);
    FRunning = pa_threaded_mainloop_start(FLoop) == 0;
    return FRunning;
}

void TPulseClient::Stop() {
    // A second Stop, or one without Start, finds no loop and does nothing.
    if (!FLoop) return;
    pa_threaded_mainloop_lock(FLoop);
    DropConnection();
    if (FRetry) FApi->time_free(FRetry);
    FRetry = nullptr;
    Stopping();
    // Stopping joins the loop's thread, which may need this lock to finish, so the lock must go
    // first.
    pa_threaded_mainloop_unlock(FLoop);
    if (FRunning) pa_threaded_mainloop_stop(FLoop);
    pa_threaded_mainloop_free(FLoop);
    FLoop = nullptr;
    FRunning = false;
}

bool TPulseClient::WaitFirstTry(int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A failed try also sets the flag, so the wait can end early with false.
    while (!FFirstTryDone.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FConnected.load(std::memory_order_acquire);
}

bool TPulseClient::StartAndWait(int timeoutMs, QString& why, bool& started) {
    started = Start();
    if (!started) {
        why = QCoreApplication::translate("AudioOutput", "无法启动 PulseAudio 线程");
        return false;
    }
    if (WaitFirstTry(timeoutMs)) return true;
    why = Failure();
    if (why.isEmpty()) why = QCoreApplication::translate("AudioOutput", "声音服务器没有应答");
    return false;
}

// Takes the loop lock, so call it from other threads, between Start and Stop.
QString TPulseClient::Failure() const {
    TLock lock(*this);
    return FFailure;
}

// Fires once, after microseconds from now; Restart arms the same event again.
pa_time_event* TPulseClient::Timer(pa_usec_t after, TTimerFn fn, void* data) {
    timeval tv;
    return FApi->time_new(FApi, pa_timeval_add(pa_gettimeofday(&tv), after), fn, data);
}

void TPulseClient::Restart(pa_time_event* e, pa_usec_t after) {
    timeval tv;
    FApi->time_restart(e, pa_timeval_add(pa_gettimeofday(&tv), after));
}

QString TPulseClient::ContextError() const {
    return QString::fromUtf8(pa_strerror(FContext ? pa_context_errno(FContext) : PA_ERR_CONNECTIONREFUSED));
}

void TPulseClient::Connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Brindlet");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "brindlet");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "brindlet");
    FContext = pa_context_new_with_proplist(FApi, "Brindlet", props);
    pa_proplist_free(props);
    if (!FContext) {
        Lost(QCoreApplication::translate("AudioOutput", "无法创建 PulseAudio 连接"));
        return;
    }
    pa_context_set_state_callback(FContext, &OnContextState, this);
    // Without this flag libpulse might launch a server of its own.
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) Lost(ContextError());
}

void TPulseClient::OnContextState(pa_context* c, void* data) {
    auto* self = static_cast<TPulseClient*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->Ready(c);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->Lost(self->ContextError());
        break;
    default:
        break;
    }
}

void TPulseClient::WatchStream(pa_stream* s) {
    pa_stream_set_state_callback(s, &OnStreamState, this);
}

void TPulseClient::OnStreamState(pa_stream* s, void* data) {
    auto* self = static_cast<TPulseClient*>(data);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->StreamReady(s);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->Lost(self->ContextError());
        break;
    default:
        break;
    }
}

void TPulseClient::Lost(const QString& why) {
    // One breakdown may be reported by both a stream and the context; the first report counts
    // until Retry clears the flag.
    if (FLost) return;
    FLost = true;
    FFailure = why;
    const bool was = FConnected.exchange(false, std::memory_order_acq_rel);
    // Set after FFailure and FConnected, so a thread that sees it also sees the outcome.
    FFirstTryDone.store(true, std::memory_order_release);
    Gone(why, was);
    // Freed at the next try, not inside its own callback.
    Detach();
    if (FContext) pa_context_set_state_callback(FContext, nullptr, nullptr);
    if (FRetry)
        Restart(FRetry, kRetryUs);
    else
        FRetry = Timer(kRetryUs, &OnRetryTimer, this);
}

void TPulseClient::Reconnect() {
    Lost(QString());
    // Lost has left a timer set for 300 ms; this brings it forward to now.
    Restart(FRetry, 0);
}

void TPulseClient::OnRetryTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    static_cast<TPulseClient*>(data)->Retry();
}

void TPulseClient::Retry() {
    DropConnection();
    // Cleared before Connect, which can itself call Lost; otherwise that failure would arm no
    // further try.
    FLost = false;
    Connect();
}

void TPulseClient::DropConnection() {
    Detach();
    // Disconnecting moves the context to terminated, which would otherwise call Lost in the middle
    // of the teardown.
    if (FContext) pa_context_set_state_callback(FContext, nullptr, nullptr);
    Drop();
    if (FContext) {
        pa_context_disconnect(FContext);
        pa_context_unref(FContext);
        FContext = nullptr;
    }
}
