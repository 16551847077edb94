#pragma once
// The main window: owns the on-screen keyboard and piano, the MIDI output,
// the four volume bars, the lock-lamp timer and the menus, and routes every
// key press and release to a note.

#include "app/uSustain.h"
#include "app/uWindowMove.h"
#include "keys/uPolygon.h"
#include "support/uException.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QStringList>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QWidget;
class TMenuKeys;
class TOSVolMeter;
class TMidiIn;
class TMidiOut;
class TPopupWin;
class TTakeControl;
class TSynthEngine;
class TVolumeBar;
struct TWindowSettings;

// What the window's owner asks of it: main from the command line, a test for itself.
struct TMainOptions {
    // The keyboard style selected at start; -1: the one the user left last time (0 on a first run).
    int Style = -1;
    bool NoMeter = false;   // no output level meter (--no-meter)
    TExceptionSink Reports; // takes the window's messages instead of boxes; empty: boxes
};

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // engine is device 0's: the window opens device 0 on it, shows its
    // warnings, keeps where its latency settles and changes its settings.
    explicit TMain(TSynthEngine& engine, TMainOptions options = {}, QWidget* parent = nullptr);
    TSynthEngine& Engine() const { return FEngine; }
    ~TMain() override;

    // Press / release the first computer key carrying this virtual-key code.
    void SendKeyDown(std::uint8_t Vk_Code);
    void SendKeyUp(std::uint8_t Vk_Code);

    // Handlers of the keys, bars, lamps, timers and menus; public so tests can
    // drive exactly what a click runs.
    void KeyMouseDownEx(TPolygon* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y,
                        bool& Allow, std::span<const QPoint> APt);
    void KeyMouseUp(TPolygon* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y);
    void LampMouseDownEx(TPolygon* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y,
                         bool& Allow, std::span<const QPoint> APt);
    void LampMouseUp(TPolygon* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y);
    void VolumeChange(TVolumeBar* Sender);
    void LockTimeTimer();
    void OSVolTimeTimer();
    void InstrumentClick(QAction* Sender);
    void GamutClick(QAction* Sender);
    void MKey1Click(QAction* Sender);
    void MenuPianoClick(QAction* Sender);
    void MenuCfgClick(QAction* Sender);
    void MenuSystemWideClick(QAction* Sender);
    void MenuAboutClick(QAction* Sender);
    void MenuOpenClick(QAction* Sender); // the sound-source dialog
    void MenuShowClick(QAction* Sender); // the sound engine's state
    void LoadKeyCfg(const QString& FileName);
    void PopupHide();
    // Whether a key event of one of the program's windows strikes a note.
    bool PlaysQtKey(const QKeyEvent& Event) const;
    // Moves the window by the mouse after a press on its background; a test counts the moves instead.
    std::function<void(QWidget* Window)> StartMove = StartWindowMove;

    // Read-only views for tests and the keyboard hook.
    const QList<TPolygon*>& KeyList() const { return FKeyList; }
    const QList<TPolygon*>& PianoList() const { return FPianoList; }
    TMidiOut* MidOut() const { return FMidOut; }
    std::int8_t Gamut() const { return FGamut; }
    const QStringList& KeyCfg() const { return FKeyCfg; }
    TVolumeBar* VolumeL() const { return FVolumeL; }
    TVolumeBar* VolumeR() const { return FVolumeR; }
    TVolumeBar* StressL() const { return FStressL; }
    TVolumeBar* StressR() const { return FStressR; }
    QTimer* LockTime() const { return FLockTime; }
    QTimer* OSVolTime() const;      // nullptr without a meter
    QProgressBar* OSVolBar() const; // nullptr without a meter
    QWidget* PageKeyWidget() const;
    QWidget* SheetKeyWidget() const { return SheetKey; }
    QWidget* PianoPanel() const { return PnlPiano; }
    TPopupWin* PopupWin() const { return FPopupWin; }
    TMidiIn* MidiIn() const { return FMidiIn; }
    TTakeControl* Takes() const { return FTakes; }
    TSustain& Sustain() { return FSustain; }
    // Sends the note offs that sustain held back ("延音" unchecked).
    void ReleaseSustained();

    QMenu* MenuInstruments = nullptr;
    QMenu* MenuVstiPlugin = nullptr;
    QMenu* MenuGamut = nullptr;
    QMenu* MenuSet = nullptr;
    QMenu* MenuKey = nullptr;
    QAction* MenuOpen = nullptr;
    QAction* MenuShow = nullptr;
    QAction* MenuDelay = nullptr;
    QAction* MenuPiano = nullptr;
    QAction* MenuCfg = nullptr;
    QAction* MenuSystemWide = nullptr; // keys typed into other applications play (checked) or not
    QAction* MenuAbout = nullptr;
    QList<QAction*> MKeys; // MKey1 .. MKey6

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(int AStyle);
    void FormShow();
    void FormDestroy();
    void FormMouseDown();
    void UpdateCaption();
    void CreateMenus();
    void BuildInstrumentMenu(QMenu* AMenu);
    void BuildGamutMenu(QMenu* AMenu);
    TVolumeBar* NewVolumeBar(int Left, int Max, const QString& Hint, const QString& Name);
    // A key the hook heard: played unless it is typed into a field of ours or opens a menu.
    void HeardKey(std::uint8_t Vk_Code, bool Down);
    void ReleaseTypedKeys();
    void FreeKeys(QList<TPolygon*>& AList);
    void CreateOSVolume();
    void ShowDeviceWarning();
    // What is remembered between runs (uSettings).
    void RestoreSettings(const TWindowSettings& S);
    TWindowSettings CurrentSettings() const;

    QStackedWidget* PageKey = nullptr;
    QWidget* SheetKey = nullptr;
    QWidget* PnlPiano = nullptr;

    QList<TPolygon*> FKeyList;
    QList<TPolygon*> FPianoList;
    std::int8_t FGamut = 0;
    TSynthEngine& FEngine;
    TMidiOut* FMidOut = nullptr;
    QStringList FKeyCfg;
    TVolumeBar* FVolumeL = nullptr;
    TVolumeBar* FVolumeR = nullptr;
    TVolumeBar* FStressL = nullptr;
    TVolumeBar* FStressR = nullptr;
    QTimer* FLockTime = nullptr;
    QTimer* FSaveTime = nullptr; // saves the settings a moment after a change
    TPopupWin* FPopupWin = nullptr;
    TMidiIn* FMidiIn = nullptr;     // notes from other programs' MIDI
    TTakeControl* FTakes = nullptr; // the recording menu: takes and played files
    TSustain FSustain;
    TOSVolMeter* FOSVol = nullptr; // the output level meter; none with --no-meter
    bool FNoMeter = false;
    QString FShownWarning;            // device 0's warning as last shown
    QMap<QString, double> FLatencyMs; // where each audio output settled (uSettings)

    TMenuKeys* FMenuKeys = nullptr;
    std::bitset<256> FDroppedDown; // key-downs not played: their key-ups are not played either

    QActionGroup* FInstrumentGroup = nullptr;
    QList<QAction*> FInstrumentItems;
    QList<QAction*> FGamutItems;
    QAction* FCheckedStyle = nullptr;
    bool FShown = false;
};

// The main window once its construction began, nullptr before and after it
// is freed. The keyboard hook does not look at it: it asks the call-outs the
// window hands in once it is built (THookCallouts::MainExists, uHook.h).
extern TMain* Main;

// Even-odd hit test of a point against a key's outline.
bool PtInPolygon(std::span<const QPoint> APt, double X, double Y);
