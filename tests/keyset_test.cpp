// The key settings form in its pop-up, driven through the real widgets of the
// main window: a right click on a computer key, clicks on the form's boxes,
// buttons and lists, and what the key then carries.
#include "app/uMain.h"
#include "keymap/uKeySet.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"
#include "widgets/uPopup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QByteArray kKeyMap = "; keys for the dialog\n"
                           "Key Q L 3 C4\n"
                           "Key W R 0 E4\n"
                           "Key E L 0 X9\n"
                           "Key R \"\" 5 G4\n"
                           "Key T L 20 A4\n"
                           "Key F1 R 0 C#4\n"
                           "Key F2 R 0 D#4\n";

class KeySetUi : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        Open(kKeyMap);
        ASSERT_TRUE(Window);
        Popup = Window->PopupWin();
        ASSERT_TRUE(Popup);
        Form = dynamic_cast<TKeySet*>(Popup->Obj());
        ASSERT_TRUE(Form) << "the pop-up hosts the key settings form from the start";
    }
    // A right click on the key, as the user makes it.
    void OpenOn(TPolygon* key) {
        ASSERT_TRUE(key);
        QTest::mouseClick(key, Qt::RightButton, {}, QPoint(key->width() / 2, key->height() / 2));
        ASSERT_TRUE(Popup->isVisible());
    }
    // A click on the main window's background, through the window system.
    void ClickMainWindow() {
        QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, QPoint(480, 60));
        QApplication::processEvents();
    }
    static void Click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    // bOk, and the save it starts on a worker, to its end.
    void Ok() {
        Click(Form->bOk);
        ASSERT_TRUE(WaitFor([&] { return !Form->Saving(); }));
        EXPECT_TRUE(Form->bOk->isEnabled());
    }
    static bool Marked(const TPolygon* box) { return box->Tag() == 1 && box->UpColor() == clAqua; }

    TPopupWin* Popup = nullptr;
    TKeySet* Form = nullptr;
};

TEST_F(KeySetUi, OpensBelowTheKeyOnAKeyCaptionedThree) {
    TPolygon* w = Key("W");
    ASSERT_EQ(w->Caption(), "3") << "the key of C captions E4 with its digit";
    ASSERT_EQ(w->kDot(), 0);
    OpenOn(w);
    EXPECT_EQ(Popup->size(), QSize(494, 320));
    EXPECT_EQ(Popup->pos(), w->mapToGlobal(QPoint(0, w->height())));
    EXPECT_EQ(w->BrushColor(), clAqua) << "the edited key shows aqua while the pop-up is open";
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(Marked(Form->BtnTone(i)), i == 3) << "tone box " << i;
        EXPECT_EQ(Form->BtnTone(i)->kTone(), QString("CDEFGAB"[i - 1]) + '4');
    }
    for (int v = -4; v <= 4; ++v) {
        EXPECT_EQ(Marked(Form->BtnDot(v)), v == 0) << "dot box " << v;
        EXPECT_EQ(Form->BtnDot(v)->Caption(), "3");
        EXPECT_EQ(Form->BtnDot(v)->kDot(), v);
    }
    EXPECT_TRUE(Form->RadR->isChecked());
    EXPECT_EQ(Form->CChenel->currentIndex(), 0);
    EXPECT_FALSE(Form->ChkRise->isChecked());
    EXPECT_FALSE(Form->ChkDrop->isChecked());
    EXPECT_EQ(Form->eCfg->text(), "Key W R 0 E4");
    EXPECT_EQ(Form->eCfgTag(), 2);
    // Clicking box 3 again set the same note, caption and link.
    EXPECT_EQ(w->kTone(), "E4");
    EXPECT_EQ(w->Caption(), "3");
    EXPECT_EQ(w->Data(), Piano("E4"));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

// One choice in the form, made with the mouse or the keyboard, and what the
// key Q (left hand, channel 3, C4) carries afterwards.
enum class TChoice { Tone5, DotUp2, RightHand, Channel9, Sharp, Flat };
struct ChoiceCase {
    const char* name;
    int gamut;     // the key menu's transposition when the pop-up opens
    bool autoSave; // ChkAutoSave
    TChoice choice;
    const char *caption, *tone, *linked; // the key after the choice
    int dot;
    TKeyDown hand;
    int chenel;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class KeySetChoice : public KeySetUi, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(KeySetChoice, ChangesTheKeyOnlyAsChkAutoSaveSays) {
    const ChoiceCase c = GetParam();
    for (QAction* a : Window->MenuGamut->actions())
        if (a->data().toInt() == c.gamut) Window->GamutClick(a);
    TPolygon* q = Key("Q");
    const QString captionBefore = q->Caption();
    OpenOn(q);
    if (!c.autoSave) Click(Form->ChkAutoSave);
    ASSERT_EQ(Form->ChkAutoSave->isChecked(), c.autoSave);
    switch (c.choice) {
    case TChoice::Tone5:
        Click(Form->BtnTone(5));
        EXPECT_TRUE(Marked(Form->BtnTone(5)));
        EXPECT_FALSE(Marked(Form->BtnTone(1)));
        EXPECT_EQ(Form->BtnDot(-4)->Caption(), "5") << "the dot boxes preview the digit";
        break;
    case TChoice::DotUp2:
        Click(Form->BtnDot(2));
        EXPECT_TRUE(Marked(Form->BtnDot(2)));
        EXPECT_FALSE(Marked(Form->BtnDot(0)));
        break;
    case TChoice::RightHand:
        Click(Form->RadR);
        break;
    case TChoice::Channel9:
        QTest::keyClicks(Form->CChenel, "9");
        EXPECT_EQ(Form->CChenel->currentIndex(), 9);
        break;
    case TChoice::Sharp:
        Click(Form->ChkRise);
        break;
    case TChoice::Flat:
        Click(Form->ChkDrop);
        break;
    }
    EXPECT_EQ(q->Caption(), c.caption ? QString::fromUtf8(c.caption) : captionBefore);
    EXPECT_EQ(q->kTone(), c.tone);
    EXPECT_EQ(q->Data(), Piano(c.linked));
    EXPECT_EQ(q->kDot(), c.dot);
    EXPECT_EQ(q->kDown(), c.hand);
    EXPECT_EQ(q->Chenel(), c.chenel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySetChoice,
    ::testing::Values(
        // Q is C4; in D (+2) it plays D4, and tone 5 (G4) links it to A4.
        ChoiceCase{"Tone5InD", 2, true, TChoice::Tone5, "5", "G4", "A4", 0, kdLeft, 3},
        ChoiceCase{"Tone5InC", 0, true, TChoice::Tone5, "5", "G4", "G4", 0, kdLeft, 3},
        ChoiceCase{"Dot", 0, true, TChoice::DotUp2, "1", "C4", "C4", 2, kdLeft, 3},
        ChoiceCase{"Hand", 0, true, TChoice::RightHand, "1", "C4", "C4", 0, kdRight, 3},
        ChoiceCase{"Channel", 0, true, TChoice::Channel9, "1", "C4", "C4", 0, kdLeft, 9},
        // The accidental changes how the note reads, not the piano key it plays.
        ChoiceCase{"Sharp", 0, true, TChoice::Sharp, "1", "C#4", "C4", 0, kdLeft, 3},
        ChoiceCase{"Flat", 0, true, TChoice::Flat, "1", "Cb4", "C4", 0, kdLeft, 3},
        // Without ChkAutoSave only the accidental boxes reach the key.
        ChoiceCase{"Tone5NoAutoSave", 2, false, TChoice::Tone5, nullptr, "C4", "D4", 0, kdLeft, 3},
        ChoiceCase{"DotNoAutoSave", 0, false, TChoice::DotUp2, "1", "C4", "C4", 0, kdLeft, 3},
        ChoiceCase{"HandNoAutoSave", 0, false, TChoice::RightHand, "1", "C4", "C4", 0, kdLeft, 3},
        ChoiceCase{"ChannelNoAutoSave", 0, false, TChoice::Channel9, "1", "C4", "C4", 0, kdLeft, 3},
        ChoiceCase{"SharpNoAutoSave", 0, false, TChoice::Sharp, "1", "C#4", "C4", 0, kdLeft, 3},
        ChoiceCase{"FlatNoAutoSave", 0, false, TChoice::Flat, "1", "Cb4", "C4", 0, kdLeft, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeySetUi, SharpAndFlatExcludeEachOther) {
    TPolygon* q = Key("Q");
    OpenOn(q);
    Click(Form->ChkRise);
    Click(Form->ChkDrop);
    EXPECT_FALSE(Form->ChkRise->isChecked());
    EXPECT_EQ(q->Trans(), -1);
    Click(Form->ChkDrop);
    EXPECT_EQ(q->Trans(), 0) << "neither box checked: no accidental";
}

TEST_F(KeySetUi, ASharpKeyKeepsItsSharpAfterAKeyWhoseSharpBoxWasChecked) {
    OpenOn(Key("F1"));
    EXPECT_TRUE(Form->ChkRise->isChecked());
    EXPECT_FALSE(Form->ChkDrop->isChecked());
    ClickMainWindow();
    TPolygon* f2 = Key("F2");
    OpenOn(f2);
    EXPECT_EQ(f2->kTone(), "D#4");
    EXPECT_EQ(f2->Trans(), 1);
    EXPECT_TRUE(Form->ChkRise->isChecked());
    EXPECT_EQ(f2->Data(), Piano("D#4"));
}

TEST_F(KeySetUi, AKeyWithoutAHandShowsThePreviousKeysHand) {
    OpenOn(Key("Q")); // left hand
    ClickMainWindow();
    TPolygon* r = Key("R");
    ASSERT_EQ(r->kDown(), kdNone);
    OpenOn(r);
    EXPECT_TRUE(Form->RadL->isChecked());
    EXPECT_EQ(r->kDown(), kdNone) << "showing the previous hand changes nothing";
    EXPECT_EQ(Form->CChenel->currentIndex(), 5);
    // Clicking the hand it shows gives the key that hand.
    Click(Form->RadL);
    EXPECT_EQ(r->kDown(), kdLeft);
}

TEST_F(KeySetUi, ClosingLeavesTheKeyWhiteAlsoWhenItWasGrey) {
    // A mapped key (white) and an unmapped one (grey), closed by a click on the
    // main window or by switching to another application.
    const struct {
        const char* label;
        bool bySwitching;
    } cases[] = {{"W", false}, {"Y", false}, {"Y", true}};
    for (const auto& c : cases) {
        TPolygon* key = Key(c.label);
        Window->GamutClick(Window->MenuGamut->actions().first()); // Y grey again
        const TColor before = key->UpColor();
        ASSERT_EQ(before, std::string(c.label) == "Y" ? 0xF6F6F6u : clWhite) << c.label;
        OpenOn(key);
        EXPECT_EQ(key->BrushColor(), clAqua) << c.label;
        if (c.bySwitching)
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        else
            ClickMainWindow();
        EXPECT_FALSE(Popup->isVisible()) << c.label;
        EXPECT_EQ(key->UpColor(), clWhite) << c.label << " was " << std::hex << before;
        EXPECT_EQ(key->BrushColor(), clWhite) << c.label;
    }
    EXPECT_EQ(Key("Y")->Data(), nullptr);
}

TEST_F(KeySetUi, AKeyMenuChoiceGivesTheKeyItsLineAgain) {
    TPolygon* q = Key("Q");
    OpenOn(q);
    Click(Form->BtnTone(6));
    Click(Form->RadR);
    QTest::keyClicks(Form->CChenel, "7");
    ASSERT_EQ(q->kTone(), "A4");
    ClickMainWindow();
    Window->GamutClick(Window->MenuGamut->actions().first());
    EXPECT_EQ(q->kTone(), "C4");
    EXPECT_EQ(q->Data(), Piano("C4"));
    EXPECT_EQ(q->kDown(), kdLeft);
    EXPECT_EQ(q->Chenel(), 3);
    EXPECT_EQ(q->Caption(), "1");
}

TEST_F(KeySetUi, TheFailureRules) {
    // Opened first on a key without a line: the line box is empty.
    OpenOn(Key("Y"));
    EXPECT_EQ(Form->eCfg->text().toStdString(), "");
    ClickMainWindow();

    // A channel above 15: no item selected.
    OpenOn(Key("T"));
    EXPECT_EQ(Form->CChenel->currentIndex(), -1);
    EXPECT_EQ(Form->eCfg->text(), "Key T L 20 A4");
    ClickMainWindow();

    // A tone no piano key carries: the tone boxes carry octave 9, the link stays.
    TPolygon* e = Key("E");
    OpenOn(e);
    EXPECT_EQ(Form->BtnTone(1)->kTone(), "C9");
    Click(Form->BtnTone(1));
    EXPECT_EQ(e->kTone(), "C9");
    EXPECT_EQ(e->Caption(), "1");
    EXPECT_EQ(e->Data(), nullptr);
    ClickMainWindow();

    // A key without a "Key" line (and so without a note): the line box keeps
    // the previous key's line, the tone boxes carry the middle octave.
    TPolygon* y = Key("Y");
    ASSERT_TRUE(y->kTone().isEmpty());
    OpenOn(y);
    EXPECT_EQ(Form->eCfg->text(), "Key E L 0 X9");
    EXPECT_EQ(Form->eCfgTag(), 3);
    EXPECT_EQ(Form->BtnTone(7)->kTone(), "B4");
    Click(Form->BtnTone(2));
    EXPECT_EQ(y->kTone(), "D4");
    EXPECT_EQ(y->Data(), Piano("D4"));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(KeySetUi, OkAndCancelLeaveThePopupOpenAndCancelWritesNothing) {
    OpenOn(Key("Q"));
    Click(Form->BtnTone(2));
    Click(Form->bCancel);
    EXPECT_TRUE(Popup->isVisible());
    QFile f(AppPath + "Brindlet.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kKeyMap);
    f.close();
    Ok();
    EXPECT_TRUE(Popup->isVisible());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(kKeyMap).replace("Key Q L 3 C4", "Key Q L 3 D4"));
    EXPECT_EQ(Form->eCfg->text(), "Key Q L 3 D4");
}

TEST_F(KeySetUi, ASavedEditSurvivesTheNextReadingAndARestart) {
    TPolygon* w = Key("W");
    OpenOn(w);
    Click(Form->BtnTone(5));
    Click(Form->ChkRise); // G#4
    Click(Form->RadL);
    QTest::keyClicks(Form->CChenel, "12");
    Ok();
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    ClickMainWindow();
    Window->GamutClick(Window->MenuGamut->actions().first());
    EXPECT_EQ(w->kTone(), "G#4");
    EXPECT_EQ(w->Data(), Piano("G#4"));
    EXPECT_EQ(w->kDown(), kdLeft);
    EXPECT_EQ(w->Chenel(), 12);

    // The next opening shows the saved line.
    OpenOn(w);
    EXPECT_EQ(Form->eCfg->text(), "Key W L 12 G#4");
    ClickMainWindow();

    Build();
    EXPECT_EQ(Key("W")->Data(), Piano("G#4"));
    EXPECT_EQ(Key("W")->Chenel(), 12);
}

TEST_F(KeySetUi, AFlatIsSavedAsTheSharpTheKeyMapReads) {
    TPolygon* w = Key("W"); // E4
    OpenOn(w);
    Click(Form->ChkDrop);
    ASSERT_EQ(w->kTone(), "Eb4");
    Ok();
    ClickMainWindow();
    Window->GamutClick(Window->MenuGamut->actions().first());
    EXPECT_EQ(w->kTone(), "D#4");
    EXPECT_EQ(w->Data(), Piano("D#4"));
}

TEST_F(KeySetUi, AKeyWithoutALineGetsOneAtTheEnd) {
    TPolygon* y = Key("Y");
    OpenOn(y);
    Click(Form->BtnTone(3));
    Click(Form->RadR);
    Ok();
    QFile f(AppPath + "Brindlet.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kKeyMap + "Key Y R 0 E4\n");
    EXPECT_EQ(Form->eCfg->text(), "Key Y R 0 E4");
    EXPECT_EQ(Form->eCfgTag(), 8);
}

TEST_F(KeySetUi, AFailedSaveIsToldAndChangesNothing) {
    // A folder where the key map was: reading it fails, nothing is written.
    QFile::remove(AppPath + "Brindlet.txt");
    ASSERT_TRUE(QDir().mkdir(AppPath + "Brindlet.txt"));
    OpenOn(Key("Q"));
    const QString before = Form->eCfg->text();
    Ok();
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].contains(AppPath + "Brindlet.txt")) << Reports[0].toStdString();
    EXPECT_TRUE(Reports[0].contains("Is a directory")) << Reports[0].toStdString();
    EXPECT_EQ(Form->eCfg->text(), before);
    EXPECT_FALSE(QFile::exists(ConfigFolder() + "/brindlet/Brindlet.txt"));
}

TEST_F(KeySetUi, DraggedByTheFormsBackground) {
    OpenOn(Key("Q"));
    const QPoint before = Popup->pos();
    const QPoint at(300, 230); // below the boxes, beside the buttons: bare form
    ASSERT_EQ(Form->childAt(at), nullptr);
    QWidget* pw = Popup;
    QTest::mousePress(pw->windowHandle(), Qt::LeftButton, {}, Form->mapTo(pw, at));
    QTest::mouseMove(pw->windowHandle(), Form->mapTo(pw, at) + QPoint(-20, 15));
    // The window has moved with the mouse: the mouse is over the same point of it again.
    QTest::mouseRelease(pw->windowHandle(), Qt::LeftButton, {}, Form->mapTo(pw, at));
    EXPECT_EQ(Popup->pos(), before + QPoint(-20, 15));
    EXPECT_TRUE(Popup->isVisible());
}

TEST(KeyCfgNote, AFlatIsWrittenAsItsSharp) {
    const struct {
        const char *tone, *note;
    } cases[] = {{"C4", "C4"},  {"C#4", "C#4"}, {"Db4", "C#4"}, {"Cb4", "B3"}, {"E#4", "F4"},
                 {"B#4", "C5"}, {"Ab0", "Ab0"}, {"B#8", "B#8"}, {"X9", "X9"},  {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(KeyCfgNoteOf(QString::fromLatin1(c.tone)), QString::fromLatin1(c.note)) << c.tone;
}

} // namespace
