// The main window's menus: the bar's menus built, and what each item does.
#include "app/uMain.h"

#include "app/uHook.h"
#include "app/uMenuKeys.h"
#include "app/uMenuTables.h"
#include "app/uMidiIn.h"
#include "app/uSoundSource.h"
#include "app/uTakeControl.h"
#include "audio/uMidiOut.h"
#include "keymap/uKeyCfgEdit.h"
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"
#include "platform/desktop/uShellOpen.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uVersion.h"
#include "widgets/uMenuAccessible.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>

namespace {

// One line of classical verse for the About box, after six spaces.
const char* const kAboutVerse = QT_TRANSLATE_NOOP("TMain", "      此曲只应天上有，人间能得几回闻。");

} // namespace

// MenuInstruments and MenuGamut get only a title here; BuildInstrumentMenu and BuildGamutMenu add
// items to whichever menu they are handed. The initial check marks are set without running a
// handler, because setChecked does not emit triggered.
void TMain::CreateMenus() {
    InstallMenuAccessible();
    QMenuBar* bar = menuBar();
    MenuInstruments = bar->addMenu(tr("乐器"));
    MenuInstruments->setObjectName(QStringLiteral("MenuInstruments"));

    MenuVstiPlugin = bar->addMenu(tr("音源插件&"));
    MenuVstiPlugin->setObjectName(QStringLiteral("MenuVstiPlugin"));
    MenuOpen = MenuVstiPlugin->addAction(tr("打开音源"));
    MenuShow = MenuVstiPlugin->addAction(tr("音源界面"));
    connect(MenuOpen, &QAction::triggered, this, [this] { Guarded([&] { MenuOpenClick(MenuOpen); }); });
    connect(MenuShow, &QAction::triggered, this, [this] { Guarded([&] { MenuShowClick(MenuShow); }); });
    MenuVstiPlugin->addSeparator();

    MenuGamut = bar->addMenu(tr("&曲调"));
    MenuGamut->setObjectName(QStringLiteral("MenuGamut"));

    MenuSet = bar->addMenu(tr("设置"));
    MenuSet->setObjectName(QStringLiteral("MenuSet"));
    MenuDelay = MenuSet->addAction(tr("延音"));
    MenuDelay->setCheckable(true);
    // Checked before the connect below, so this first change reaches no handler.
    MenuDelay->setChecked(true);
    // toggled also fires when code changes the check mark, not just on a click, so both ways of
    // switching run this. FTakes may still be null then. Switching off sends the note offs held
    // back so far, which would otherwise leave those notes sounding.
    connect(MenuDelay, &QAction::toggled, this, [this](bool on) {
        if (FTakes) FTakes->setSustainMode(on);
        if (!on) Guarded([&] { ReleaseSustained(); });
    });
    MenuPiano = MenuSet->addAction(tr("显示音名"));
    MenuPiano->setCheckable(true);
    MenuPiano->setChecked(false);
    connect(MenuPiano, &QAction::triggered, this, [this] { Guarded([&] { MenuPianoClick(MenuPiano); }); });
    MenuCfg = MenuSet->addAction(tr("打开配置文件"));
    connect(MenuCfg, &QAction::triggered, this, [this] { Guarded([&] { MenuCfgClick(MenuCfg); }); });
    MenuSystemWide = MenuSet->addAction(tr("在所有程序中监听键盘"));
    MenuSystemWide->setCheckable(true);
    MenuSystemWide->setChecked(true);
    // A QMenu shows no tooltips of its actions unless this is on.
    MenuSet->setToolTipsVisible(true);
    connect(MenuSystemWide, &QAction::triggered, this,
            [this] { Guarded([&] { MenuSystemWideClick(MenuSystemWide); }); });
    MenuSet->addSeparator();
    MenuAbout = MenuSet->addAction(tr("关于"));
    connect(MenuAbout, &QAction::triggered, this, [this] { Guarded([&] { MenuAboutClick(MenuAbout); }); });

    MenuKey = bar->addMenu(tr("键盘样式"));
    MenuKey->setObjectName(QStringLiteral("MenuKey"));
    // The group is exclusive: checking one style unchecks the one before it.
    auto* styles = new QActionGroup(this);
    for (int i = 0; i < 6; ++i) {
        QAction* item = MenuKey->addAction(tr("键盘%1").arg(i + 1));
        item->setCheckable(true);
        styles->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { MKey1Click(item); }); });
        MKeys.append(item);
    }
}

// Walks one flat table: a row starting with '-' opens a submenu, and the rows after it become its
// items. The table must therefore start with such a row, as family is null until then, and a
// translation must keep the leading dash.
void TMain::BuildInstrumentMenu(QMenu* AMenu) {
    FInstrumentGroup = new QActionGroup(this);
    QMenu* family = nullptr;
    QAction* first = nullptr;
    int n = 0;
    for (const char* row : InstrumentNames) {
        const QString name = tr(row);
        if (name.startsWith('-')) {
            family = AMenu->addMenu(QString(name).remove('-') + '&');
            // n is the count of instruments so far, which equals the zero-based index of this
            // family's first one: the first family gets 0, and one that follows eight instruments
            // gets 8.
            family->menuAction()->setData(n);
            continue;
        }
        ++n;
        // The prefix is five characters wide, three for the padded number and two for the space
        // and ampersand, so number 7 gives "  7 &" before the name. InstrumentClick cuts the name
        // out by that width, so change both together.
        QAction* item = family->addAction(QString::asprintf("%3d", n) + QStringLiteral(" &") + name);
        item->setCheckable(true);
        // Numbers shown count from 1, the stored timbre from 0: item 1 holds 0.
        item->setData(n - 1);
        item->setChecked(n - 1 == 0);
        FInstrumentGroup->addAction(item);
        FInstrumentItems.append(item);
        connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { InstrumentClick(item); }); });
        if (n - 1 == 0) first = item;
    }
    // Checking the first item above did not emit triggered, so the handler is called directly to
    // set the timbre and the menu title. It uses FMidOut, which must exist by now.
    if (first) Guarded([&] { InstrumentClick(first); });
}

void TMain::InstrumentClick(QAction* Sender) {
    if (!Sender) return;
    for (QAction* item : FInstrumentItems) {
        if (item != Sender) {
            item->setChecked(false);
            continue;
        }
        item->setChecked(true);
        FMidOut->setTimbre(static_cast<TTimbre>(item->data().toInt()));
        // Skips the five-character prefix, leaving the bare name for the title.
        MenuInstruments->setTitle(tr("乐器【%1】").arg(item->text().mid(5, 127)));
    }
}

// GamutNames and GamutShifts are read with the same index, so their entries must stay in step. No
// item is checked here; MKey1Click does that.
void TMain::BuildGamutMenu(QMenu* AMenu) {
    auto* group = new QActionGroup(this);
    for (int i = 0; i < GamutCount; ++i) {
        QAction* item = AMenu->addAction(QStringLiteral(" &") + QString::fromUtf8(GamutNames[i]));
        item->setCheckable(true);
        item->setData(static_cast<int>(GamutShifts[i]));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { GamutClick(item); }); });
        FGamutItems.append(item);
    }
}

void TMain::GamutClick(QAction* Sender) {
    if (!Sender) return;
    for (QAction* item : FGamutItems)
        item->setChecked(item == Sender);
    // The map links the keys anew: a key held now would release a piano key it
    // did not press, and its own note would sound on. Let it go first.
    for (TPolygon* key : FKeyList)
        if (!key->IsUp()) Guarded([&] { key->SimMouseUp(mbLeft, 1, 1); });
    // The shift must lie within -128 to 127 to survive the cast.
    FGamut = static_cast<std::int8_t>(Sender->data().toInt());
    LoadKeyCfg(QStringLiteral("Brindlet.txt"));
    // With any other shift the keys stay as LoadKeyCfg left them.
    if (FGamut != 0) return;
    // In C the mapped keys show the numbered-notation digit of their note with its octave dots.
    for (TPolygon* key : FKeyList) {
        if (!key->Data()) continue;
        const QString tone = key->kTone();
        // The index found in NoteNames also picks the entry in NoteNumbered and NoteDots, so the
        // three tables need the same order and 88 entries. A tone that is not found leaves the key
        // unchanged.
        for (int i = 0; i < 88; ++i) {
            if (tone != QLatin1String(NoteNames[i])) continue;
            QFont f = key->font();
            f.setPointSize(12);
            key->setFont(f);
            key->setFontColor(Qt::black);
            key->setCaption(QString::fromUtf8(NoteNumbered[i]));
            key->setkDot(NoteDots[i]);
            break;
        }
    }
}

// Replaces the whole on-screen keyboard. Choosing the current style again only restores its check
// mark, without a rebuild.
void TMain::MKey1Click(QAction* Sender) {
    if (!Sender || Sender == FCheckedStyle) {
        if (Sender) Sender->setChecked(true);
        return;
    }
    // A key held through the change would lose its release with the key: let
    // it go first, so its note does not sound on.
    for (TPolygon* key : FKeyList)
        if (!key->IsUp()) Guarded([&] { key->SimMouseUp(mbLeft, 1, 1); });
    FreeKeys(FKeyList);
    FreeLockLamps();
    // Emptied so that no slot still refers to a key of the old keyboard.
    for (auto& slot : NavKeySlots)
        slot = nullptr;
    SheetKey->setVisible(true);
    PageKey->setCurrentWidget(SheetKey);
    BuildKeyboard(
        static_cast<std::uint8_t>(Sender->data().toInt()), SheetKey, FKeyList,
        [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y, bool& allow,
               std::span<const QPoint> pt) { KeyMouseDownEx(s, b, m, x, y, allow, pt); },
        [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y) { KeyMouseUp(s, b, m, x, y); });
    // Only NumLockLamp is tested but all three lamps are used, so the code counts on their being
    // built together. BuildKeyboard is not given their handlers, hence the wiring here.
    if (NumLockLamp) {
        for (TPolygon* lamp : {NumLockLamp.data(), CapsLockLamp.data(), ScrollLockLamp.data()}) {
            lamp->OnMouseDownEx = [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y,
                                         bool& allow, std::span<const QPoint> pt) {
                LampMouseDownEx(s, b, m, x, y, allow, pt);
            };
            lamp->OnMouseUp = [this](TPolygon* s, Qt::MouseButton b, TShiftState m, int x, int y) {
                LampMouseUp(s, b, m, x, y);
            };
        }
    }
    Sender->setChecked(true);
    // Set only after the build: if that throws, the old style stays recorded and choosing this one
    // again is not skipped.
    FCheckedStyle = Sender;
    // A style change drops the chosen gamut and goes back to the first. GamutClick then loads the
    // key map for the new keys, so BuildGamutMenu must have filled the list before.
    FGamutItems.first()->setChecked(true);
    GamutClick(FGamutItems.first());
    UpdateLockLamps();
}

void TMain::MenuPianoClick(QAction* Sender) {
    if (!Sender) return;
    // The state comes from MenuPiano, whichever action is passed. Hiding the names means setting
    // empty captions.
    const bool show = MenuPiano->isChecked();
    for (TPolygon* key : FPianoList)
        key->setCaption(show ? key->kTone() : QString());
}

void TMain::MenuCfgClick(QAction*) {
    // The file read from now on, opened by the desktop's handler for text files; no shell sees the path.
    const QString path = KeyCfgEditPath(QStringLiteral("Brindlet.txt"));
    // path is captured by copy, so the callback stays valid even if it runs after this method
    // returns.
    ShellOpenFile(path, [path](const QString& why) {
        ShowException(tr("无法打开配置文件 %1：桌面没有可以打开文本文件的程序。").arg(path) +
                      QStringLiteral("\n") + why);
    });
}

void TMain::MenuSystemWideClick(QAction*) {
    // A click flips the check mark before triggered is emitted, so this is already the new state.
    HookSetSystemWide(MenuSystemWide->isChecked());
    UpdateCaption();
}

void TMain::MenuAboutClick(QAction*) {
    const QString text = tr(kAboutVerse) + QStringLiteral("\n\n") + tr("珑弦软件 %1").arg(BrindletVersion) +
                         QStringLiteral("\n") + GetOSSummary() + QStringLiteral("\n") + FEngine.StatusText();
    // Every line whole: a message box wraps a long line anywhere in Chinese,
    // down to a last character alone.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, tr("关于 珑弦软件"),
                        QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped()),
                        QMessageBox::Ok, this);
    // The text was escaped first, so a "<" in the status shows as typed, and the pre style keeps
    // the line breaks and the verse's leading spaces.
    box->setTextFormat(Qt::RichText);
    box->setIconPixmap(windowIcon().pixmap(64));
    box->setObjectName(QStringLiteral("AboutBox"));
    // open() returns at once, so the box lives on the heap and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMain::MenuOpenClick(QAction*) {
    // The dialog is a child of the window and is deleted on close, so finding one means it is
    // still there; it is then brought forward instead of a second being made.
    auto* dialog = findChild<TSoundSourceDialog*>();
    if (!dialog) {
        // The old output's notes were silenced: nothing sustained or lit is left of them.
        dialog = new TSoundSourceDialog(
            FEngine, FMidOut,
            [this] {
                FSustain.Clear();
                if (FMidiIn) FMidiIn->Unlight();
            },
            this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
}

void TMain::MenuShowClick(QAction*) {
    // Reuses a dialog that still exists, as MenuOpenClick does, but needs no callback.
    auto* dialog = findChild<TSoundStatusDialog*>();
    if (!dialog) {
        dialog = new TSoundStatusDialog(FEngine, FMidOut, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
}
