#pragma once
// FluidSynth, loaded when the synthesizer is first built rather than when the
// program starts: the library brings some thirty others with it (SDL, JACK,
// glib, sound file codecs), whose loading and binding took about 8 ms of the
// time before the window here. The synthesizer's room alone calls it, through
// Fluid(), once FluidLib() has told that it is there.

#include <fluidsynth.h>

// clang-format off
#define BRINDLET_FLUID_FUNCTIONS(X) \
    X(delete_fluid_audio_driver) \
    X(delete_fluid_event) \
    X(delete_fluid_player) \
    X(delete_fluid_sequencer) \
    X(delete_fluid_settings) \
    X(delete_fluid_synth) \
    X(fluid_event_get_data) \
    X(fluid_event_note) \
    X(fluid_event_set_dest) \
    X(fluid_event_set_source) \
    X(fluid_event_timer) \
    X(fluid_free) \
    X(fluid_midi_event_get_channel) \
    X(fluid_midi_event_get_key) \
    X(fluid_midi_event_get_pitch) \
    X(fluid_midi_event_get_type) \
    X(fluid_midi_event_get_value) \
    X(fluid_player_add_mem) \
    X(fluid_player_get_status) \
    X(fluid_player_get_total_ticks) \
    X(fluid_player_join) \
    X(fluid_player_play) \
    X(fluid_player_set_playback_callback) \
    X(fluid_player_stop) \
    X(fluid_sequencer_get_tick) \
    X(fluid_sequencer_register_client) \
    X(fluid_sequencer_register_fluidsynth) \
    X(fluid_sequencer_remove_events) \
    X(fluid_sequencer_send_at) \
    X(fluid_sequencer_unregister_client) \
    X(fluid_set_log_function) \
    X(fluid_settings_dupstr) \
    X(fluid_settings_setint) \
    X(fluid_settings_setnum) \
    X(fluid_settings_setstr) \
    X(fluid_synth_all_notes_off) \
    X(fluid_synth_all_sounds_off) \
    X(fluid_synth_cc) \
    X(fluid_synth_channel_pressure) \
    X(fluid_synth_get_active_voice_count) \
    X(fluid_synth_key_pressure) \
    X(fluid_synth_noteoff) \
    X(fluid_synth_noteon) \
    X(fluid_synth_pitch_bend) \
    X(fluid_synth_process) \
    X(fluid_synth_program_change) \
    X(fluid_synth_sfload) \
    X(fluid_synth_sysex) \
    X(fluid_synth_system_reset) \
    X(fluid_synth_write_float) \
    X(new_fluid_audio_driver2) \
    X(new_fluid_event) \
    X(new_fluid_player) \
    X(new_fluid_sequencer2) \
    X(new_fluid_settings) \
    X(new_fluid_synth) \
// clang-format on

struct TFluidLib {
#define BRINDLET_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    BRINDLET_FLUID_FUNCTIONS(BRINDLET_FLUID_POINTER)
#undef BRINDLET_FLUID_POINTER
};

// Loads the library at the first call, on any thread; nullptr when it cannot
// be loaded (then there is no synthesizer).
const TFluidLib* FluidLib();
// The loaded library; only after FluidLib() has returned it.
inline const TFluidLib& Fluid() {
    return *FluidLib();
}
