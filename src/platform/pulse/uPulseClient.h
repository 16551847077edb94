#pragma once
// A libpulse context on a threaded main loop of its own that reconnects by
// itself: when the server goes away (restarted, or the user switches sound
// servers), or never answered, it tries again about three times a second.
// The streams on it belong to the subclass, which opens them in Ready and
// lets go of them in Detach and Drop.
//
// Every hook runs on the loop's thread, with the loop locked; so do the
// timers made with Timer. Clients are made only by New, whose object stops
// the loop before any part of the subclass goes, so no hook runs on a
// half-destroyed object and Stop's own hooks (Detach, Drop, Stopping) reach
// the subclass's, whatever its destructor says.

#include <QString>
#include <atomic>
#include <memory>
#include <pulse/pulseaudio.h>
#include <utility>

class TPulseClient {
public:
    // What a subclass's constructor hands on to TPulseClient's. Only New makes
    // one, so a client cannot be made any other way.
    class TKey {
        TKey() = default;
        friend class TPulseClient;
    };
    // Makes a T (a subclass taking TKey first, then args), stopped when it is destroyed.
    template <typename T, typename... A> static std::unique_ptr<T> New(A&&... args) {
        return std::make_unique<TStopped<T>>(TKey(), std::forward<A>(args)...);
    }

    virtual ~TPulseClient() = default;
    TPulseClient(const TPulseClient&) = delete;
    TPulseClient& operator=(const TPulseClient&) = delete;

    // Starts the loop and the first try; false when the loop cannot start.
    bool Start();
    // Drops the connection and ends the loop; nothing runs on it afterwards.
    void Stop();
    // Waits for the first try to end: true when the subclass said it is connected.
    bool WaitFirstTry(int timeoutMs) const;
    // Start, then WaitFirstTry. When that is false, why says why and started
    // whether the loop runs (and goes on trying).
    bool StartAndWait(int timeoutMs, QString& why, bool& started);
    // Why the last try failed, empty while connected.
    QString Failure() const;

    // Holds the loop, so fields the hooks write can be read from another thread.
    class TLock {
    public:
        explicit TLock(const TPulseClient& c) : FLoop(c.FLoop) { pa_threaded_mainloop_lock(FLoop); }
        ~TLock() { pa_threaded_mainloop_unlock(FLoop); }

    private:
        pa_threaded_mainloop* FLoop;
    };

protected:
    TPulseClient(TKey, const char* loopName);

    using TTimerFn = void (*)(pa_mainloop_api*, pa_time_event*, const timeval*, void*);

    // The context is ready: open the streams.
    virtual void Ready(pa_context* c) = 0;
    // The connection went away or failed (why: the server's words); a new try follows.
    virtual void Gone(const QString& why, bool wasConnected) {
        (void)why;
        (void)wasConnected;
    }
    // No more callbacks from the streams of the old connection.
    virtual void Detach() {}
    // Free the streams of the old connection, before the context goes.
    virtual void Drop() {}
    // At Start, loop locked: make the subclass's own timers and watches.
    virtual void Started() {}
    // At Stop, loop locked, connection already dropped: free them.
    virtual void Stopping() {}

    // Watches a stream's state: StreamReady once it runs, Lost when it fails.
    void WatchStream(pa_stream* s);
    virtual void StreamReady(pa_stream* s) { (void)s; }
    // A stream failed: give up this connection and try again soon.
    void Lost(const QString& why);
    // Drops the connection and tries again at once (the server's default device changed, say).
    void Reconnect();
    pa_time_event* Timer(pa_usec_t after, TTimerFn fn, void* data);
    void Restart(pa_time_event* e, pa_usec_t after);
    pa_context* Context() const { return FContext; }
    pa_mainloop_api* Api() const { return FApi; }
    QString ContextError() const;

    // Set by the subclass once its streams run; cleared on every loss.
    std::atomic<bool> FConnected{false};
    // Set once the first try has ended, either way.
    std::atomic<bool> FFirstTryDone{false};
    QString FFailure; // loop locked

private:
    // The most derived class of every client: stops it while all of it still lives.
    template <typename T> class TStopped final : public T {
    public:
        template <typename... A>
        explicit TStopped(TKey key, A&&... args) : T(key, std::forward<A>(args)...) {}
        ~TStopped() override { this->Stop(); }
    };

    void Connect();
    void Retry();
    void DropConnection();
    static void OnContextState(pa_context* c, void* data);
    static void OnStreamState(pa_stream* s, void* data);
    static void OnRetryTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data);

    const char* FLoopName;
    pa_threaded_mainloop* FLoop = nullptr;
    pa_mainloop_api* FApi = nullptr;
    pa_context* FContext = nullptr;
    pa_time_event* FRetry = nullptr;
    bool FLost = false;
    bool FRunning = false;
};
