#include "app/uMain.h"

#include "app/uFixedWindow.h"
#include "app/uHook.h"
#include "app/uKeepControl.h"
#include "app/uMenuKeys.h"
#include "app/uMenuTables.h"
#include "app/uMidiIn.h"
#include "app/uOSVolMeter.h"
#include "app/uScreenCentre.h"
#include "app/uSettings.h"
#include "app/uSoundSource.h"
#include "app/uTakeControl.h"
#include "app/uTypingFocus.h"
#include "audio/uMidiOut.h"
#include "keymap/uKeyCfgEdit.h"
#include "keymap/uKeyCfgPath.h"
#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyMap.h"
#include "keymap/uKeySet.h"
#include "keys/uKeyAccessible.h"
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"
#include "platform/desktop/uShellOpen.h"
#include "platform/seq/uSequencer.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "platform/x11/uKeyState.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uVersion.h"
#include "widgets/uMenuAccessible.h"
#include "widgets/uPopup.h"
#include "widgets/uVolumeBar.h"
#include "widgets/uVolumeBarAccessible.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <utility>

TMain* Main = nullptr;

namespace {

constexpr int kClientWidth = 974;
constexpr int kClientHeight = 491;

// Without a sequencer nothing is broken, only missing: one line on stderr per
// run, no box at every start (the sound-source windows say it too).
void TellNoSequencer(const QString& why) {
    static bool told = false;
    if (std::exchange(told, true)) return;
    const QStringList what = SequencerMissing();
    std::fprintf(stderr, "brindlet: %s\n", qPrintable(what.isEmpty() ? why : what.join(' ')));
}

} // namespace

TMain::TMain(TSynthEngine& engine, TMainOptions options, QWidget* parent)
    : QMainWindow(parent), FEngine(engine), FNoMeter(options.NoMeter) {
    Main = this;
    // The start-up steps' messages are this window's: closing it ends the program.
    SetExceptionOwner(this, std::move(options.Reports));
    FormCreate(options.Style);
    // From now on the keyboard hook plays this window's keys.
    THookCallouts callouts;
    callouts.MainExists = [] { return true; };
    callouts.MainActive = [this] { return isActiveWindow(); };
    callouts.SendKeyDown = [this](std::uint8_t code) { HeardKey(code, true); };
    callouts.SendKeyUp = [this](std::uint8_t code) { HeardKey(code, false); };
    callouts.UpdateLockLamps = [] { UpdateLockLamps(); };
    callouts.ReachChanged = [this] { UpdateCaption(); };
    callouts.Forget = [this] {
        if (FTakes && FTakes->Keep()) FTakes->Keep()->Forget();
    };
    SetHookCallouts(std::move(callouts));
}

void TMain::HeardKey(std::uint8_t Vk_Code, bool Down) {
    if (FMenuKeys) FMenuKeys->Heard(Vk_Code, Down);
    if (Down) {
        // Text typed into a field of ours, and Alt with a menu's letter, are no notes.
        FDroppedDown[Vk_Code] = TypingIntoOwnField() || (FMenuKeys && FMenuKeys->IsMenuKey(Vk_Code));
        if (!FDroppedDown[Vk_Code]) SendKeyDown(Vk_Code);
        return;
    }
    if (FDroppedDown[Vk_Code]) {
        FDroppedDown[Vk_Code] = false;
        return;
    }
    SendKeyUp(Vk_Code);
}

void TMain::ReleaseTypedKeys() {
    // The focus went into a field of ours: keys held now are let go, and
    // their releases, typed into the field, play nothing more.
    if (!TypingIntoOwnField()) return;
    for (TPolygon* key : FKeyList) {
        if (key->IsUp() || key->kCode() == 255) continue;
        Guarded([&] { key->SimMouseUp(mbLeft, 1, 1); });
        FDroppedDown[key->kCode()] = true;
    }
}

TMain::~TMain() {
    // The children's teardown below moves the focus; the window it would tell is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (Main == this) SetHookCallouts({}); // no key reaches a window that is being freed
    FormDestroy();
    if (Main == this) SetExceptionOwner(nullptr);
    if (Main == this) Main = nullptr;
}

QWidget* TMain::PageKeyWidget() const {
    return PageKey;
}

void TMain::FormCreate(int AStyle) {
    InstallKeyAccessible();
    InstallVolumeBarAccessible();
    const TWindowSettings saved = LoadWindowSettings();
    // Caption, fixed size, no maximise box. The hook's X connection may start
    // only once the event loop runs, so the caption is checked again then.
    UpdateCaption();
    QTimer::singleShot(0, this, [this] { UpdateCaption(); });
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // No input method while the window has the focus: keys are notes, not text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::StrongFocus);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, Qt::white);
    client->setPalette(pal);
    // In device-independent pixels: Qt scales the whole fixed-size window by
    // the screen's ratio (1461 x 764 at 144 dpi, 1948 x 1018 at 192), which is
    // what a Linux desktop at high DPI expects, where the Windows form keeps
    // its pixel sizes unscaled. Every size below scales with it, so nothing is
    // clipped at 1.5 or 2.0.
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setAttribute(Qt::WA_InputMethodEnabled, false);
    setCentralWidget(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Maximised or full-screen by the window manager all the same: answered, then undone.
    new TFixedWindow(this);
    client->installEventFilter(this);

    CreateMenus();

    // The key area: one page whose tab is hidden, 958 x 280.
    PageKey = new QStackedWidget(client);
    PageKey->setObjectName(QStringLiteral("PageKey"));
    PageKey->setGeometry(9, 72, 958, 280);
    SheetKey = new QWidget(PageKey);
    SheetKey->setObjectName(QStringLiteral("SheetKey"));
    PageKey->addWidget(SheetKey);
    // The layouts are built against the sheet's size, so it has it before the window is shown.
    SheetKey->setGeometry(0, 0, PageKey->width(), PageKey->height());
    PageKey->installEventFilter(this);
    SheetKey->installEventFilter(this);

    // The piano panel: as wide as the key area, 118 high, 8 pixels below it.
    PnlPiano = new QWidget(client);
    PnlPiano->setObjectName(QStringLiteral("PnlPiano"));
    PnlPiano->setGeometry(PageKey->x(), PageKey->y() + PageKey->height() + 8, PageKey->width(), 118);
    PnlPiano->installEventFilter(this);

    FLockTime = new QTimer(this);
    FLockTime->setSingleShot(false);
    FLockTime->setInterval(30);
    connect(FLockTime, &QTimer::timeout, this, [this] { Guarded([&] { LockTimeTimer(); }); });

    FKeyCfg.clear();
    FKeyList.clear();
    FPianoList.clear();

    BuildPiano(
        PnlPiano, &FPianoList,
        [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y, bool& allow,
               std::span<const QPoint> pt) { KeyMouseDownEx(s, b, m, x, y, allow, pt); },
        [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y) { KeyMouseUp(s, b, m, x, y); });

    // The MIDI output on device 0. Without it the window still opens; without a
    // SoundFont or an audio output device 0 opens silently and says why once.
    // Device 0's audio output starts where it settled last time, and tells
    // where it settles now (on its own thread), to be saved a moment later.
    FLatencyMs = saved.LatencyMs;
    TLatencyMemory latency;
    latency.KeptMs = saved.LatencyMs;
    latency.Settled = [this](const QString& key, double ms) {
        QMetaObject::invokeMethod(
            this,
            [this, key, ms] {
                FLatencyMs[key] = ms;
                if (FSaveTime) FSaveTime->start();
            },
            Qt::QueuedConnection);
    };
    FEngine.SetLatencyMemory(std::move(latency));
    FMidOut = new TMidiOut(this);
    bool opened = Guarded([&] { FMidOut->Open(); });
    if (opened) {
        // The audio output opens and the SoundFont loads in the background;
        // what fails there is told when it fails, on this thread.
        FEngine.SetWarningListener([this] {
            QMetaObject::invokeMethod(
                this, [this] { ShowDeviceWarning(); }, Qt::QueuedConnection);
        });
        ShowDeviceWarning();
    }

    // Other programs' MIDI: our ports on the sequencer, where there is one.
    FMidiIn = new TMidiIn(
        FEngine, FKeyList, FPianoList,
        [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
            if (FMidOut) FMidOut->SendShort(0, s, d1, d2);
        },
        this);
    QString noSequencer;
    auto sequencer = OpenSequencerPorts(noSequencer);
    if (!sequencer) TellNoSequencer(noSequencer);
    FMidiIn->Start(std::move(sequencer));
    // Takes and played files; its menu follows the others.
    FTakes = new TTakeControl(
        this, FMidOut, [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) { FMidiIn->Take(s, d1, d2); },
        [this] { FMidiIn->Unlight(); });
    // The menus from the keyboard: F10, and Alt with a letter per menu.
    FMenuKeys = new TMenuKeys(this, {{MenuInstruments, 'I'},
                                     {MenuVstiPlugin, 'P'},
                                     {MenuGamut, 'K'},
                                     {MenuSet, 'S'},
                                     {MenuKey, 'Y'},
                                     {FTakes->MenuRecord, 'R'}});
    connect(qApp, &QApplication::focusChanged, this, [this] { ReleaseTypedKeys(); });
    FTakes->setSustainMode(MenuDelay->isChecked());

    FVolumeL = NewVolumeBar(12, 0xFFFF, tr("左音量：%d"), tr("左音量"));
    FVolumeR = NewVolumeBar(30, 0xFFFF, tr("右音量：%d"), tr("右音量"));
    FStressL = NewVolumeBar(kClientWidth - 48, 127, tr("左手力度：%d"), tr("左手力度"));
    FStressR = NewVolumeBar(kClientWidth - 30, 127, tr("右手力度：%d"), tr("右手力度"));
    // The device's own volume; a device that is not open has none to read.
    std::uint16_t volL = 0xFFFF, volR = 0xFFFF;
    if (opened)
        Guarded([&] {
            volL = FMidOut->VolL();
            volR = FMidOut->VolR();
        });
    FVolumeL->setValue(volL);
    FVolumeR->setValue(volR);
    FStressL->setValue(127);
    FStressR->setValue(127);
    for (TVolumeBar* bar : {FVolumeL, FVolumeR, FStressL, FStressR})
        bar->setTabStop(false);

    BuildInstrumentMenu(MenuInstruments);
    BuildGamutMenu(MenuGamut);

    for (int i = 0; i < MKeys.size(); ++i)
        MKeys[i]->setData(i);
    const int style = AStyle >= 0 && AStyle < MKeys.size() ? AStyle : saved.Style;
    Guarded([&] { MKey1Click(MKeys[style]); });
    RestoreSettings(saved);
    // Also saved a moment after each choice, so a program that is killed, or a
    // session that ends without closing it, keeps them too.
    FSaveTime = new QTimer(this);
    FSaveTime->setSingleShot(true);
    FSaveTime->setInterval(1000);
    connect(FSaveTime, &QTimer::timeout, this, [this] { SaveWindowSettings(CurrentSettings()); });
    connect(menuBar(), &QMenuBar::triggered, FSaveTime, qOverload<>(&QTimer::start));

    // The key settings form, in its pop-up.
    FPopupWin = new TPopupWin();
    FPopupWin->setObjClass<TKeySet>();
    FPopupWin->OnHide = [this](TPopupWin*) { PopupHide(); };
    // Where keys play only while the program has the focus, the open pop-up
    // holds it: its keys play as the window's would.
    // A key its controls act on (Tab, arrows, Enter, Space on a button) goes
    // to them unless the piano plays it.
    FPopupWin->OnKey = [this](const QKeyEvent& e, bool down, bool forControl) {
        if (forControl && !PlaysQtKey(e)) return false;
        return HookFeedQtKey(e, down);
    };

    CreateOSVolume();
}

void TMain::ShowDeviceWarning() {
    // Told in parts as they become known (the SoundFont at once, the output
    // once it has opened): each part once.
    const QString now = FEngine.Warning();
    QString part = now;
    if (!FShownWarning.isEmpty() && now.startsWith(FShownWarning))
        part = now.mid(FShownWarning.size()).trimmed();
    else if (!FShownWarning.isEmpty() && now.endsWith(FShownWarning))
        part = now.left(now.size() - FShownWarning.size()).trimmed();
    FShownWarning = now;
    if (!part.isEmpty()) ShowException(part);
}

void TMain::CreateOSVolume() {
    // Where the sound server offers a meter; without one the window simply has no bar.
    if (FNoMeter) return;
    FOSVol = new TOSVolMeter(this, centralWidget(), QRect(0, kClientHeight - 8, kClientWidth, 8));
}

QTimer* TMain::OSVolTime() const {
    return FOSVol ? FOSVol->Time() : nullptr;
}

QProgressBar* TMain::OSVolBar() const {
    return FOSVol ? FOSVol->Bar() : nullptr;
}

void TMain::UpdateCaption() {
    // The caption says where typed keys are heard: never more than is true.
    const THookReach reach = HookReach();
    switch (reach) {
    case THookReach::AllApplications:
        setWindowTitle(tr("珑弦软件"));
        break;
    case THookReach::X11Applications:
        setWindowTitle(tr("珑弦软件（键盘只在 X11 程序中演奏）"));
        break;
    case THookReach::OwnWindow:
        setWindowTitle(tr("珑弦软件（键盘只在本窗口有焦点时演奏）"));
        break;
    }
    if (!MenuSystemWide) return;
    // The switch, greyed where nothing beyond the window can be heard; its hint
    // says what it hears and how to hear more.
    const QString more = tr("要在所有程序中演奏，请运行 sudo usermod -aG input \"$USER\"，然后重新登录。");
    const bool possible =
        reach != THookReach::OwnWindow || !MenuSystemWide->isChecked() || HookSystemWidePossible();
    MenuSystemWide->setEnabled(possible);
    // Said whatever the reach: keys the desktop keeps private are never heard.
    const QString locked = tr("屏幕锁定、会话不在前台或别的程序独占键盘（如密码框）时，不听任何按键。");
    if (reach == THookReach::X11Applications)
        MenuSystemWide->setToolTip(tr("在 Wayland 会话中只听得到 X11 程序里的按键。") + QStringLiteral("\n") +
                                   more + QStringLiteral("\n") + locked);
    else if (!possible)
        MenuSystemWide->setToolTip(tr("这个桌面不让本程序读取其他程序的按键，键盘只在本窗口有焦点时演奏。") +
                                   QStringLiteral("\n") + more + QStringLiteral("\n") + locked);
    else
        MenuSystemWide->setToolTip(tr("关闭后不读取在其他程序中输入的键，键盘只在本窗口有焦点时演奏。") +
                                   QStringLiteral("\n") + locked);
    // Once per run: the kernel's input devices were wanted but may not be opened.
    static bool deniedTold = false;
    if (HookDevicesDenied() && !deniedTold && isVisible()) {
        deniedTold = true;
        ShowException(tr("无法读取键盘设备（/dev/input），在其他程序中输入的键可能听不到。") +
                      QStringLiteral("\n") + more);
    }
}

TVolumeBar* TMain::NewVolumeBar(int Left, int Max, const QString& Hint, const QString& Name) {
    auto* bar = new TVolumeBar(centralWidget());
    bar->setAccessibleName(Name);
    bar->setGeometry(Left, 2, 18, 70);
    bar->setMax(Max);
    bar->OnChange = [this](TVolumeBar* Sender) { VolumeChange(Sender); };
    bar->setHint(Hint);
    return bar;
}

void TMain::RestoreSettings(const TWindowSettings& S) {
    // Each step as its menu or bar would do it; one that fails leaves the others to run.
    if (S.Timbre > 0 && S.Timbre < FInstrumentItems.size())
        Guarded([&] { InstrumentClick(FInstrumentItems[S.Timbre]); });
    for (QAction* item : FGamutItems)
        if (S.Gamut != 0 && item->data().toInt() == S.Gamut) Guarded([&] { GamutClick(item); });
    MenuDelay->setChecked(S.Delay);
    MenuPiano->setChecked(S.NoteNames);
    if (S.NoteNames) MenuPianoClick(MenuPiano);
    Guarded([&] {
        if (S.VolL >= 0) FVolumeL->setValue(S.VolL);
        if (S.VolR >= 0) FVolumeR->setValue(S.VolR);
    });
    if (S.StressL >= 0) FStressL->setValue(S.StressL);
    if (S.StressR >= 0) FStressR->setValue(S.StressR);
    MenuSystemWide->setChecked(S.SystemWideKeys);
    Guarded([&] { HookSetSystemWide(S.SystemWideKeys); });
    UpdateCaption();
}

TWindowSettings TMain::CurrentSettings() const {
    TWindowSettings S;
    for (QAction* item : FInstrumentItems)
        if (item->isChecked()) S.Timbre = item->data().toInt();
    S.Gamut = FGamut;
    S.Style = FCheckedStyle ? FCheckedStyle->data().toInt() : 0;
    S.Delay = MenuDelay->isChecked();
    S.NoteNames = MenuPiano->isChecked();
    S.VolL = FVolumeL->Value();
    S.VolR = FVolumeR->Value();
    S.StressL = FStressL->Value();
    S.StressR = FStressR->Value();
    S.SystemWideKeys = MenuSystemWide->isChecked();
    S.LatencyMs = FLatencyMs;
    return S;
}

void TMain::LoadKeyCfg(const QString& FileName) {
    // Applies the key map to the current keys; raises when the file cannot be read.
    TKeyMapTarget target{FKeyList,
                         FPianoList,
                         FGamut,
                         FKeyCfg,
                         [this](int v) { FStressL->setValue(v); },
                         [this](int v) { FStressR->setValue(v); }};
    LoadKeyMap(KeyCfgReadPath(FileName), target);
    FSustain.setPedalLabel(KeyCfgPedal(FKeyCfg));
    // The pedal key says what it is; the other keys are named by what they play.
    for (TPolygon* key : FKeyList)
        key->setAccessibleName(FSustain.IsPedal(key) ? tr("%1, 延音踏板").arg(key->kChar()) : QString());
}

void TMain::ReleaseSustained() {
    for (const auto& [channel, note] : FSustain.TakeOwed()) {
        FMidOut->setChenel(channel);
        FMidOut->StopShort(note);
    }
}

// ---- window ----

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShown) return;
    FShown = true;
    CentreOnPointerScreen(this); // the window's position: the screen's centre
    FormShow();
}

void TMain::FormShow() {
    // Centres the 958-pixel key area and the piano under it.
    const int left = static_cast<int>(std::trunc(centralWidget()->width() / 2.0 - 479));
    PageKey->move(left, PageKey->y());
    PnlPiano->move(left, PnlPiano->y());
}

void TMain::FormMouseDown() {
    // The window follows the mouse until the button is released.
    StartMove(this);
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == centralWidget() || watched == PageKey || watched == SheetKey || watched == PnlPiano ||
         (OSVolBar() && watched == OSVolBar()))) {
        // Keys and bars take their own presses; only the background moves the window.
        auto* widget = static_cast<QWidget*>(watched);
        const auto* me = static_cast<QMouseEvent*>(event);
        QWidget* hit = widget->childAt(me->position().toPoint());
        if (!hit || hit == PageKey || hit == SheetKey || hit == PnlPiano) {
            Guarded([&] { FormMouseDown(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMain::mousePressEvent(QMouseEvent* event) {
    Guarded([&] { FormMouseDown(); });
    event->accept();
}

// Without a system-wide hook the window's own keys take the hook's road.
void TMain::keyPressEvent(QKeyEvent* event) {
    bool fed = false;
    Guarded([&] { fed = HookFeedQtKey(*event, true); });
    if (fed)
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

void TMain::keyReleaseEvent(QKeyEvent* event) {
    bool fed = false;
    Guarded([&] { fed = HookFeedQtKey(*event, false); });
    if (fed)
        event->accept();
    else
        QMainWindow::keyReleaseEvent(event);
}

void TMain::focusInEvent(QFocusEvent* event) {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QMainWindow::focusInEvent(event);
}

void TMain::changeEvent(QEvent* event) {
    // Keys fed from the window get no release once it loses the focus: let
    // them go now, so no note is left sounding.
    if (event->type() == QEvent::ActivationChange) {
        if (!isActiveWindow()) Guarded([] { HookReleaseAllKeys(); });
        UpdateCaption(); // the hook falls back to the window's keys when its X connection is lost
    }
    QMainWindow::changeEvent(event);
}

void TMain::closeEvent(QCloseEvent* event) {
    // An unsaved take is not lost by closing: the window asks first.
    bool may = true;
    Guarded([&] { may = !FTakes || FTakes->MayClose(); });
    if (!may) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMain::FreeKeys(QList<TPolygon*>& AList) {
    for (qsizetype i = AList.size() - 1; i >= 0; --i) {
        delete AList[i];
        AList.removeAt(i);
    }
}

void TMain::FormDestroy() {
    // What the window frees by hand, in this order; the rest FormCreate gave
    // the window as parent (the client area and its panels, the menus and
    // their groups, the dialogs) goes with the window after this.
    delete FSaveTime;
    FSaveTime = nullptr;
    FEngine.SetLatencyMemory({}); // nothing more is told to this window
    SaveWindowSettings(CurrentSettings());
    delete FOSVol; // waits for its connection, at most the meter's own time-out
    FOSVol = nullptr;
    delete FTakes; // a played file's notes go through MIDI in's lights and the device
    FTakes = nullptr;
    delete FMidiIn; // its ports go before the device they repeat
    FMidiIn = nullptr;
    delete FMidOut; // closes the device
    FMidOut = nullptr;
    FEngine.SetWarningListener({});
    FreeLockLamps();
    for (auto& slot : NavKeySlots)
        slot = nullptr;
    FreeKeys(FKeyList);
    FreeKeys(FPianoList);
    FKeyCfg.clear();
    delete FVolumeL;
    FVolumeL = nullptr;
    delete FVolumeR;
    FVolumeR = nullptr;
    delete FStressL;
    FStressL = nullptr;
    delete FStressR;
    FStressR = nullptr;
    delete FLockTime;
    FLockTime = nullptr;
    delete FPopupWin; // and the key settings form in it
    FPopupWin = nullptr;
}
