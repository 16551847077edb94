// Editing a key through its pop-up in the main window, as a user does it: the
// edit that is saved is the one the next start plays, OK gives the key what
// the dialog shows, the click that closes the pop-up still does its work, and
// the keys go on playing while it is open.
#include "app/uHook.h"
#include "keymap/uKeySet.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uWaitFor.h"
#include "widgets/uPopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

namespace {

class KeyEdit : public MainFixture {
protected:
    void OpenMap(const QByteArray& map) {
        Open(map);
        Popup = Window->PopupWin();
        Form = dynamic_cast<TKeySet*>(Popup->Obj());
        ASSERT_TRUE(Form);
    }
    // A right click on the key, through the window system.
    void OpenOn(TPolygon* key) {
        ASSERT_TRUE(key);
        const QPoint at = key->mapTo(Window.get(), QPoint(key->width() / 2, key->height() / 2));
        QTest::mouseClick(Window->windowHandle(), Qt::RightButton, {}, at);
        ASSERT_TRUE(WaitFor([&] { return Popup->isVisible() && Form->FSrc == key; }));
    }
    static void Click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    void Ok() {
        Click(Form->bOk);
        ASSERT_TRUE(WaitFor([&] { return !Form->Saving(); }));
    }
    QByteArray MapBytes() const {
        QFile f(KeyMapFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TPopupWin* Popup = nullptr;
    TKeySet* Form = nullptr;
};

} // namespace

TEST_F(KeyEdit, AnEditOfAKeyNamedTwiceSurvivesARestart) {
    OpenMap("Key Q R 0 C4\nKey W R 0 D4\nKey Q R 0 E4\n");
    ASSERT_EQ(Key("Q")->Data(), Piano("E4")) << "the later line decides";
    OpenOn(Key("Q"));
    EXPECT_EQ(Form->eCfg->text(), "Key Q R 0 E4") << "the dialog shows the line that decides";
    Click(Form->BtnTone(5));
    Ok();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    EXPECT_EQ(MapBytes(), "Key Q R 0 C4\nKey W R 0 D4\nKey Q R 0 G4\n");

    Window.reset();
    Start(0);
    EXPECT_EQ(Key("Q")->Data(), Piano("G4"));
}

TEST_F(KeyEdit, OkWithoutAutoSaveGivesTheKeyWhatTheDialogShowsAndCancelNothing) {
    OpenMap("Key Q R 0 C4\n");
    TPolygon* q = Key("Q");
    OpenOn(q);
    Click(Form->ChkAutoSave);
    ASSERT_FALSE(Form->ChkAutoSave->isChecked());
    Click(Form->BtnTone(5));
    Click(Form->BtnDot(1));
    Click(Form->RadL);
    Form->CChenel->setCurrentIndex(9);
    Click(Form->ChkRise);
    ASSERT_EQ(q->kTone(), "C#4") << "the accidental goes on at once, as before";
    Click(Form->bCancel);
    EXPECT_EQ(q->Data(), Piano("C4"));
    EXPECT_EQ(q->kDown(), kdRight);
    EXPECT_EQ(MapBytes(), "Key Q R 0 C4\n");

    Ok();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    EXPECT_EQ(q->kTone(), "G#4");
    EXPECT_EQ(q->Caption(), "5");
    EXPECT_EQ(q->kDot(), 1);
    EXPECT_EQ(q->kDown(), kdLeft);
    EXPECT_EQ(q->Chenel(), 9);
    EXPECT_EQ(q->Data(), Piano("G#4")) << "the key plays what its line says";
    EXPECT_EQ(MapBytes(), "Key Q L 9 G#4\n");
}

// OK without ChkAutoSave gives the key only what was changed in this opening,
// and the key plays the note its line says afterwards, at once and after the
// next start. Each case opens Q (E4, tone 3) first, so the marks that opening
// leaves are there when the key of the case is opened.
TEST_F(KeyEdit, OkWithoutAutoSaveAppliesThisOpeningsChangesAndTheKeyPlaysItsLine) {
    struct Case {
        const char* name;
        const char* line; // the key's line before, "" for none
        const char* key;
        std::function<void(TKeySet*)> change;
        const char* after; // the key's line after OK
        const char* plays; // the piano key it plays after OK and after a restart
    };
    const Case cases[] = {
        {"sharp key, channel only", "Key F1 R 0 C#5", "F1",
         [](TKeySet* f) { f->CChenel->setCurrentIndex(2); }, "Key F1 R 2 C#5", "C#5"},
        {"natural key, sharp checked", "Key F3 R 0 D4", "F3", [](TKeySet* f) { Click(f->ChkRise); },
         "Key F3 R 0 D#4", "D#4"},
        {"natural key, tone and sharp", "Key F4 R 0 D4", "F4",
         [](TKeySet* f) {
             Click(f->BtnTone(5));
             Click(f->ChkRise);
         },
         "Key F4 R 0 G#4", "G#4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray map = QByteArray("Key Q R 0 E4\n") + c.line + "\n";
        OpenMap(map);
        OpenOn(Key("Q"));
        ASSERT_EQ(Form->BtnTone(3)->Tag(), 1);
        Click(Form->ChkAutoSave);
        ASSERT_FALSE(Form->ChkAutoSave->isChecked());
        TPolygon* key = Key(c.key);
        const QString caption = key->Caption();
        OpenOn(key);
        c.change(Form);
        Ok();
        EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
        EXPECT_EQ(MapBytes().toStdString(), std::string("Key Q R 0 E4\n") + c.after + "\n");
        EXPECT_EQ(key->Data(), Piano(c.plays)) << "the note the key plays now";
        if (QByteArray(c.after).split(' ')[4] == QByteArray(c.line).split(' ')[4]) {
            EXPECT_EQ(key->Caption(), caption) << "no tone was chosen";
        }
        Window.reset();
        Start(0);
        EXPECT_EQ(Key(c.key)->Data(), Piano(c.plays)) << "the note the key plays after a restart";
        Window.reset();
    }
}

// With ChkAutoSave checked too, OK gives the key the note its line says.
TEST_F(KeyEdit, OkAfterASharpWithAutoSavePlaysTheSharp) {
    OpenMap("Key Q R 0 C4\n");
    TPolygon* q = Key("Q");
    OpenOn(q);
    Click(Form->ChkRise);
    Ok();
    EXPECT_EQ(MapBytes().toStdString(), "Key Q R 0 C#4\n");
    EXPECT_EQ(q->Data(), Piano("C#4"));
}

// The press outside the pop-up closes it and goes on to what it was aimed at.
TEST_F(KeyEdit, TheClickThatClosesThePopupPlaysThePianoKeyUnderIt) {
    OpenMap("Key Q R 0 C4\nKey W R 0 E4\n");
    OpenOn(Key("Q"));
    TMidiRecorder rec;
    TPolygon* a4 = Piano("A6"); // right of the pop-up, which lies over the piano's left part
    const QPoint at = a4->mapTo(Window.get(), QPoint(a4->width() / 2, a4->height() - 10));
    ASSERT_FALSE(Popup->geometry().contains(Window->mapToGlobal(at)));
    QTest::mousePress(Window->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(WaitFor([&] { return !Popup->isVisible() && rec.Shorts().contains(NoteOnMsg(0, 93, 127)); }))
        << "pop-up visible: " << Popup->isVisible() << ", messages: " << rec.Shorts().size();
    QTest::mouseRelease(Window->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(WaitFor([&] { return a4->IsUp(); }));
}

TEST_F(KeyEdit, ARightClickOnAnotherKeyOpensThePopupForThatKey) {
    OpenMap("Key Q R 0 C4\nKey W R 0 E4\n");
    OpenOn(Key("Q"));
    OpenOn(Key("W")); // one click: it closes the pop-up for Q and opens it for W
    EXPECT_EQ(Form->eCfg->text(), "Key W R 0 E4");
    EXPECT_EQ(Key("Q")->UpColor(), clWhite);
}

TEST_F(KeyEdit, KeysPlayWhileThePopupIsOpenExceptIntoItsTextField) {
    OpenMap("Key W R 0 E4\n");
    ASSERT_FALSE(HookIsSystemWide()) << "keys play from the program's own windows here";
    OpenOn(Key("W"));
    Click(Form->RadR); // the focus on one of its controls
    TMidiRecorder rec;
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_W);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_W);
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOnMsg(0, 64, 127)}) << "played; sustain holds it";
    EXPECT_TRUE(Popup->isVisible());

    rec.Clear();
    Form->eCfg->setFocus();
    Form->eCfg->clear();
    QTest::keyClicks(Form->eCfg, "w");
    EXPECT_TRUE(rec.Shorts().isEmpty());
    EXPECT_EQ(Form->eCfg->text(), "w");
}

// Keys the piano does not play reach the pop-up's controls: Tab moves on, the
// arrows choose among the hands, Space and Enter press the focused button.
TEST_F(KeyEdit, KeysThePianoDoesNotPlayReachThePopupsControls) {
    OpenMap("Key W R 0 E4\nKey Q L 0 C4\n");
    ASSERT_FALSE(HookIsSystemWide());
    struct Case {
        const char* name;
        std::function<QWidget*(TKeySet*)> focus;
        Qt::Key key;
        std::function<bool(TKeySet*)> reached;
    };
    const Case cases[] = {
        {"Tab", [](TKeySet* f) { return f->RadL; }, Qt::Key_Tab,
         [](TKeySet* f) { return QApplication::focusWidget() != f->RadL; }},
        {"arrow", [](TKeySet* f) { return f->RadL; }, Qt::Key_Right,
         [](TKeySet* f) { return f->RadR->isChecked(); }},
        {"Space on a check box", [](TKeySet* f) { return f->ChkRise; }, Qt::Key_Space,
         [](TKeySet* f) { return f->ChkRise->isChecked(); }},
        {"Enter on a button", [](TKeySet* f) { return f->bOk; }, Qt::Key_Return,
         [](TKeySet* f) { return f->Saving(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOn(Key("Q"));
        Form->RadL->setChecked(true);
        Form->ChkRise->setChecked(false);
        QWidget* w = c.focus(Form);
        w->setFocus();
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == w; }));
        TMidiRecorder rec;
        QTest::keyClick(w, c.key);
        EXPECT_TRUE(c.reached(Form));
        EXPECT_TRUE(rec.Shorts().isEmpty());
        ASSERT_TRUE(WaitFor([&] { return !Form->Saving(); }));
        // A key the piano plays still plays, whatever has the focus.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_W);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_W);
        EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOnMsg(0, 64, 127)});
        Form->FSrc->setkTone("C4"); // what the sharp box did to Q
    }
}

// While one key's save runs, the pop-up opened on another shows that key's line.
TEST_F(KeyEdit, ASaveThatEndsLaterLeavesTheOtherKeysLineShown) {
    OpenMap("Key Q R 0 C4\nKey W R 0 E4\n");
    OpenOn(Key("Q"));
    Click(Form->BtnTone(5));
    Click(Form->bOk); // its end is queued to this thread and waits for the events below
    OpenOn(Key("W"));
    ASSERT_TRUE(WaitFor([&] { return !Form->Saving(); }));
    EXPECT_EQ(Form->eCfg->text(), "Key W R 0 E4");
    EXPECT_EQ(Form->eCfgTag(), 1);
}
