// The window from the keyboard alone: F10 and Alt with each menu's letter
// open the menus, and those letters are no notes then; the dialogs close with
// Escape; keys typed into a text field of ours play nothing, and a key held
// when the focus goes there is let go.
#include "app/uTakeControl.h"
#include "keymap/uKeySet.h"
#include "platform/x11/uX11KeyHook.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "widgets/uPopup.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Q plays C4 on channel 0 with the right hand, K plays D4; velocity 100.
const QByteArray kKeyMap = "StressR 100\nKey Q R 0 C4\nKey K R 0 D4\nKey I R 0 E4\n";

void Hear(std::uint8_t vk, bool down) {
    KeyHookDispatch({vk, 0, false}, down, 0);
}

class KeyboardReach : public MainFixture {
protected:
    void SetUp() override {
        Open(kKeyMap, 0);
        Window->MenuDelay->setChecked(false);
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    QMenu* OpenMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    void CloseMenus() {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
};

TEST_F(KeyboardReach, F10AndAltWithEachLetterOpenTheirMenus) {
    QTest::keyClick(Window.get(), Qt::Key_F10);
    EXPECT_EQ(OpenMenu(), Window->MenuInstruments);
    EXPECT_EQ(Window->menuBar()->activeAction(), Window->MenuInstruments->menuAction());
    CloseMenus();

    const struct {
        Qt::Key Key;
        QMenu* Menu;
    } kLetters[] = {{Qt::Key_I, Window->MenuInstruments}, {Qt::Key_P, Window->MenuVstiPlugin},
                    {Qt::Key_K, Window->MenuGamut},       {Qt::Key_S, Window->MenuSet},
                    {Qt::Key_Y, Window->MenuKey},         {Qt::Key_R, Window->Takes()->MenuRecord}};
    for (const auto& l : kLetters) {
        SCOPED_TRACE(l.Menu->title().toStdString());
        Window->activateWindow();
        QTest::keyClick(Window.get(), l.Key, Qt::AltModifier);
        EXPECT_EQ(OpenMenu(), l.Menu);
        // Escape closes it again.
        if (QMenu* open = OpenMenu()) QTest::keyClick(open, Qt::Key_Escape);
        EXPECT_FALSE(l.Menu->isVisible());
        CloseMenus();
    }
}

TEST_F(KeyboardReach, AltWithAMenuLetterIsNoNoteWhileTheWindowIsActive) {
    TMidiRecorder rec;
    // Alt+K and Alt+I as the hook hears them: the menu keys, not D4 and E4.
    Hear(VK_LMENU, true);
    Hear('K', true);
    Hear('K', false);
    Hear('I', true);
    Hear('I', false);
    Hear(VK_LMENU, false);
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{});
    // Without Alt, and Alt with a letter that opens nothing, they play.
    Hear('K', true);
    Hear('K', false);
    Hear(VK_LMENU, true);
    Hear('Q', true);
    Hear('Q', false);
    Hear(VK_LMENU, false);
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOnMsg(0, 62, 100), NoteOffMsg(0, 62, 127),
                                          NoteOnMsg(0, 60, 100), NoteOffMsg(0, 60, 127)}));
}

TEST_F(KeyboardReach, KeysTypedIntoOurTextFieldPlayNothingAndAHeldKeyIsLetGo) {
    TMidiRecorder rec;
    Hear('K', true); // held while the focus moves
    QDialog dialog(Window.get());
    auto* line = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(line);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    line->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), line);
    const QList<DWORD> letGo{NoteOnMsg(0, 62, 100), NoteOffMsg(0, 62, 127)};
    EXPECT_EQ(rec.Shorts(), letGo);
    for (std::uint8_t vk : {std::uint8_t('Q'), std::uint8_t('K'), std::uint8_t('I')}) {
        Hear(vk, true);
        Hear(vk, false);
    }
    EXPECT_EQ(rec.Shorts(), letGo) << "typed into the field";
    // Elsewhere the keys play again.
    dialog.close();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Hear('Q', true);
    Hear('Q', false);
    EXPECT_EQ(rec.Shorts().size(), 4);
}

TEST_F(KeyboardReach, TheKeySettingsLineAndChannelBoxTakeTheirKeysToo) {
    // The pop-up of a right click on Q, its line and then its channel box focused.
    TPolygon* q = Key(QStringLiteral("Q"));
    q->SimMouseDown(Qt::RightButton, 5, 5);
    q->SimMouseUp(Qt::RightButton, 5, 5);
    ASSERT_TRUE(Window->PopupWin()->isVisible());
    auto* keySet = static_cast<TKeySet*>(Window->PopupWin()->Obj());
    TMidiRecorder rec;
    for (QWidget* field : {static_cast<QWidget*>(keySet->eCfg), static_cast<QWidget*>(keySet->CChenel)}) {
        field->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field);
        Hear('K', true);
        Hear('K', false);
    }
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{});
    Window->PopupWin()->HidePopup();
}

TEST_F(KeyboardReach, EveryDialogClosesWithEscape) {
    const struct {
        const char* Name;
        QAction* Item;
    } kDialogs[] = {{"about", Window->MenuAbout},
                    {"sound source", Window->MenuOpen},
                    {"sound status", Window->MenuShow},
                    {"play a MIDI file", Window->Takes()->MenuPlayFile}};
    for (const auto& d : kDialogs) {
        SCOPED_TRACE(d.Name);
        d.Item->trigger();
        QApplication::processEvents();
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (!dialog)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != Window.get() && w->isVisible() && qobject_cast<QDialog*>(w)) dialog = w;
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.data(),
                        Qt::Key_Escape);
        QApplication::processEvents();
        // Closed, and gone where it frees itself on closing.
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }
}

} // namespace
