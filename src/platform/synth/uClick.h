#pragma once
// TClick: the metronome's click on device 0, and only there (never on a MIDI
// port, never through the output the takes are tapped on). FluidSynth's
// sequencer, bound to device 0's synthesizer and driven by its sample clock,
// plays General MIDI percussion on channel 10: a high wood block on the first
// beat of each bar, a low one on the others. Every beat is scheduled at its
// own time from the start, never from the beat before, so no error adds up.
// The synthesizer starts a note only where one of its 64-frame blocks begins:
// each beat is given the tick that starts it in the block nearest its time
// (within half a block, 0.67 ms at 48 kHz), not in the block after it.
//
// The sequencer plays two bars ahead and schedules the next from a timer
// event of its own, on the rendering thread. Start and Stop are for one
// thread (the GUI thread); they take the sequencer's lock for a moment.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct _fluid_synth_t;
struct _fluid_sequencer_t;
struct _fluid_event_t;

class TClick {
public:
    static constexpr int kChannel = 9; // channel 10
    static constexpr int kAccentKey = 76, kBeatKey = 77;
    static constexpr int kAccentVelocity = 127, kBeatVelocity = 90;

    TClick();
    ~TClick();
    TClick(const TClick&) = delete;
    TClick& operator=(const TClick&) = delete;

    // Binds the sequencer to device 0's synthesizer when there is none yet.
    // False while there is no synthesizer, or the sequencer has not yet
    // seen its clock run (then Start fails too: try again in a moment).
    bool Ready();
    // Clicks Bpm beats a minute, BeatsPerBar to a bar, the first beat LeadMs
    // from the synthesizer's clock now; any clicking before stops first.
    bool Start(double Bpm, int BeatsPerBar, int LeadMs = 80);
    void Stop();
    // Stops and lets device 0 go (it may sleep again).
    void Release();
    // Device 0 is no longer the one bound (it was opened anew).
    bool Stale() const;
    bool Running() const { return FPlan.load() != nullptr; }

    // When beat 0 of the last start is rendered, on the steady clock in
    // nanoseconds, as read at the start (within a period of the output).
    std::int64_t FirstBeatNs() const { return FFirstBeatNs; }
    // The sequencer's time (milliseconds of the synthesizer's sample clock)
    // of beat n of the last start, and now.
    std::int64_t BeatMs(std::int64_t n) const;
    std::int64_t NowMs() const;

    struct TPlan {
        TClick* Owner = nullptr;
        double BeatMs = 500;
        int Beats = 4;
        std::int64_t FirstMs = 0;
        std::atomic<std::int64_t> NextBar{0}; // the rendering thread's, once started
    };

private:
    static void Callback(unsigned int time, _fluid_event_t* event, _fluid_sequencer_t* seq, void* data);
    // The tick whose block starts nearest Ms (both the sequencer's milliseconds).
    unsigned BlockTick(double Ms) const;
    void ScheduleBar(TPlan& plan);

    std::shared_ptr<_fluid_synth_t> FSynth;
    _fluid_sequencer_t* FSeq = nullptr;
    short FSynthId = -1, FClientId = -1;
    int FRate = 0; // the synthesizer's sample rate (0: unknown, ticks rounded plainly)
    std::atomic<bool> FClockRuns{false};
    // The plan clicking now, and the one before (a callback may still be reading it).
    std::array<std::unique_ptr<TPlan>, 2> FPlans;
    std::atomic<TPlan*> FPlan{nullptr};
    std::int64_t FFirstBeatNs = 0;
};
