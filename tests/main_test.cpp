// The main window driven as a user drives it: clicks on keys, menu choices,
// the real keyboard's calls, checked against what reached MIDI device 0.
#include "app/uHook.h"
#include "app/uMain.h"
#include "audio/uMidiOut.h"
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"
#include "widgets/uVolumeBar.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Packs a MIDI short message as one number: status byte lowest, then the key, then the velocity.
// NoteOn(3, 60, 90) is 0x93 + 0x3C00 + 0x5A0000 = 0x5A3C93. The channel must stay within 0 to 15,
// or it would spill into the message type in the upper half of the status byte.
constexpr DWORD NoteOn(int ch, int key, int vel) {
    return 0x90 + ch + key * 256 + vel * 65536;
}
// Same layout with status 0x80. A release carries velocity 127 throughout these tests, whatever
// the press had: NoteOff(3, 60, 127) is 0x7F3C83.
constexpr DWORD NoteOff(int ch, int key, int vel) {
    return 0x80 + ch + key * 256 + vel * 65536;
}

// A main window over a key map of our own, in a folder whose name has a space.
class MainWindow : public ::testing::Test, public TTestWindow {
protected:
    // The style counts from 0 like the MKeys menu items, so Open(5) starts in the empty style that
    // MKeys[5] chooses.
    void Open(int style = 0) { Start(style); }
    // Aims at the middle of the width, 5 pixels above the bottom edge. A key takes a press only
    // inside its outline, and its left edge already lies outside, so the point has to keep clear
    // of the borders.
    static void Click(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(w, b, {}, QPoint(w->width() / 2, w->height() - 5));
        QTest::mouseRelease(w, b, {}, QPoint(w->width() / 2, w->height() - 5));
    }
};

// A Key line gives the label, the hand, the channel and the note. Q plays C4 (60) on channel 3
// with the left velocity 90; W plays E4 (64) on channel 0 with the right velocity 70. Many tests
// below expect exactly these numbers, so a change here changes them too.
const QByteArray kKeyMap = "; test map\n"
                           "Key Q L 3 C4\n"
                           "Key W R 0 E4\n"
                           "Key E L 0 X9\n"
                           "Key R \"\" 0 G4\n"
                           "StressL 90\n"
                           "StressR 70\n";

} // namespace

TEST_F(MainWindow, OpensAtFixedSizeWithTheKeyAreaCentred) {
    WriteKeyMap(kKeyMap);
    Open();
    EXPECT_EQ(Window->centralWidget()->size(), QSize(974, 491));
    EXPECT_FALSE(Window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Keys are notes, not text: no input method while the window has the focus.
    EXPECT_FALSE(Window->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(Window->centralWidget()->testAttribute(Qt::WA_InputMethodEnabled));
    QWidget* page = Window->PageKeyWidget();
    QWidget* piano = Window->PianoPanel();
    EXPECT_EQ(page->geometry(), QRect(8, 72, 958, 280));
    // QRect::bottom() is top + height - 1, hence the + 1 before the gap of 8. The page ends at 72
    // + 280 - 1 = 351, so the piano starts at 360. Across, 8 + 958 + 8 fills the 974 pixels of the
    // client area.
    EXPECT_EQ(piano->geometry(), QRect(8, page->geometry().bottom() + 1 + 8, 958, 118));
    EXPECT_EQ(Window->PianoList().size(), 88);
    EXPECT_EQ(Window->KeyList().size(), 104);
    // The map names a note that does not exist (X9), so this also shows that such a line loads
    // without a message.
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(MainWindow, StartsWithTheFirstInstrumentAndSendsNoProgramChange) {
    WriteKeyMap(kKeyMap);
    // Created before the window, unlike in most tests here, so that anything sent during start-up
    // would be recorded.
    TMidiRecorder rec;
    Open();
    EXPECT_EQ(Window->MenuInstruments->title(), QStringLiteral("乐器【平台钢琴 】"));
    EXPECT_TRUE(Window->MenuDelay->isChecked());
    EXPECT_FALSE(Window->MenuPiano->isChecked());
    EXPECT_TRUE(Window->MKeys[0]->isChecked());
    EXPECT_TRUE(rec.Shorts().isEmpty());
    // Both velocity bars take their start values from the StressL and StressR lines of the map.
    EXPECT_EQ(Window->StressL()->Value(), 90);
    EXPECT_EQ(Window->StressR()->Value(), 70);
}

TEST_F(MainWindow, ClickingAPianoKeyPlaysItAndReleasingStopsItUnlessSustain) {
    WriteKeyMap(kKeyMap);
    Open();
    TMidiRecorder rec;
    Click(Piano("A4"));
    // MenuDelay is the sustain switch. While it is checked, a release sends no note off, so a
    // whole click leaves just the note on. Tests that expect a note off uncheck it first.
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOn(0, 69, 127)}) << "sustain is on at start";
    Window->MenuDelay->setChecked(false);
    rec.Clear();
    Click(Piano("C4"));
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOn(0, 60, 127), NoteOff(0, 60, 127)}));
    rec.Clear();
    Click(Piano("C#4"), Qt::RightButton);
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOn(0, 61, 127), NoteOff(0, 61, 127)}))
        << "the right button plays too";
    rec.Clear();
    Click(Piano("C#4"), Qt::MiddleButton);
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST_F(MainWindow, AMappedComputerKeyPlaysOnItsChannelWithItsHandsVelocity) {
    WriteKeyMap(kKeyMap);
    Open();
    Window->MenuDelay->setChecked(false);
    TPolygon* q = Key("Q");
    TPolygon* c4 = Piano("C4");
    ASSERT_TRUE(q);
    // Data() of a computer key points to the piano key it plays, or is null when it has none.
    ASSERT_EQ(q->Data(), c4);
    const TColor pianoDown = c4->DownColor();
    TMidiRecorder rec;
    QTest::mousePress(q, Qt::LeftButton, {}, QPoint(q->width() / 2, q->height() / 2));
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOn(3, 60, 90)});
    EXPECT_EQ(q->BrushColor(), 0x507FFFu);
    EXPECT_EQ(c4->BrushColor(), 0x507FFFu);
    // For the press, the piano key shows the computer key's colour and plays on its channel and
    // velocity. Colour, channel and the device's velocity must all be back as soon as the note is
    // sent, or a later click on C4 itself would sound on channel 3 at velocity 90.
    EXPECT_EQ(c4->DownColor(), pianoDown) << "the piano key gets its own colour back";
    EXPECT_EQ(c4->Chenel(), 0) << "and its own channel";
    EXPECT_EQ(Window->MidOut()->Stress(), 127);
    // Another note on channel 0 in between does not move the note off.
    Click(Piano("A4"));
    QTest::mouseRelease(q, Qt::LeftButton, {}, QPoint(q->width() / 2, q->height() / 2));
    // The piano key's channel is 0 again by now and the last note went out on channel 0, so the
    // note off has to use the channel the note was started on. On any other channel C4 would keep
    // sounding.
    EXPECT_EQ(rec.Shorts().last(), NoteOff(3, 60, 127));
    EXPECT_EQ(q->BrushColor(), q->UpColor());
    EXPECT_EQ(c4->BrushColor(), c4->UpColor());

    rec.Clear();
    TPolygon* w = Key("W");
    Click(w);
    // W has the right hand, so the press takes 70 from StressR, while the release still goes out
    // with 127.
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOn(0, 64, 70), NoteOff(0, 64, 127)}));
}

TEST_F(MainWindow, APianoKeyGetsItsOwnChannelAndColourBackAlsoWhenTheNoteRaises) {
    WriteKeyMap(kKeyMap);
    Open();
    TPolygon* q = Key("Q");
    TPolygon* c4 = Piano("C4");
    const TColor pianoDown = c4->DownColor();
    Window->MidOut()->Close(); // every note now raises
    QTest::mousePress(q, Qt::LeftButton, {}, QPoint(q->width() / 2, q->height() / 2));
    EXPECT_EQ(Reports, QStringList{QStringLiteral("请 Open 后使用")});
    // The error leaves in the middle of the press, after colour and channel were changed. Both
    // must be restored on that path as well, or C4 would keep Q's settings from then on.
    EXPECT_EQ(c4->DownColor(), pianoDown);
    EXPECT_EQ(c4->Chenel(), 0);
    QTest::mouseRelease(q, Qt::LeftButton, {}, QPoint(q->width() / 2, q->height() / 2));
    EXPECT_EQ(c4->Chenel(), 0);
}

TEST_F(MainWindow, KeysWithoutLinkOrHandPlayNothingButShowTheirDownColour) {
    WriteKeyMap(kKeyMap);
    Open();
    TMidiRecorder rec;
    // E is linked to no piano key and T has no line in the map at all. They must still react
    // visibly to a press.
    for (const char* label : {"E", "R", "T"}) {
        TPolygon* k = Key(label);
        ASSERT_TRUE(k) << label;
        QTest::mousePress(k, Qt::LeftButton, {}, QPoint(k->width() / 2, k->height() / 2));
        EXPECT_EQ(k->BrushColor(), k->DownColor()) << label;
        QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(k->width() / 2, k->height() / 2));
    }
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST_F(MainWindow, RightPressOnAComputerKeyTurnsItAquaAndPlaysNothing) {
    WriteKeyMap(kKeyMap);
    Open();
    TMidiRecorder rec;
    TPolygon* q = Key("Q");
    QTest::mousePress(q, Qt::RightButton, {}, QPoint(5, 5));
    // TColor holds blue in the high byte and red in the low one, so 0xFFFF00 is full blue and
    // green without red: aqua.
    EXPECT_EQ(q->BrushColor(), 0xFFFF00u);
    QTest::mouseRelease(q, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST_F(MainWindow, TheRealKeyboardPressesOnceAndReleasesAlways) {
    WriteKeyMap(kKeyMap);
    Open();
    Window->MenuDelay->setChecked(false);
    TMidiRecorder rec;
    Window->SendKeyDown('Q');
    Window->SendKeyDown('Q'); // auto-repeat
    Window->SendKeyDown('Q');
    Window->SendKeyUp('Q');
    Window->SendKeyUp('Q'); // a release is passed on even for a key that is up
    // Three downs give one note on, because a key that is already down is skipped. Releases are
    // not filtered this way, so two ups give two note offs.
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOn(3, 60, 90), NoteOff(3, 60, 127), NoteOff(3, 60, 127)}));
    rec.Clear();
    Window->SendKeyDown(0xE8); // a code no key carries
    Window->SendKeyUp(0xE8);
    // Checks Entries rather than Shorts: an unknown code must cause no event of any kind, resets
    // and volume changes included.
    EXPECT_TRUE(rec.Entries.isEmpty());
}

TEST_F(MainWindow, EscapeResetsTheDeviceAndPlaysNothing) {
    // Links Esc to C4 on purpose. Without this line the silence checked below could come from a
    // missing link instead of the special handling of key code 27.
    WriteKeyMap(kKeyMap + "Key Esc L 0 C4\n");
    Open();
    TMidiRecorder rec;
    Window->SendKeyDown(27);
    Window->SendKeyUp(27);
    EXPECT_EQ(rec.Values(TMidiEventKind::Reset).size(), 1);
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST_F(MainWindow, TheVolumeBarsSetTheDeviceVolume) {
    WriteKeyMap(kKeyMap);
    Open();
    EXPECT_EQ(Window->VolumeL()->Value(), 0xFFFF);
    EXPECT_EQ(Window->VolumeR()->Value(), 0xFFFF);
    TMidiRecorder rec;
    Window->VolumeL()->setValue(0x1234);
    Window->VolumeR()->setValue(0x5678);
    Window->StressL()->setValue(10); // a velocity bar touches no device
    // The device takes both sides in one number, right in the high word and left in the low one.
    // Setting the left bar sends 0xFFFF1234, as the right is still full; setting the right bar
    // then sends 0x56781234.
    EXPECT_EQ(rec.Values(TMidiEventKind::Volume), (QList<DWORD>{0xFFFF1234u, 0x56781234u}));
    EXPECT_EQ(Window->MidOut()->VolL(), 0x1234);
    EXPECT_EQ(Window->MidOut()->VolR(), 0x5678);
}

TEST_F(MainWindow, ChoosingAnInstrumentSendsOneProgramChangeOnTheLastChannel) {
    WriteKeyMap(kKeyMap);
    Open();
    Window->MenuDelay->setChecked(false);
    QAction* violin = nullptr;
    // The instruments sit one level down, in a submenu for each family. An item's data is its
    // program number, 40 for the violin.
    for (QAction* family : Window->MenuInstruments->actions())
        for (QAction* item : family->menu()->actions())
            if (item->text().endsWith(QStringLiteral("小提琴")) && item->data().toInt() == 40) violin = item;
    ASSERT_TRUE(violin);
    // The program change goes to the channel of the last note played, so this click decides the
    // channel expected below.
    Click(Key("Q")); // last note on channel 3
    TMidiRecorder rec;
    violin->trigger();
    // The low byte 0xC3 is a program change (0xC0) on channel 3; the next byte, 0x28, is program
    // 40.
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{0x28C3u});
    EXPECT_TRUE(violin->isChecked());
    EXPECT_EQ(Window->MenuInstruments->title(), QStringLiteral("乐器【小提琴】"));
    violin->trigger();
    EXPECT_EQ(rec.Shorts().size(), 1) << "the same instrument again sends nothing";
}

TEST_F(MainWindow, TheKeyOfDRaisesEveryMappedKeyAndKeepsTheNumberedCaptions) {
    WriteKeyMap(kKeyMap);
    Open();
    TPolygon* q = Key("Q");
    EXPECT_EQ(q->Caption(), QStringLiteral("1"));
    const std::int8_t dots = q->kDot();
    // The position in this menu is the number of semitones to raise by: item 2 is D, so Q moves
    // from C4 (60) to D4 (62).
    QAction* d = Window->MenuGamut->actions()[2];
    EXPECT_EQ(d->text(), QStringLiteral(" &D"));
    d->trigger();
    EXPECT_EQ(Window->Gamut(), 2);
    EXPECT_EQ(q->Data(), Piano("D4"));
    // The numbers name degrees of the chosen key, not fixed notes, so caption and dots stay while
    // the linked piano key changes.
    EXPECT_EQ(q->Caption(), QStringLiteral("1"));
    EXPECT_EQ(q->kDot(), dots);
    TMidiRecorder rec;
    Click(q);
    EXPECT_EQ(rec.Shorts().first(), NoteOn(3, 62, 90));
}

TEST_F(MainWindow, SwitchingStylesRebuildsResetsTheKeyAndKeepsPlaying) {
    WriteKeyMap(kKeyMap);
    Open();
    // Raises the key first, so that the return to 0 after the style change can be seen.
    Window->MenuGamut->actions()[2]->trigger();
    Window->MKeys[5]->trigger();
    EXPECT_TRUE(Window->KeyList().isEmpty());
    // The lock lamps belong to the keyboard that was just removed, so their pointers must not
    // outlive it.
    EXPECT_EQ(NumLockLamp, nullptr);
    EXPECT_EQ(Window->Gamut(), 0);
    TMidiRecorder rec;
    Window->SendKeyDown('Q');
    Window->SendKeyUp('Q');
    EXPECT_TRUE(rec.Entries.isEmpty());
    Window->MKeys[1]->trigger();
    EXPECT_EQ(Window->KeyList().size(), 73);
    // The compact style is centred on the sheet, whose size is known before the window shows.
    int left = 10000, right = 0;
    for (TPolygon* k : Window->KeyList()) {
        left = std::min(left, k->x());
        right = std::max(right, k->x() + k->width());
    }
    EXPECT_GT(left, 100);
    EXPECT_LE(right, Window->SheetKeyWidget()->width());
    Window->SendKeyDown('Q');
    // C4 (60), not D4 (62): the rebuilt keys are linked for the reset key of C.
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOn(3, 60, 90)});
    Window->SendKeyUp('Q');
    // Choosing the checked style again does nothing.
    QList<TPolygon*> before = Window->KeyList();
    Window->MKeys[1]->trigger();
    // The lists hold pointers, so they are compared by identity: the keys on the sheet are still
    // the same objects.
    EXPECT_EQ(Window->KeyList(), before);
    EXPECT_TRUE(Window->MKeys[1]->isChecked());
}

TEST_F(MainWindow, AKeyHeldThroughAStyleOrKeyChangeIsReleased) {
    struct Case {
        const char* Name;
        // Looks the menu item up in the window it is given, because each case opens a window of
        // its own and the actions do not exist before that.
        std::function<QAction*(TMain&)> Item;
        QList<DWORD> Sent; // Q pressed, the item chosen, Q released
    };
    const Case cases[] = {
        // No key left to take the release.
        {"style 6", [](TMain& w) { return w.MKeys[5]; }, {NoteOn(3, 60, 90), NoteOff(3, 60, 127)}},
        // Q is linked to D4 now; its release is passed on there, and C4 is long let go.
        {"key of D",
         [](TMain& w) { return w.MenuGamut->actions()[2]; },
         {NoteOn(3, 60, 90), NoteOff(3, 60, 127), NoteOff(3, 62, 127)}},
    };
    WriteKeyMap(kKeyMap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        Window->MenuDelay->setChecked(false);
        TMidiRecorder rec;
        Window->SendKeyDown('Q');
        c.Item(*Window)->trigger();
        Window->SendKeyUp('Q');
        // The change itself must send the note off for C4, since afterwards no key leads to it:
        // style 6 has no keys, and in D the release of Q goes to D4 (62). Otherwise C4 would sound
        // on.
        EXPECT_EQ(rec.Shorts(), c.Sent);
        for (TPolygon* k : Window->PianoList())
            EXPECT_TRUE(k->IsUp()) << k->kTone().toStdString();
        // Destroys the window so that the next case starts with style, key and sustain as they are
        // at start-up.
        Window.reset();
    }
}

TEST_F(MainWindow, NoteNamesShowAndHideOnThePianoKeys) {
    WriteKeyMap(kKeyMap);
    Open();
    Window->MenuPiano->trigger();
    // The list runs upwards in semitones from the lowest key, so index 0 is A0 and index 1 is A#0.
    EXPECT_EQ(Window->PianoList()[0]->Caption(), QStringLiteral("A0"));
    EXPECT_EQ(Window->PianoList()[1]->Caption(), QStringLiteral("A#0"));
    Window->MenuPiano->trigger();
    for (TPolygon* k : Window->PianoList())
        EXPECT_TRUE(k->Caption().isEmpty());
}

// QDesktopServices calls its handler by slot name, so this class needs Q_OBJECT and a slot called
// exactly as the string passed to setUrlHandler. Q_OBJECT in a .cpp file is also why the .moc file
// is included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};

TEST_F(MainWindow, OpeningTheKeyMapHandsItsPathToTheDesktopEvenWithSpaces) {
    WriteKeyMap(kKeyMap);
    Open();
    UrlCatcher catcher;
    // Takes over file URLs for the length of the test, so the menu item reaches the catcher
    // instead of starting a program on the desktop.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Window->MenuCfg->trigger();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(catcher.Urls[0].toLocalFile(), AppPath + "Brindlet.txt");
    // The folder name contains a space. A path cut off or wrongly escaped there would not come
    // back whole from toLocalFile().
    EXPECT_TRUE(catcher.Urls[0].toLocalFile().contains("program folder/"));
}

TEST_F(MainWindow, AMissingKeyMapIsReportedAndTheWindowStillWorks) {
    Open();
    ASSERT_FALSE(Reports.isEmpty());
    EXPECT_TRUE(Reports[0].startsWith("Cannot open file \"" + AppPath + "Brindlet.txt\"."))
        << Reports[0].toStdString();
    for (TPolygon* k : Window->KeyList())
        EXPECT_EQ(k->UpColor(), 0xF6F6F6u);
    TMidiRecorder rec;
    Click(Piano("A4"));
    EXPECT_EQ(rec.Shorts().size(), 1);
}

TEST_F(MainWindow, ASoundFontProblemIsReportedOnceAtStartAndTheWindowStillPlays) {
    WriteKeyMap(kKeyMap);
    TSynthSettings s = Engine.Settings();
    s.SoundFont = ProgramFolder() + "missing.sf2";
    // Must happen before Open(), because the missing file is to be noticed while the window
    // starts.
    Engine.SetSettings(s);
    Open();
    ASSERT_EQ(Reports.size(), 1) << Reports.join("\n").toStdString();
    EXPECT_TRUE(Reports[0].contains(s.SoundFont)) << Reports[0].toStdString();
    TMidiRecorder rec;
    Window->SendKeyDown('Q');
    Window->SendKeyUp('Q');
    // Sustain is on at start, so press and release together send one message, the note on.
    EXPECT_EQ(rec.Shorts().size(), 1);
    EXPECT_EQ(Reports.size(), 1) << "playing raises nothing";
}

TEST_F(MainWindow, CentredStylesAreCentredOnTheSheetFromTheFirstBuild) {
    WriteKeyMap(kKeyMap);
    Build(1); // built before any show
    int left = 10000;
    for (TPolygon* k : Window->KeyList())
        left = std::min(left, k->x());
    // A sheet whose width was not yet known would put the keys too far to the left, so a wide left
    // margin shows that the centring used the real size.
    EXPECT_GT(left, 100);
}

TEST_F(MainWindow, WithoutASystemWideHookTheWindowsOwnKeysPlayAndFocusLossReleasesThem) {
    WriteKeyMap(kKeyMap);
    Open();
    // The rest of the test holds only without a system-wide hook, when the window's own key events
    // do the playing.
    ASSERT_FALSE(HookIsSystemWide());
    EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("焦点"))) << "the caption says so";
    Window->MenuDelay->setChecked(false);
    Window->activateWindow();
    TMidiRecorder rec;
    QTest::keyPress(Window.get(), Qt::Key_Q);
    QTest::keyPress(Window.get(), Qt::Key_Q, {}, -1); // auto-repeat
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOn(3, 60, 90)});
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !Window->isActiveWindow(); }));
    // No key release was ever sent to the window. It would go to whichever window has the focus,
    // so losing the focus has to let go of held keys itself, or the note would hang.
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOn(3, 60, 90), NoteOff(3, 60, 127)}));
    EXPECT_TRUE(Key("Q")->IsUp());
}

// Counts the paint events each widget gets.
class PaintSpy : public QObject {
public:
    QHash<QObject*, int> Paints;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Paints[o];
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

TEST_F(MainWindow, APressedKeyRepaintsOnlyItself) {
    WriteKeyMap(kKeyMap);
    Open();
    PaintSpy spy;
    for (TPolygon* k : Window->KeyList())
        k->installEventFilter(&spy);
    for (TPolygon* k : Window->PianoList())
        k->installEventFilter(&spy);
    // Delivers the paints still due from opening the window before the counting starts.
    QCoreApplication::processEvents();
    TPolygon* e = Key("E"); // mapped to no piano key: only its own colour changes
    TPolygon* w = Key("W"); // plays E4: it and its piano key change colour
    for (TPolygon* pressed : {e, w}) {
        QCoreApplication::processEvents(); // the last release's repaint
        spy.Paints.clear();
        QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        QList<TPolygon*> changed{pressed};
        // W gives two changed keys, itself and E4; E has no piano key and gives just itself.
        if (pressed->Data()) changed.append(static_cast<TPolygon*>(pressed->Data()));
        for (TPolygon* k : changed)
            EXPECT_TRUE(spy.Paints.contains(k)) << k->kChar().toStdString();
        // Others are painted only where they lie over a changed key (black keys
        // over a white one), never the rest of the keyboard.
        for (QObject* o : spy.Paints.keys()) {
            // The cast holds because the spy is installed on keys alone, so each object it counts
            // is a TPolygon.
            auto* k = static_cast<TPolygon*>(o);
            // geometry() is relative to the parent, so rectangles can be compared only between
            // keys of one parent. A computer key and a piano key may have crossing numbers without
            // touching on screen.
            const bool overlaps = std::any_of(changed.begin(), changed.end(), [k](TPolygon* c) {
                return c == k ||
                       (c->parentWidget() == k->parentWidget() && c->geometry().intersects(k->geometry()));
            });
            EXPECT_TRUE(overlaps) << "painted for nothing: " << k->kChar().toStdString() << " "
                                  << k->kTone().toStdString();
        }
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(5, 5));
    }
}

// Sees the presses that reach a container, where the window move starts.
class PressSpy : public QObject {
public:
    int Presses = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) ++Presses;
        return false;
    }
};

TEST_F(MainWindow, OnlyTheBackgroundMovesTheWindowNotKeysOrBars) {
    WriteKeyMap(kKeyMap);
    Open();
    int moves = 0;
    // Replaces the real window move with a counter, which counts only calls made for the main
    // window itself.
    Window->StartMove = [&](QWidget* w) { moves += w == Window.get(); };
    PressSpy sheet, panel, client;
    Window->SheetKeyWidget()->installEventFilter(&sheet);
    Window->PianoPanel()->installEventFilter(&panel);
    Window->centralWidget()->installEventFilter(&client);
    // The middle button matters here too: it plays nothing, yet the key must still keep the press
    // from reaching the background.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(Key("Q"), b, {}, QPoint(5, 5));
        QTest::mouseClick(Piano("C4"), b, {}, QPoint(5, 100));
        QTest::mouseClick(Window->VolumeL(), b, {}, QPoint(9, 30));
    }
    EXPECT_EQ(sheet.Presses + panel.Presses + client.Presses, 0) << "a key or bar took every press";
    EXPECT_EQ(moves, 0);
    QTest::mouseClick(Window->SheetKeyWidget(), Qt::LeftButton, {}, QPoint(900, 270));
    QTest::mouseClick(Window->centralWidget(), Qt::RightButton, {}, QPoint(480, 40));
    EXPECT_EQ(sheet.Presses, 1);
    // Just the click on the client area itself counts here. The click on the sheet must stop at
    // the sheet; passed on, it would make this 2.
    EXPECT_EQ(client.Presses, 1);
    EXPECT_EQ(moves, 2) << "each press on the background starts a move of the window";
}

TEST_F(MainWindow, APressOnTheLeftEdgeOfAMappedKeyIsOutsideItAndPlaysNothing) {
    WriteKeyMap(kKeyMap);
    Open();
    TPolygon* q = Key("Q");
    const TColor shown = q->BrushColor();
    TMidiRecorder rec;
    // x = 0 is inside the widget's rectangle but outside the key's outline, so the key has to
    // compare the point with its shape and not with its bounds.
    QTest::mousePress(q, Qt::LeftButton, {}, QPoint(0, q->height() / 2));
    EXPECT_TRUE(rec.Shorts().isEmpty());
    EXPECT_EQ(q->BrushColor(), shown) << "the key keeps its fill";
    QTest::mouseRelease(q, Qt::LeftButton, {}, QPoint(0, q->height() / 2));
}

TEST_F(MainWindow, TheVolumeBarsStartAtTheDevicesOwnVolume) {
    WriteKeyMap(kKeyMap);
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Low word left (0x1234), high word right (0x2345). The setting stays with the device after
    // the handle is closed, so the window finds it when it opens the device.
    ASSERT_EQ(midiOutSetVolume(h, 0x23451234), MMSYSERR_NOERROR);
    midiOutClose(h);
    Open();
    // For the same reason the volume must go back to full at the end, or a later test that expects
    // 0xFFFF at start would fail.
    const auto full = qScopeGuard([this] {
        Window->MidOut()->setVolL(0xFFFF);
        Window->MidOut()->setVolR(0xFFFF);
    });
    EXPECT_EQ(Window->VolumeL()->Value(), 0x1234);
    EXPECT_EQ(Window->VolumeR()->Value(), 0x2345);
}

TEST_F(MainWindow, ClosingTheWindowWhileAStartUpMessageIsOpenEndsTheProgram) {
    ShowBoxes = true; // no key map: one tells so at start
    Open();
    ASSERT_TRUE(WaitFor([] {
        const QWidgetList all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(),
                           [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); });
    })) << "no message box";
    // The program's own loop: closing the window must end it.
    QTimer::singleShot(0, Window.get(), [this] { Window->close(); });
    // Ends the loop after 3 seconds if closing the window did not. Exit code 7 tells that case
    // apart from the 0 of a normal end.
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the box alone kept the program running";
}

TEST_F(MainWindow, OpensInTheMiddleOfTheScreenThePointerIsOn) {
    WriteKeyMap(kKeyMap);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Puts the pointer on the primary screen, so that this is the screen the window has to choose.
    QCursor::setPos(screen->geometry().center());
    Open();
    // Centred where it fits; where the area is narrower (the test screen's 800
    // pixels), its left edge at the area's, so nothing is cut off on that side.
    const QRect area = screen->availableGeometry();
    const QRect frame = Window->frameGeometry();
    // QRect::center() rounds to whole pixels, so a centred window may be off by one; the checks
    // below allow for that.
    const QPoint offset = frame.center() - area.center();
    if (frame.width() <= area.width())
        EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
    else
        EXPECT_EQ(frame.left(), area.left());
    if (frame.height() <= area.height())
        EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
    else
        EXPECT_EQ(frame.top(), area.top());
}

TEST_F(MainWindow, ClosesCleanlyOnTheEmptyStyle) {
    WriteKeyMap(kKeyMap);
    Open(5);
    EXPECT_TRUE(Window->KeyList().isEmpty());
    Window.reset();
    // Destroying the window must also clear the global pointer to it, even when the style has no
    // keys to take down.
    EXPECT_EQ(Main, nullptr);
}

#include "main_test.moc"
