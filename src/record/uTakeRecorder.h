#pragma once
// TTakeRecorder: records every short message the MIDI output sends (it is
// the output's tap) into a take, and keeps the take safe while it grows.
//
// The note path only stamps the message with the monotonic clock and pushes
// it into a ring (uTakeRing.h): no lock, no allocation, no I/O. A worker
// thread drains the ring, keeps the take and appends it to the recovery file,
// written and flushed to the disk a few times a second, so a crash loses at
// most the last fraction of a second. Saving writes a Standard MIDI File
// atomically, also on a thread of its own; the take stays until it is saved
// or dropped, and so does its recovery file.
//
// Recovery file: one per take, in the recovery folder, named so that no two
// takes and no two instances share one (uTakePaths.h), and locked (flock)
// while this recorder keeps its take, so no other instance offers it. A first
// line "brindlet-take 1 <start, ISO 8601 UTC>", then one line per message,
// "<nanoseconds since the start> <message in hex>". A write that the disk
// took only in part goes on where it stopped, so no line is doubled or cut.
// Messages the ring had no room for are counted, shown, and marked in the
// take where their loss was noticed (kTakeLost).
//
// All methods are for the thread that owns the output (the GUI thread);
// OnFinished and the save's Done run on the recorder's threads.

#include "audio/uMidiOut.h"
#include "record/uChannelState.h"
#include "record/uKeepBuffer.h"
#include "record/uSmfWriter.h"
#include "record/uTakeEvent.h"
#include "record/uTakeRing.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TTakeRecorder final : public TMidiTap {
public:
    // RecoveryDir: the folder each take's recovery file goes in.
    explicit TTakeRecorder(QString RecoveryDir);
    ~TTakeRecorder();
    TTakeRecorder(const TTakeRecorder&) = delete;
    TTakeRecorder& operator=(const TTakeRecorder&) = delete;

    // Begins a new take now, in a recovery file of its own. A take kept
    // before is let go, its recovery file left for the next start to offer.
    // Messages arrive through Tapped once the recorder is the output's tap.
    // ZeroNs: the moment (Now's clock) that is the take's time 0, when that
    // is later than now (the end of a count-in); what comes before it is at 0.
    void Start(std::int64_t ZeroNs = 0);
    // The tempo and meter of the takes started from now on (their file's tempo track).
    void setMeter(const TSmfMeter& Meter) { FNextMeter = Meter; }
    const TSmfMeter& Meter() const { return FMeter; }
    // The monotonic clock of the takes' times.
    static std::int64_t Now() noexcept;
    // The take ends now. The worker takes in what is still in the ring and
    // flushes the recovery file, then calls OnFinished (on its thread).
    void Stop();
    std::function<void()> OnFinished;

    bool Recording() const { return FRecording; }
    // Nothing left to take in: the take is complete (Stop and the worker is done).
    bool Finished() const { return !FRecording && FWorkerDone.load(std::memory_order_acquire); }
    // How long the take is: up to now while recording.
    std::int64_t LengthNs() const;
    QDateTime Started() const { return FStarted; }
    // The take so far (what the worker has taken in), the state it began with first.
    std::vector<TTakeEvent> Events() const;
    // How many of them were played (TakePlayed).
    std::size_t Count() const;
    // Messages of this take the ring had no room for (the worker stalled for thousands).
    std::uint64_t Lost() const { return FRing.Lost() - FLostBefore; }
    // Why the recovery file could not be written; empty while it is fine.
    QString RecoveryError() const;
    // The take's recovery file; empty before the first take.
    const QString& RecoveryPath() const { return FRecoveryPath; }

    // A take with messages that has not been saved since it was made.
    bool Unsaved() const { return FUnsaved.load(std::memory_order_acquire) && Count() > 0; }
    // Writes the complete take as a Standard MIDI File to Path, atomically,
    // on a thread of its own; Done gets the reason on failure, empty on
    // success (then the take counts as saved and its recovery file goes).
    // The reason names the file and is in the user's language.
    void SaveAs(const QString& Path, std::function<void(const QString& Error)> Done);
    bool Saving() const { return FSaving.load(std::memory_order_acquire); }
    // The take is dropped with its recovery file.
    void Discard();
    // A take read back from its recovery file (Path, open and locked as
    // LockFd, which the recorder now owns) becomes the kept, unsaved take.
    void Adopt(std::vector<TTakeEvent> Events, std::int64_t LengthNs, const QDateTime& Started,
               const QString& Path, int LockFd);

    // Flushing period of the recovery file (tests shorten or lengthen it).
    void setFlushMs(int Ms) { FFlushMs = Ms; }
    // What flushes the recovery file to the disk, fdatasync (tests slow it down).
    void setSync(std::function<int(int Fd)> Sync) { FSync = std::move(Sync); }

    void Tapped(std::uint32_t Msg) noexcept override;
    void TappedReset() noexcept override;
    // A key let go while "延音" holds its note: the note off it did not send.
    void Released(std::uint32_t NoteOff) noexcept;
    // "延音" checked or not; a take begins with it and follows its changes.
    void setSustainMode(bool On) noexcept;
    // The output's channels as the messages it sent set them.
    const TChannelState& Live() const { return FLive; }
    // The name each track of a saved take gets (none when unset).
    void setTrackName(TSmfTrackName Name) { FTrackName = std::move(Name); }
    // Where every message tapped also goes, take or not (nullptr: nowhere).
    void setKeep(TKeepBuffer* Keep) { FKeep = Keep; }

private:
    void Work(QString path, const std::vector<TTakeEvent>& first);
    void JoinWorker();
    void JoinSaver();
    void ReleaseLock(); // the kept take's recovery file is no longer ours

    QString FRecoveryDir;
    QString FRecoveryPath;
    std::atomic<int> FLockFd{-1}; // the recovery file, open and locked while its take is kept
    std::uint64_t FLostBefore = 0;
    std::function<int(int)> FSync;
    TTakeRing FRing;
    TChannelState FLive;
    bool FSustainMode = false;
    TSmfTrackName FTrackName;
    TKeepBuffer* FKeep = nullptr;
    TSmfMeter FNextMeter, FMeter;
    bool FRecording = false;
    std::atomic<bool> FUnsaved{false}; // cleared by the save's thread
    std::int64_t FStartNs = 0;
    std::int64_t FLengthNs = 0;
    QDateTime FStarted;
    int FFlushMs = 200;

    mutable std::mutex FLock; // the take and the error, held for a moment only
    std::vector<TTakeEvent> FEvents;
    std::size_t FPlayed = 0; // of FEvents, those TakePlayed
    QString FRecoveryError;

    std::thread FWorker;
    std::mutex FWakeLock; // only the worker and Stop meet here, never the note path
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FWorkerDone{true};

    std::thread FSaver;
    std::atomic<bool> FSaving{false};
};

// A recovery file's take: its events, its length (the last event's time) and
// its start. False when the file is missing or is not a recovery file; every
// whole line is kept, up to a line that is broken (cut short by a crash).
bool ReadTakeRecovery(const QString& Path, std::vector<TTakeEvent>& Events, std::int64_t& LengthNs,
                      QDateTime& Started);
bool ReadTakeRecovery(int Fd, std::vector<TTakeEvent>& Events, std::int64_t& LengthNs, QDateTime& Started);

// A take found in the recovery folder, its file open and locked (LockFd) so
// that no other instance offers it meanwhile.
struct TRecoveredTake {
    QString Path;
    int LockFd = -1; // closed with it unless Release took it
    std::vector<TTakeEvent> Events;
    std::int64_t LengthNs = 0;
    QDateTime Started;

    TRecoveredTake() = default;
    TRecoveredTake(TRecoveredTake&& o) noexcept;
    TRecoveredTake& operator=(TRecoveredTake&& o) noexcept;
    ~TRecoveredTake();
    int Release() { return std::exchange(LockFd, -1); }
    // How many notes were struck in it.
    int Notes() const;
};
// Every recovery file in Dir, and OldPath, that no running instance holds,
// read back, oldest first. Files with nothing played in them are removed.
// Reads them all: for a worker thread.
std::vector<TRecoveredTake> FindRecoveredTakes(const QString& Dir, const QString& OldPath);

// Why a file could not be written, in the user's language.
QString TakeReason(int Err);
