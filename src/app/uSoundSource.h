#pragma once
// The "音源插件" menu's two windows and the sound choices they remember.
//
// "打开音源" (TSoundSourceDialog): the output (device 0, the built-in synth,
// or a sequencer port), the SoundFont (a file picker and the files used
// lately), the audio driver and the latency target. Applying reopens the
// output with the new choices at once; the notes of the old one are silenced
// first, so nothing is left sounding. The choices other than the output are
// kept in the user's settings and used at the next start.
//
// "音源界面" (TSoundStatusDialog): what device 0 plays with right now.

#include "platform/synth/uSynthEngine.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QSpinBox;
class QTimer;
class TMidiOut;

// The sound choices as the settings file keeps them.
struct TSoundPrefs {
    QString SoundFont;       // sound/soundfont: empty, the usual search
    QString Driver;          // sound/driver: pipewire, pulseaudio, alsa or jack; empty, the default
    int LatencyMs = 0;       // sound/latency: 0 adapts
    QStringList RecentFonts; // sound/recentSoundFonts, the latest first
};
TSoundPrefs LoadSoundPrefs();
void SaveSoundPrefs(const TSoundPrefs& prefs);
// The prefs applied to device 0's settings (the command line is read after
// this, so its options win). A latency also sizes the buffer of FluidSynth's
// drivers (periods x period size); JACK's is the server's own.
void ApplySoundPrefs(const TSoundPrefs& prefs, TSynthSettings& settings);
// file first, without repeats, at most eight.
QStringList WithRecentFont(const QStringList& recent, const QString& file);

// Silences and closes midi's device and opens device instead, with the
// program it played. When that fails, device 0 is opened again and the
// failure raised. Device 0's warning, if it has one, is shown.
void SwitchOutput(TSynthEngine& engine, TMidiOut* midi, UINT device);

class TSoundSourceDialog : public QDialog {
    Q_OBJECT
public:
    // afterSwitch runs after every reopening of the output (the main window
    // forgets what sounded on the old one).
    TSoundSourceDialog(TSynthEngine& engine, TMidiOut* midi, std::function<void()> afterSwitch,
                       QWidget* parent = nullptr);

    // The widgets, for tests.
    QComboBox* Output() const { return FOutput; }
    QComboBox* SoundFont() const { return FSoundFont; }
    QComboBox* Driver() const { return FDriver; }
    QSpinBox* Latency() const { return FLatency; }

    // Uses the choices shown: saves them and reopens the output if anything changed.
    void Apply();
    // The file picker's result, as if the user had chosen it.
    void ChooseSoundFont(const QString& file);

private:
    void Fill();
    void Browse();

    TSynthEngine& FEngine;
    TMidiOut* FMidi;
    std::function<void()> FAfterSwitch;
    QComboBox* FOutput = nullptr;
    QComboBox* FSoundFont = nullptr;
    QComboBox* FDriver = nullptr;
    QSpinBox* FLatency = nullptr;
};

class TSoundStatusDialog : public QDialog {
    Q_OBJECT
public:
    TSoundStatusDialog(const TSynthEngine& engine, TMidiOut* midi, QWidget* parent = nullptr);
    // The lines shown, refreshed twice a second.
    QString Text() const;
    void Refresh();

private:
    const TSynthEngine& FEngine;
    TMidiOut* FMidi;
    QLabel* FText = nullptr;
    QTimer* FTimer = nullptr;
};
