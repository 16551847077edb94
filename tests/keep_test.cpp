// What was just played, kept without a take: the keep-buffer's window, its
// bounds, and the "录音" menu's items that save it and forget it.

#include "app/uHook.h"
#include "app/uKeepControl.h"
#include "app/uTakeControl.h"
#include "record/uKeepBuffer.h"
#include "record/uTakeRecorder.h"
#include "support/uMainFixture.h"
#include "support/uSmfRead.h"
#include "support/uWaitFor.h"

#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// Tests the buffer that remembers recent playing, first alone and then through the main window.
// The KeepBuffer tests push packed MIDI messages while moving a hand-set clock, then compare the
// phrase or the whole content it gives back. The KeepWindow tests press keys on the real window,
// ask the recording menu what it offers, and read back the saved MIDI file. Times are in
// nanoseconds throughout, with this constant as one second.
constexpr std::int64_t kS = 1'000'000'000;

// Shared by the buffer tests, so each sets it before making its buffer. It has to be moved before
// a Push, which takes no time of its own.
std::int64_t Now = 0;
std::int64_t TestClock() noexcept {
    return Now;
}

// Packs status, note and velocity from the low byte up: On(60) is 0x643C90, channel 0, note 0x3C,
// velocity 100.
constexpr std::uint32_t On(int note) {
    return 0x640090u | std::uint32_t(note) << 8;
}
// The velocity byte is 0, so Off(60) is 0x3C80 and prints as "3c80", without leading zeros.
constexpr std::uint32_t Off(int note) {
    return 0x80u | std::uint32_t(note) << 8;
}

// "ms:message" for each event played of a kept take (not its starting state).
std::string Played(const TKeepBuffer::TKept& k) {
    // Times are cut to whole milliseconds: On(62) at 500,000,000 ns becomes "500:643e90".
    std::string out;
    for (const TTakeEvent& e : k.Events)
        if (TakePlayed(e.Msg))
            out += (out.empty() ? "" : " ") + std::to_string(e.Ns / 1'000'000) + ":" +
                   QString::number(e.Msg, 16).toStdString();
    return out;
}

// Looks for the message among the starting state, which is marked with kTakeState and stands at
// time 0; the same message played later does not count.
bool HasState(const TKeepBuffer::TKept& k, std::uint32_t msg) {
    for (const TTakeEvent& e : k.Events)
        if (e.Ns == 0 && e.Msg == (kTakeState | msg)) return true;
    return false;
}

struct TAt {
    std::int64_t Ms;
    std::uint32_t Msg;
};

} // namespace

TEST(KeepBuffer, APhraseBeginsAtTheFirstNoteAfterMoreThanTenSecondsWithNoKeyDown) {
    struct TCase {
        const char* Name;
        std::vector<TAt> Played;
        std::string Phrase;
    };
    // In the first case the last key goes up at 500 and the next goes down at 12500, a gap of
    // 12000 ms, so the phrase starts there and 13100 becomes 600. The release under 延音 leaves
    // 11000 - 400 = 10600 ms and the reset 10200 - 100 = 10100 ms, both just over the limit.
    const TCase cases[] = {
        {"12 s of silence: the second phrase alone",
         {{0, On(60)},
          {500, Off(60)},
          {12'500, On(62)},
          {13'000, Off(62)},
          {13'100, On(64)},
          {13'400, Off(64)}},
         "0:643e90 500:3e80 600:644090 900:4080"},
        {"8 s of silence: one phrase",
         {{0, On(60)}, {500, Off(60)}, {8'500, On(62)}, {9'000, Off(62)}},
         "0:643c90 500:3c80 8500:643e90 9000:3e80"},
        {"a key held for 12 s is no silence",
         {{0, On(60)}, {12'000, On(62)}, {12'100, Off(60)}, {12'200, Off(62)}},
         "0:643c90 12000:643e90 12100:3c80 12200:3e80"},
        {"a key let go under 延音 ends the sound of that key",
         {{0, On(60)}, {400, kTakeRelease | Off(60)}, {11'000, On(62)}},
         "0:643e90"},
        {"a reset lets every key go", {{0, On(60)}, {100, kTakeReset}, {10'200, On(62)}}, "0:643e90"},
        {"no note: nothing to save", {{0, 0x05C0}, {100, 0x5007B0}}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting far from zero shows that the times in a phrase count from its first note, not
        // from the clock's origin.
        Now = 1000 * kS;
        TKeepBuffer keep(TestClock);
        for (const TAt& a : c.Played) {
            Now = 1000 * kS + a.Ms * 1'000'000;
            keep.Push(a.Msg);
        }
        // The silence before saving must neither end the phrase nor lengthen it.
        Now += 5 * kS; // saved a while later
        EXPECT_EQ(Played(keep.Phrase()), c.Phrase);
        EXPECT_EQ(keep.HasNotes(), !c.Phrase.empty());
    }
}

TEST(KeepBuffer, APhraseBeginsAsTheOutputWasThen) {
    Now = 0;
    TKeepBuffer keep(TestClock);
    keep.Push(0x28C0);   // a violin
    keep.Push(0x5007B0); // volume 80
    keep.Push(kTakeSustainMode | 1);
    keep.Push(On(60));
    keep.Push(Off(60));
    // The gap of 20 s makes On(62) the start of a new phrase. The program change comes at the same
    // instant but ahead of the note, so it belongs to the starting state and replaces the violin.
    Now = 20 * kS;
    keep.Push(0x30C0); // strings, before the phrase
    keep.Push(On(62));
    const TKeepBuffer::TKept k = keep.Phrase();
    EXPECT_EQ(Played(k), "0:643e90");
    EXPECT_TRUE(HasState(k, 0x30C0)) << "the program in force at the phrase";
    EXPECT_TRUE(HasState(k, 0x5007B0));
    EXPECT_FALSE(HasState(k, 0x28C0));
    bool sustain = false;
    // This message is compared just as it was pushed, without kTakeState and at whatever time, so
    // HasState cannot be used for it.
    for (const TTakeEvent& e : k.Events)
        if (e.Msg == (kTakeSustainMode | 1)) sustain = true;
    EXPECT_TRUE(sustain) << "延音 as it was";
}

TEST(KeepBuffer, TenMinutesAreKeptTheOldestDroppedAndTheRingNeverGrows) {
    Now = 0;
    TKeepBuffer keep(TestClock);
    keep.Push(0x18C0); // a program in the first second, long gone from the ring
    // Eleven minutes of a note a second.
    for (int s = 0; s < 660; ++s) {
        Now = s * kS;
        keep.Push(On(60 + s % 12));
        Now += kS / 2;
        keep.Push(Off(60 + s % 12));
    }
    Now = 660 * kS;
    const TKeepBuffer::TKept whole = keep.Whole();
    ASSERT_FALSE(whole.Events.empty());
    // What is left begins ten minutes before now: the note of second 60 and later.
    const std::vector<TTakeEvent> played = [&] {
        std::vector<TTakeEvent> p;
        for (const TTakeEvent& e : whole.Events)
            if (TakePlayed(e.Msg)) p.push_back(e);
        return p;
    }();
    // At 660 s the window reaches back to second 60. Seconds 60 to 659 are 600 notes, each with an
    // on and an off.
    ASSERT_EQ(played.size(), 1200u);
    EXPECT_EQ(played.front().Msg, On(60 + 60 % 12));
    // The length runs from the first note to the last event, 659.5 - 60 = 599.5 s, and not up to
    // the present moment at 660.
    EXPECT_EQ(whole.LengthNs, 599 * kS + kS / 2);
    EXPECT_TRUE(HasState(whole, 0x18C0)) << "the state of what was dropped is kept";
    // Events dropped for their age do not count as overwritten; that number is for a full ring.
    EXPECT_EQ(keep.Overwritten(), 0u);

    // Far more than the ring holds within the window: the oldest go, the size stays.
    for (std::size_t i = 0; i < TKeepBuffer::kCapacity + 1000; ++i) {
        // The pushes lie a microsecond apart, so they all fit in the ten minutes and the ring's
        // size alone decides what goes.
        Now = 700 * kS + std::int64_t(i) * 1000;
        keep.Push(i % 2 ? Off(70) : On(70));
    }
    EXPECT_EQ(keep.Size(), TKeepBuffer::kCapacity);
    EXPECT_GT(keep.Overwritten(), 0u);
    const TKeepBuffer::TKept full = keep.Whole();
    // The first 1000 pushes were overwritten. The oldest one left is number 1000 and the newest
    // kCapacity + 999, which puts kCapacity - 1 steps of 1000 ns between them.
    EXPECT_EQ(full.Events.back().Ns, std::int64_t(TKeepBuffer::kCapacity - 1) * 1000);
    EXPECT_LE(TKeepBuffer::kBytes, std::size_t(4) << 20);

    keep.Clear();
    EXPECT_EQ(keep.Size(), 0u);
    EXPECT_FALSE(keep.HasNotes());
    EXPECT_TRUE(keep.Whole().Events.empty());
}

// Opens the main window with a two-key map, Q on note 60 and W on note 62, and reaches the buffer
// through the take control. The pointers are borrowed from the window and not freed here.
class KeepWindow : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        Open("Key Q L 0 C4\nKey W L 0 D4\n");
        Takes = Window->Takes();
        ASSERT_TRUE(Takes);
        Keep = Takes->Keep();
        ASSERT_TRUE(Keep);
        Window->MenuDelay->setChecked(false);
    }
    void Play(const char* key) {
        Press(Key(key));
        QTest::qWait(20);
        Release(Key(key));
    }
    // What the menu offers when it opens.
    bool Offered() {
        // Sending the signal by hand lets the menu refresh its items without being shown. The
        // result is true when both save items are enabled.
        emit Takes->MenuRecord->aboutToShow();
        return Keep->MenuKeepPhrase->isEnabled() && Keep->MenuKeepAll->isEnabled();
    }
    TTakeControl* Takes = nullptr;
    TKeepControl* Keep = nullptr;
};

TEST_F(KeepWindow, TheMenuSavesWhatWasPlayedWithoutATakeAsATake) {
    QStringList items;
    for (QAction* a : Takes->MenuRecord->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items.mid(3, 3), (QStringList{"录音另存为…", "保存刚才弹的…", "保存最近 10 分钟…"}));
    EXPECT_FALSE(Offered());
    Play("Q");
    Play("W");
    EXPECT_TRUE(Offered());
    EXPECT_FALSE(Takes->Recorder()->Recording());
    const QString path = ConfigFolder() + "/out/kept.mid";
    // With false the phrase is saved, with true the last ten minutes.
    ASSERT_TRUE(Keep->Save(false, path));
    // The file may appear after Save has returned, so it is waited for before being read.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(path); }));
    const TSmfFile f = ReadSmf(path);
    ASSERT_EQ(f.Error, "");
    QStringList notes;
    for (const TSmfMessage& m : f.Messages)
        if (m.Type.startsWith("note")) notes << QString("%1 %2").arg(m.Type).arg(m.Data1);
    EXPECT_EQ(notes, (QStringList{"note_on 60", "note_off 60", "note_on 62", "note_off 62"}));
    EXPECT_NEAR(f.Messages.front().Seconds, 0, 0.001) << "the phrase begins at its first note";
    EXPECT_TRUE(f.Meta.contains("track_name 1 平台钢琴")) << f.Meta.join(", ").toStdString();
    EXPECT_TRUE(Offered()) << "saving keeps what is kept";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(KeepWindow, WhatWasHeardIsForgottenWhenKeysTurnPrivateOrListeningStops) {
    struct TCase {
        const char* Name;
        std::function<void()> Forget, Back;
    };
    const TCase cases[] = {
        {"the session locks", [] { KeyHookSetSilenced(true); }, [] { KeyHookSetSilenced(false); }},
        {"system-wide listening is switched off",
         [this] {
             // trigger() does nothing on a disabled action. The item is then checked first, so
             // that triggering it switches listening off rather than on.
             Window->MenuSystemWide->setEnabled(true); // where the platform allows it
             Window->MenuSystemWide->setChecked(true);
             Window->MenuSystemWide->trigger();
             ASSERT_FALSE(Window->MenuSystemWide->isChecked());
         },
         [this] { Window->MenuSystemWide->trigger(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Something has to be in the buffer beforehand, or finding it empty after Forget would
        // prove nothing.
        Play("Q");
        ASSERT_TRUE(Offered());
        c.Forget();
        EXPECT_EQ(Keep->Buffer().Size(), 0u);
        EXPECT_FALSE(Offered());
        // With nothing kept, Save refuses.
        EXPECT_FALSE(Keep->Save(true, ConfigFolder() + "/none.mid"));
        // Put back so that the next case can play and be heard again.
        c.Back();
    }
}
