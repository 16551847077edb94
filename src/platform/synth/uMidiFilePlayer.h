#pragma once
// TMidiFilePlayer: plays a Standard MIDI File (uSmfSong.h) in time. What it
// plays goes to a plain callback, not to a synthesizer: the owner sends it on
// to its MIDI output and shows it.
//
// The file is read and made ready by Read, which may take a good fraction of
// a second for a big file: the owner runs it on a worker, never on a thread
// that must answer at once. The callback runs on the player's own thread, an
// ordinary one (not real-time: it only sleeps until the next event and hands
// it on). Stop returns once no further call can come.

#include "platform/synth/uSmfSong.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TMidiFilePlayer {
public:
    // Msg is status | data1 << 8 | data2 << 16, a channel message.
    using TEvent = void (*)(void* Context, std::uint32_t Msg);

    TMidiFilePlayer(TEvent Event, void* Context);
    ~TMidiFilePlayer();
    TMidiFilePlayer(const TMidiFilePlayer&) = delete;
    TMidiFilePlayer& operator=(const TMidiFilePlayer&) = delete;

    // Reads the file (a regular file of a sane size, without waiting on a
    // pipe or a device) and makes it ready to play; empty when it plays, else
    // why not in the user's language. For any thread.
    static QString Read(const QString& Path, TSmfSong& Song, const std::atomic<bool>* Cancel = nullptr);
    // Read, and the song becomes the one Play plays. Stops what was playing.
    QString Load(const QString& Path);
    // The same for a file's bytes.
    QString LoadBytes(const QByteArray& Bytes);
    // A song Read made ready becomes the one Play plays. Stops what was playing.
    void setSong(std::shared_ptr<const TSmfSong> Song);
    // Plays the song from its start.
    bool Play();
    void Stop();
    // Played to its end, or stopped.
    bool Done() const;

private:
    void Run(std::shared_ptr<const TSmfSong> song);

    TEvent FEvent;
    void* FContext;
    std::shared_ptr<const TSmfSong> FSong;
    std::thread FThread;
    std::mutex FLock; // the player's thread and Stop meet here, for a moment
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FDone{true};
};

// The short message for one event the player hands over (its type, channel
// and two parameters as FluidSynth keeps them); false for anything that is
// not a channel message on channels 0 to 15 (meta events, system exclusive).
bool PlayerEventMessage(int Type, int Channel, int Param1, int Param2, std::uint32_t& Msg);
