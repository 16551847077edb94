#pragma once
// A sequencer that exists only in tests: what the ports send out is kept in
// Sent, and what a test puts in Arrivals comes in as if another program had
// sent it. With the ports' own thread running, go through Arrive and
// TakeSent only: they lock, and Arrive wakes the thread.

#include "platform/seq/uSequencer.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

class TFakeSequencer : public TSequencer {
public:
    struct TState {
        QList<QByteArray> Sent;
        std::deque<TSeqInput> Arrivals;
        std::mutex Lock;
        int Fd = -1; // the fake's InputFd
        void Arrive(const TSeqInput& e) {
            std::lock_guard l(Lock);
            Arrivals.push_back(e);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(Fd, &one, sizeof one);
        }
        QList<QByteArray> TakeSent() {
            std::lock_guard l(Lock);
            return std::exchange(Sent, {});
        }
    };
    explicit TFakeSequencer(std::shared_ptr<TState> state) : FState(std::move(state)) { FState->Fd = FFd; }
    ~TFakeSequencer() override { close(FFd); }

    void Output(const std::uint8_t* bytes, int length) override {
        std::lock_guard l(FState->Lock);
        FState->Sent.append(QByteArray(reinterpret_cast<const char*>(bytes), length));
    }
    bool Input(TSeqInput& event) override {
        std::lock_guard l(FState->Lock);
        if (FState->Arrivals.empty()) {
            std::uint64_t count; // readable no more
            [[maybe_unused]] const ssize_t n = read(FFd, &count, sizeof count);
            return false;
        }
        event = FState->Arrivals.front();
        FState->Arrivals.pop_front();
        return true;
    }
    int InputFd() const override { return FFd; }

    static TSeqInput Message(int client, int port, std::initializer_list<int> bytes) {
        TSeqInput e;
        e.Client = client;
        e.Port = port;
        for (int b : bytes)
            e.Bytes[e.Length++] = std::uint8_t(b);
        return e;
    }
    static TSeqInput Gone(int client, int port) {
        TSeqInput e;
        e.Kind = TSeqInput::siSenderGone;
        e.Client = client;
        e.Port = port;
        return e;
    }

private:
    std::shared_ptr<TState> FState;
    int FFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

inline QByteArray Midi(std::initializer_list<int> bytes) {
    QByteArray a;
    for (int b : bytes)
        a.append(char(b));
    return a;
}
