#pragma once
// TMidiFilePlayer: plays a Standard MIDI File (format 0 or 1) with
// FluidSynth's own file player, which reads the file and keeps its time.
// What it plays goes to a plain callback, not to a synthesizer: the owner
// sends it on to its MIDI output and shows it.
//
// The callback runs on the player's timer thread (a few milliseconds apart).
// Stop returns once no further call can come.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class TMidiFilePlayer {
public:
    // Msg is status | data1 << 8 | data2 << 16, a channel message.
    using TEvent = void (*)(void* Context, std::uint32_t Msg);

    TMidiFilePlayer(TEvent Event, void* Context);
    ~TMidiFilePlayer();
    TMidiFilePlayer(const TMidiFilePlayer&) = delete;
    TMidiFilePlayer& operator=(const TMidiFilePlayer&) = delete;

    // Reads the file and has the player read it through once; empty when it
    // plays, else why it cannot be read. Stops what was playing.
    QString Load(const QString& Path);
    // The same for a file's bytes.
    QString LoadBytes(const QByteArray& Bytes);
    // Plays what was loaded from its start.
    bool Play();
    void Stop();
    // Played to its end, or stopped.
    bool Done() const;

    struct TFluid; // the player with the synthesizer it belongs to, which never sounds

private:
    TEvent FEvent;
    void* FContext;
    QByteArray FBytes;
    std::unique_ptr<TFluid> FPlaying;
};

// The short message for one event the player hands over (its type, channel
// and two parameters as FluidSynth keeps them); false for anything that is
// not a channel message on channels 0 to 15 (meta events, system exclusive).
bool PlayerEventMessage(int Type, int Channel, int Param1, int Param2, std::uint32_t& Msg);
