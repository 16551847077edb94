#pragma once
// The "录音" menu of the main window: records what the output plays into a
// take, saves it as a Standard MIDI File, plays a MIDI file on the keys, and
// keeps an unsaved take from being lost (closing asks; a take left by a crash
// is offered at the next start). A small label at the menu bar's end shows
// a take in progress and its length, or the file playing.
//
// Everything here runs on the GUI thread; the recorder's and the player's
// threads only post to it.

#include "app/uPlayback.h"
#include "record/uSmfWriter.h"
#include "record/uTakeEvent.h"

#include <QDateTime>

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class TKeepControl;
class TMetronome;
class TMidiFilePlayer;
class TMidiOut;
struct TRecoveredTake;
struct TSmfSong;
class TTakeRecorder;

class TTakeControl : public QObject {
    Q_OBJECT
public:
    using TPlay = std::function<void(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)>;

    // Adds the menu to window's menu bar and becomes out's tap. play sends
    // one message of a played file and shows it on the keys; unlight puts
    // every key lit that way out.
    TTakeControl(QMainWindow* window, TMidiOut* out, TPlay play, std::function<void()> unlight);
    ~TTakeControl() override;

    QMenu* MenuRecord = nullptr;
    QAction* MenuRecStart = nullptr;
    QAction* MenuRecStop = nullptr;
    QAction* MenuRecListen = nullptr;
    QAction* MenuRecSave = nullptr;
    QAction* MenuPlayFile = nullptr;
    QAction* MenuPlayStop = nullptr;

    void StartClick();
    void StopClick();
    // Plays the take (saved or not) as a file is played, without saving it.
    void ListenClick();
    void SaveClick(); // the file dialog
    void PlayClick(); // the file dialog
    void StopPlayClick();
    // What the dialogs' choices run.
    void SaveTo(const QString& path, std::function<void()> then = {});
    void PlayFile(const QString& path);
    // The take left by the last run, when there is one: offered to be kept.
    void OfferRecovery();
    // "延音" checked or not: a take keeps its key releases under a held pedal.
    void setSustainMode(bool on);
    // A key was let go while "延音" held its note (no note off was sent).
    void KeyReleased(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    // True when the window may close now; otherwise it asks, or finishes the
    // take first, and calls close() on the window again once it may.
    bool MayClose();

    TTakeRecorder* Recorder() const { return FRecorder.get(); }
    // What was played without a take, and the items that save it.
    TKeepControl* Keep() const { return FKeep.get(); }
    TMetronome* Metronome() const { return FMetronome; }
    // A bar of count-in runs before the take (the metronome is on).
    bool CountingIn() const { return FCounting; }
    // Saves events made elsewhere (the keep-buffer's) as a take beside the
    // recorder's: to path, or through the save dialog when it is empty.
    void SaveKept(std::vector<TTakeEvent> events, std::int64_t lengthNs, const QDateTime& started,
                  const QString& path);
    bool Playing() const;
    QLabel* Indicator() const { return FIndicator; }

private:
    void AskUnsaved(std::function<void()> then);
    void OpenSaveDialog(TTakeRecorder* rec, std::function<void()> then);
    void SaveTo(TTakeRecorder* rec, const QString& path, std::function<void()> then);
    void DropRecovered(TTakeRecorder* rec);
    bool Busy() const; // a take comes in or a save runs
    void OfferNext();
    void Recover(TRecoveredTake& take);
    void FinishPlayback();
    void CancelOpening();
    void Opened(const QString& path, const QString& why, std::shared_ptr<TSmfSong> song);
    void Queue(std::uint32_t msg); // on the player's thread
    void PlayQueued();
    void Played(std::uint32_t msg);
    void Update();

    QMainWindow* FWindow;
    TMidiOut* FOut;
    TPlay FPlay;
    std::function<void()> FUnlight;
    std::unique_ptr<TTakeRecorder> FRecorder;
    std::unique_ptr<TKeepControl> FKeep;
    TMetronome* FMetronome = nullptr;
    bool FCounting = false;
    unsigned FCountId = 0;
    std::int64_t FZeroNs = 0; // the take's time 0 after a count-in, Now's clock
    TSmfTrackName FTrackName;
    std::vector<std::unique_ptr<TTakeRecorder>> FRecovered; // recovered takes saved beside the recorder's
    std::thread FFinder;                                    // reads the recovery files at start
    std::deque<std::shared_ptr<TRecoveredTake>> FOffered;   // still to be offered
    QPointer<QObject> FOfferBox;                            // the recovery box shown
    std::unique_ptr<TMidiFilePlayer> FPlayer;
    TPlayback FPlayback;
    TChannelState FBefore; // the output's channels when the file began
    QString FPlayName;
    QString FOpeningName; // the file being read, while it is
    std::thread FOpener;
    unsigned FOpenId = 0; // of the latest opening; the GUI thread's only
    std::atomic<bool> FOpenCancel{false};
    std::mutex FQueueLock; // the player's thread and ours, for a moment
    std::vector<std::uint32_t> FQueued;
    QTimer* FTick = nullptr;
    QLabel* FIndicator = nullptr;
    bool FCloseWhenDone = false;
};
