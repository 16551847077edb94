#pragma once
// Brindlet's own ports on the ALSA sequencer: a readable port "Brindlet" that
// other programs subscribe to, and a writable port "Brindlet in" they send to.
// TSequencer is all the port logic (uSeqPorts.h) needs of the sequencer, so
// tests can stand a fake in for it.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// Something that arrived at the writable port.
struct TSeqInput {
    enum TKind : std::uint8_t {
        siMessage,   // a MIDI message in Bytes
        siSenderGone // the sender unsubscribed, or its port or client went away
    };
    TKind Kind = siMessage;
    int Client = -1; // the sender's address
    int Port = -1;   // -1 with siSenderGone: every port of the client
    std::uint8_t Bytes[3] = {};
    int Length = 0;
};

class TSequencer {
public:
    virtual ~TSequencer() = default;
    // Sends one MIDI message (status byte first) from the readable port to its
    // subscribers. Never waits: with nobody subscribed it goes nowhere.
    virtual void Output(const std::uint8_t* bytes, int length) = 0;
    // The next arrival; false when none waits. Never waits either.
    virtual bool Input(TSeqInput& event) = 0;
    // Readable while Input has something to give.
    virtual int InputFd() const = 0;
};

// The sequencer clients this process runs (the ports here, and each open
// port device of uSeqDevice.h): a message from one of them must not come back
// in, and our own writable port is no output device, or a note would go
// round for ever. Lock-free; a handful of clients at most.
void AddOwnSeqClient(int client);
void RemoveOwnSeqClient(int client);
bool IsOwnSeqClient(int client);

// The two ports on the system's sequencer, under the client name "Brindlet".
// nullptr, with the reason in why, when there is no sequencer.
std::unique_ptr<TSequencer> OpenSequencerPorts(QString& why);

// What keeps other programs' MIDI away here, and how to get it, in short
// lines: the device is missing (the snd-seq module is not loaded, or the
// kernel has no sound modules) or not ours to open. Empty when the device is
// there for us. Looked at anew each time, so a module loaded later is seen.
QStringList SequencerMissing(const QString& device = QStringLiteral("/dev/snd/seq"));
