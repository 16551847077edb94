#include "platform/synth/uClick.h"

#include "platform/synth/uFluidLib.h"
#include "platform/synth/uSynthEngine.h"

#include <chrono>
#include <cmath>

namespace {

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock-runs probe's timer data: not a plan.
char gProbe;

} // namespace

TClick::TClick() = default;

TClick::~TClick() {
    Release();
}

bool TClick::Stale() const {
    return FSynth && SynthSampleClock() != FSynth;
}

void TClick::Release() {
    Stop();
    if (FSeq) Fluid().delete_fluid_sequencer(FSeq); // unbinds the synthesizer too
    FSeq = nullptr;
    FSynthId = FClientId = -1;
    FClockRuns.store(false);
    FPlans = {};
    FSynth.reset();
}

bool TClick::Ready() {
    if (FSeq && FClockRuns.load(std::memory_order_acquire)) return true;
    if (FSeq) return false;
    FSynth = SynthSampleClock();
    if (!FSynth) return false;
    FSeq = Fluid().new_fluid_sequencer2(0); // no system timer: the synthesizer's samples are its clock
    if (!FSeq) {
        FSynth.reset();
        return false;
    }
    FRate = TSynthEngine::Device0().AudioStatus().SampleRate;
    FSynthId = Fluid().fluid_sequencer_register_fluidsynth(FSeq, FSynth.get());
    FClientId = Fluid().fluid_sequencer_register_client(FSeq, "brindlet-click", Callback, this);
    // Its time means nothing until the clock has run once: a timer due at
    // once tells when it has.
    fluid_event_t* e = Fluid().new_fluid_event();
    Fluid().fluid_event_set_source(e, -1);
    Fluid().fluid_event_set_dest(e, FClientId);
    Fluid().fluid_event_timer(e, &gProbe);
    Fluid().fluid_sequencer_send_at(FSeq, e, 0, 0);
    Fluid().delete_fluid_event(e);
    return false;
}

bool TClick::Start(double Bpm, int BeatsPerBar, int LeadMs) {
    if (!Ready()) return false;
    Stop();
    auto plan = std::make_unique<TPlan>();
    plan->Owner = this;
    plan->BeatMs = 60'000.0 / Bpm;
    plan->Beats = BeatsPerBar < 1 ? 1 : BeatsPerBar;
    const std::int64_t now = NowMs();
    FFirstBeatNs = SteadyNs() + std::int64_t(LeadMs) * 1'000'000;
    plan->FirstMs = now + LeadMs;
    FPlans[1] = std::move(FPlans[0]);
    FPlans[0] = std::move(plan);
    FPlan.store(FPlans[0].get(), std::memory_order_release);
    // Two bars ahead; each bar's start schedules the bar after the next.
    ScheduleBar(*FPlans[0]);
    ScheduleBar(*FPlans[0]);
    return true;
}

void TClick::Stop() {
    if (!FPlan.load()) return;
    FPlan.store(nullptr, std::memory_order_release);
    // Its clicks and timers; a note sounding rings out.
    Fluid().fluid_sequencer_remove_events(FSeq, -1, FClientId, -1);
    Fluid().fluid_sequencer_remove_events(FSeq, -1, FSynthId, -1);
}

std::int64_t TClick::BeatMs(std::int64_t n) const {
    const TPlan* plan = FPlan.load();
    return plan ? plan->FirstMs + std::llround(double(n) * plan->BeatMs) : 0;
}

std::int64_t TClick::NowMs() const {
    return FSeq ? std::int64_t(Fluid().fluid_sequencer_get_tick(FSeq)) : 0;
}

void TClick::ScheduleBar(TPlan& plan) {
    const std::int64_t bar = plan.NextBar.fetch_add(1);
    fluid_event_t* e = Fluid().new_fluid_event();
    Fluid().fluid_event_set_source(e, -1);
    for (int b = 0; b < plan.Beats; ++b) {
        const std::int64_t beat = bar * plan.Beats + b;
        const unsigned at = BlockTick(double(plan.FirstMs) + double(beat) * plan.BeatMs);
        Fluid().fluid_event_set_dest(e, FSynthId);
        Fluid().fluid_event_note(e, kChannel, b == 0 ? kAccentKey : kBeatKey,
                                 b == 0 ? kAccentVelocity : kBeatVelocity, 60);
        Fluid().fluid_sequencer_send_at(FSeq, e, at, 1);
        if (b == 0) {
            // At this bar's first beat, the bar after the next one is scheduled.
            Fluid().fluid_event_set_dest(e, FClientId);
            Fluid().fluid_event_timer(e, &plan);
            Fluid().fluid_sequencer_send_at(FSeq, e, at, 1);
        }
    }
    Fluid().delete_fluid_event(e);
}

unsigned TClick::BlockTick(double Ms) const {
    if (FRate <= 0) return unsigned(std::llround(Ms));
    // The sequencer's millisecond is the synthesizer's frames since it was
    // bound, counted down to a whole millisecond at the start of each block;
    // the first block whose millisecond reaches an event's tick plays it.
    constexpr double kBlock = 64;
    const double block = std::round(Ms * FRate / 1000.0 / kBlock) * kBlock;
    return unsigned(std::floor(block * 1000.0 / FRate + 1e-6));
}

void TClick::Callback(unsigned int, _fluid_event_t* event, _fluid_sequencer_t*, void* data) {
    // On the rendering thread, with the sequencer's lock held: Start and Stop
    // wait for it, so a plan let go schedules nothing more. Only timers come here.
    auto* self = static_cast<TClick*>(data);
    void* what = Fluid().fluid_event_get_data(event);
    if (what == &gProbe) {
        self->FClockRuns.store(true, std::memory_order_release);
        return;
    }
    auto* plan = static_cast<TPlan*>(what);
    if (plan && plan == self->FPlan.load(std::memory_order_acquire)) self->ScheduleBar(*plan);
}
