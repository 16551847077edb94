// Takes: the Standard MIDI File they become, the recorder and its recovery
// file, the player that plays a file back, and the "录音" menu of the window.

#include "app/uKeepControl.h"
#include "app/uPlayback.h"
#include "app/uTakeControl.h"
#include "audio/uMidiOut.h"
#include "platform/synth/uMidiFilePlayer.h"
#include "platform/synth/uSmfSong.h"
#include "record/uSmfWriter.h"
#include "record/uTakePaths.h"
#include "record/uTakeRecorder.h"
#include "support/uAtomicFile.h"
#include "support/uBigSmf.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uSmfRead.h"
#include "support/uWaitFor.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

// Event times in a take are nanoseconds, so 250 * kMs is a quarter of a second. The messages
// beside them are packed with the status in the low byte, then the two data bytes: 0x643C90 is
// status 0x90 (note on, channel 0), note 0x3C = 60, velocity 0x64 = 100.
constexpr std::int64_t kMs = 1'000'000;

// Returns the path even when the open fails; the failure is recorded and the caller's own checks
// go on. The QFile closes as it goes out of scope, so the bytes are in the file before a reader
// sees the path. Opening with WriteOnly empties a file of the same name, so a loop may use one
// name for all its cases.
QString WriteTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.fileName());
    f.write(bytes);
    return path;
}

// "type ch d1 d2 @ms" for each channel message of a file as mido reads it.
QStringList Dump(const TSmfFile& f) {
    QStringList out;
    // Times are rounded to whole milliseconds, which hides the shift that turning nanoseconds into
    // ticks brings. The t at the end is the track: in the cases below the first channel played is
    // on t1, as the tempo has a track of its own before it.
    for (const TSmfMessage& m : f.Messages)
        out << QString("%1 %2 %3 %4 @%5 t%6")
                   .arg(m.Type)
                   .arg(m.Channel)
                   .arg(m.Data1)
                   .arg(m.Data2)
                   .arg(qRound(m.Seconds * 1000))
                   .arg(m.Track);
    return out;
}

// The messages a take played, without the state it began with.
std::vector<TTakeEvent> Played(const std::vector<TTakeEvent>& events) {
    // A recorder puts the state of the channels at the head of a take. Tests that count or index
    // what they tapped go through here first; order and times stay as they were.
    std::vector<TTakeEvent> out;
    for (const TTakeEvent& e : events)
        if (TakePlayed(e.Msg)) out.push_back(e);
    return out;
}

} // namespace

// Each case is written by WriteSmf, read back by ReadSmf and compared as text by Dump, so the
// table states what another program would read from the file. End is the time of the stop, at
// which notes and pedals still held are let go.
TEST(SmfWriter, WhatSoundedIsWhatTheFilePlays) {
    struct TCase {
        const char* Name;
        std::vector<TTakeEvent> Events;
        std::int64_t End;
        QStringList Expected;
    };
    // Reading a row: 0x504093 at 500 ms is a note on for channel 3, note 0x40 = 64, velocity 0x50
    // = 80. It lands on t2, as tracks are numbered by the channels that play and not by channel
    // number. In the 延音 row kTakeSustainMode | 1 becomes pedal 127 at 0, the player's pedal at 250
    // and 260 ms adds nothing, and kTakeSustainMode | 0 becomes pedal 0 at 300. kTakeRelease |
    // 0x403C80 gives the note off its time and its velocity, 0x40 = 64.
    const TCase cases[] = {
        {"a note on each of two channels, a track each",
         {{0, 0x643C90}, {250 * kMs, 0x7F3C80}, {500 * kMs, 0x504093}, {750 * kMs, 0x004093}},
         1000 * kMs,
         {"note_on 0 60 100 @0 t1", "note_off 0 60 127 @250 t1", "note_on 3 64 80 @500 t2",
          "note_on 3 64 0 @750 t2"}},
        {"a note struck again while it sounds is ended first",
         {{0, 0x643C90}, {100 * kMs, 0x503C90}},
         200 * kMs,
         {"note_on 0 60 100 @0 t1", "note_off 0 60 0 @100 t1", "note_on 0 60 80 @100 t1",
          "note_off 0 60 0 @200 t1"}},
        {"a reset ends every note and lifts the pedal",
         {{0, 0x7F40B0}, {10 * kMs, 0x643C90}, {20 * kMs, kTakeReset}, {30 * kMs, 0x7F3C80}},
         40 * kMs,
         {"control_change 0 64 127 @0 t1", "note_on 0 60 100 @10 t1", "note_off 0 60 0 @20 t1",
          "control_change 0 64 0 @20 t1", "control_change 0 121 0 @20 t1"}},
        {"a pedal and a note held at the end are let go at the end",
         {{0, 0x01C0}, {5 * kMs, 0x7F40B1}, {10 * kMs, 0x643C91}},
         3000 * kMs,
         {"program_change 0 1 0 @0 t1", "control_change 1 64 127 @5 t2", "note_on 1 60 100 @10 t2",
          "note_off 1 60 0 @3000 t2", "control_change 1 64 0 @3000 t2"}},
        {"system messages are left out", {{0, 0xF8}, {1 * kMs, 0xFE}}, 10 * kMs, {}},
        {"the starting state of the channels played, then the pedal 延音 holds, and each release",
         {{0, kTakeState | 0x0028C0},
          {0, kTakeState | 0x0028C1}, // channel 1 plays nothing: left out
          {0, kTakeSustainMode | 1},
          {0, 0x643C90},
          {100 * kMs, kTakeRelease | 0x403C80},
          {150 * kMs, 0x643C90}, // struck again: its own note off was the release
          {200 * kMs, kTakeRelease | 0x403C80},
          {250 * kMs, 0x7F40B0}, // the player's pedal while 延音 holds: no change
          {260 * kMs, 0x0040B0},
          {300 * kMs, kTakeSustainMode | 0},
          {400 * kMs, 0x003C80}}, // the note off 延音 owed: ends nothing
         500 * kMs,
         {"program_change 0 40 0 @0 t1", "control_change 0 64 127 @0 t1", "note_on 0 60 100 @0 t1",
          "note_off 0 60 64 @100 t1", "note_on 0 60 100 @150 t1", "note_off 0 60 64 @200 t1",
          "control_change 0 64 0 @300 t1"}},
        {"the player's pedal outlasts 延音, and a reset puts the held pedal back",
         {{0, kTakeSustainMode | 1},
          {0, 0x643C90},
          {50 * kMs, kTakeReset},
          {60 * kMs, 0x7F40B0},
          {100 * kMs, kTakeSustainMode | 0},
          {200 * kMs, 0x0040B0}},
         300 * kMs,
         {"control_change 0 64 127 @0 t1", "note_on 0 60 100 @0 t1", "note_off 0 60 0 @50 t1",
          "control_change 0 64 0 @50 t1", "control_change 0 121 0 @50 t1", "control_change 0 64 127 @50 t1",
          "control_change 0 64 0 @200 t1"}},
        {"messages lost here: nothing is left hanging from here on",
         {{0, 0x643C90}, {0, 0x643E90}, {50 * kMs, kTakeLost | 7}, {100 * kMs, 0x3C80}},
         200 * kMs,
         {"note_on 0 60 100 @0 t1", "note_on 0 62 100 @0 t1", "note_off 0 60 0 @50 t1",
          "note_off 0 62 0 @50 t1"}},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSmfFile f = ReadSmf(WriteTemp(dir, "t.mid", WriteSmf(c.Events, c.End)));
        // A file that does not parse stops the test here, since the comparisons below would only
        // repeat that one failure.
        ASSERT_EQ(f.Error, "");
        EXPECT_EQ(f.Format, 1);
        EXPECT_GE(f.TicksPerBeat, 480);
        // 500000 microseconds a quarter is 120 beats a minute. The times Dump prints depend on it.
        EXPECT_TRUE(f.Meta.contains("set_tempo 500000"));
        EXPECT_TRUE(f.Meta.contains("time_signature 4/4"));
        EXPECT_EQ(Dump(f), c.Expected);
    }
}

TEST(SmfWriter, TicksRoundToTheNearestAndLongDeltasSurvive) {
    EXPECT_EQ(SmfTicks(0), 0);
    EXPECT_EQ(SmfTicks(kSmfNsPerQuarter), kSmfTicksPerQuarter);
    // A quarter of 500 ms split into 960 ticks makes a tick of 520833.3 ns, and half of that is
    // 260416.7 ns. 260417 is the first whole nanosecond that rounds up to tick 1.
    EXPECT_EQ(SmfTicks(260'417), 0 + 1); // just above half a tick
    // A time before the start is held at tick 0, so no negative delta can come of it.
    EXPECT_EQ(SmfTicks(-5), 0);
    QTemporaryDir dir;
    // kMs is 64 bits wide, which keeps this product of 3.6e12 from overflowing. At 1920 ticks a
    // second an hour is 6,912,000 ticks, more than the 2,097,151 that three bytes of a
    // variable-length delta hold, so the note off needs a delta of four bytes.
    const std::int64_t hour = 3600'000 * kMs;
    const TSmfFile f = ReadSmf(WriteTemp(dir, "t.mid", WriteSmf({{0, 0x643C90}, {hour, 0x003C80}}, hour)));
    ASSERT_EQ(f.Messages.size(), 2u);
    EXPECT_NEAR(f.Messages[1].Seconds, 3600.0, 0.001);
}

// Gives each test a folder of its own and a way to end a take. A recorder hands its work to a
// worker, so a test calls Start, taps messages, then Finish, and only then reads Events or the
// recovery file.
class TakeRecorder : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // No test makes this folder: the recorder has to create all three levels itself. That is also
    // how a test can block it, by putting a plain file where "state" should be.
    QString Recovery() const { return Dir.filePath("state/brindlet/takes"); }
    // Stop does not wait for the worker, so this polls Finished until the rest of the take has
    // been written. False means the wait ran out, and callers assert on it.
    static bool Finish(TTakeRecorder& r) {
        r.Stop();
        return WaitFor([&] { return r.Finished(); });
    }
};

TEST_F(TakeRecorder, KeepsEveryMessageWithItsTimeAndWritesItsRecoveryFile) {
    TTakeRecorder r(Recovery());
    r.Start();
    // 0x3E has no status bit in its low byte, so it is a data byte in running status. The status
    // before it is 0x90, and the message becomes 0x003E90: note 62 with velocity 0.
    const std::vector<std::uint32_t> sent{0x643C90, 0x3E, 0x7F3C80, 0x7F40B0, 0x0005C0, 0x2000E0};
    for (std::uint32_t m : sent) {
        r.Tapped(m);
        // The pause follows each tap, the last one included, so the reset after the loop is also
        // 20 ms away from its neighbour. The check below asks for 15 ms, which leaves room for
        // clock and scheduler.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.TappedReset();
    ASSERT_TRUE(Finish(r));
    const std::vector<TTakeEvent> events = Played(r.Events());
    // The message in running status gets the status it runs on.
    const std::vector<std::uint32_t> expected{0x643C90, 0x003E90, 0x7F3C80,  0x7F40B0,
                                              0x0005C0, 0x2000E0, kTakeReset};
    ASSERT_EQ(events.size(), expected.size());
    // Indexing is safe against a lost message only because the sizes were asserted equal above.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].Msg, expected[i]) << i;
        if (i) {
            EXPECT_GE(events[i].Ns - events[i - 1].Ns, 15 * kMs) << i;
        }
    }
    // The length runs to the moment of Stop, so it may be longer than the time of the last event.
    EXPECT_GE(r.LengthNs(), events.back().Ns);
    EXPECT_TRUE(r.Unsaved());
    EXPECT_EQ(r.RecoveryError(), "");

    std::vector<TTakeEvent> read;
    std::int64_t length = 0;
    QDateTime started;
    ASSERT_TRUE(ReadTakeRecovery(r.RecoveryPath(), read, length, started));
    // This compares with the whole take and not with Played, because the starting state has to
    // survive in the recovery file as well.
    EXPECT_EQ(read, r.Events());
    // The recovery file holds a time for each event but none for the stop, so the length read back
    // is that of the last event and not LengthNs.
    EXPECT_EQ(length, events.back().Ns);
    EXPECT_LE(std::abs(started.secsTo(r.Started())), 1);
}

// A save that fails must leave the take unsaved and its recovery file in place. The same take is
// then saved to a good path, which shows that a failure does not use it up.
TEST_F(TakeRecorder, AFailedSaveSaysWhyAndKeepsTheTake) {
    TTakeRecorder r(Recovery());
    r.Start();
    r.Tapped(0x643C90);
    ASSERT_TRUE(Finish(r));
    // An empty string is how a save reports success, so the starting value has to be something
    // else. If the callback were never called, "none yet" would come back and both checks would
    // fail.
    QString error = "none yet";
    std::mutex lock;
    // Turns the save into a blocking call: it clears the last answer, starts the save, waits until
    // Saving is false and returns what the callback left. The mutex is there because the callback
    // may run on another thread. The callback has to be done by the time Saving turns false.
    auto save = [&](const QString& path) {
        {
            std::lock_guard l(lock);
            error = "none yet";
        }
        r.SaveAs(path, [&](const QString& e) {
            std::lock_guard l(lock);
            error = e;
        });
        EXPECT_TRUE(WaitFor([&] { return !r.Saving(); }));
        std::lock_guard l(lock);
        return error;
    };
    // A path below a plain file fails for every user, root included, which a folder without write
    // permission would not.
    const QString blocked = WriteTemp(Dir, "file", "x") + "/take.mid"; // a folder that is a file
    EXPECT_TRUE(save(blocked).contains(blocked)) << error.toStdString();
    EXPECT_TRUE(r.Unsaved());
    EXPECT_TRUE(QFile::exists(r.RecoveryPath()));

    const QString good = Dir.filePath("take.mid");
    EXPECT_EQ(save(good), "");
    EXPECT_FALSE(r.Unsaved());
    EXPECT_FALSE(QFile::exists(r.RecoveryPath())) << "a saved take needs no recovery";
    QStringList notes;
    for (const TSmfMessage& m : ReadSmf(good).Messages)
        if (m.Type.startsWith("note")) notes << m.Type;
    // The take has a note on and nothing else. The note off comes from the writer, which ends held
    // notes at the take's length.
    EXPECT_EQ(notes, (QStringList{"note_on", "note_off"})); // the note and its note off at the end
}

TEST_F(TakeRecorder, AnUnwritableRecoveryFolderIsToldAndTheTakeGoesOn) {
    // With a file named "state" the folders of Recovery() cannot be made. The recorder still has
    // to keep the message in memory, and its error has to name the path it tried.
    WriteTemp(Dir, "state", "not a folder");
    TTakeRecorder r(Recovery());
    r.Start();
    r.Tapped(0x643C90);
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.Count(), 1u);
    EXPECT_TRUE(r.RecoveryError().contains(r.RecoveryPath())) << r.RecoveryError().toStdString();
}

// Both recorders run at once on one folder, as two running programs would. While a recorder lives
// its file is locked, and FindRecoveredTakes passes over locked files; once it is destroyed
// unsaved, the file stays and is found.
TEST_F(TakeRecorder, TwoRecordersOnOneFolderKeepTheirTakesApartAndLockedWhileTheyKeepThem) {
    auto a = std::make_unique<TTakeRecorder>(Recovery());
    auto b = std::make_unique<TTakeRecorder>(Recovery());
    a->Start();
    b->Start();
    EXPECT_NE(a->RecoveryPath(), b->RecoveryPath());
    // Even steps go to a and odd steps to b, so a gets the notes 40, 42 ... 78 and b gets 41, 43
    // ... 79, twenty each. A message in the wrong file would break the steps of two checked below.
    for (std::uint32_t i = 0; i < 40; ++i) {
        (i % 2 ? b : a)->Tapped(0x640090 | (40 + i) << 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    a->Stop();
    b->Stop();
    ASSERT_TRUE(WaitFor([&] { return a->Finished() && b->Finished(); }));
    EXPECT_TRUE(FindRecoveredTakes(Recovery(), {}).empty()) << "both are held by their recorders";
    // Destroying a recorder lets go of the lock but does not delete the recovery file of an
    // unsaved take.
    a.reset(); // as a crash would leave them, unsaved
    b.reset();
    const std::vector<TRecoveredTake> found = FindRecoveredTakes(Recovery(), {});
    ASSERT_EQ(found.size(), 2u);
    for (const TRecoveredTake& t : found) {
        const std::vector<TTakeEvent> played = Played(t.Events);
        ASSERT_EQ(played.size(), 20u) << t.Path.toStdString();
        // The shift binds tighter than the mask, so this is the note number. It is read from the
        // take itself because the test does not depend on which of the two files is found first.
        const std::uint32_t first = played[0].Msg >> 8 & 0x7F;
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].Msg >> 8 & 0x7F, first + 2 * i) << "only its own notes, in order";
            if (i) {
                EXPECT_GE(played[i].Ns, played[i - 1].Ns);
            }
        }
    }
}

TEST_F(TakeRecorder, AWriteTheDiskTookInPartGoesOnWhereItStopped) {
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error the recorder can report.
    IgnoreFileSizeSignal();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    TTakeRecorder r(Recovery());
    // Short flush periods make the worker write many small pieces, so that it meets the limit
    // while messages are still coming in.
    r.setFlushMs(5);
    r.Start();
    // A limit that falls inside a line: the file takes part of what is written.
    rlimit low = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
    // process to raise the soft one again further down.
    low.rlim_cur = 3001;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    for (std::uint32_t i = 0; i < 400; ++i) {
        r.Tapped(0x640090 | (i % 128) << 8);
        // A pause after every twentieth message gives the worker time to write between the bursts;
        // without it the 400 messages could go out in very few writes.
        if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    // The limit must not be lifted before the worker has run into it, so the test waits for the
    // error to appear.
    ASSERT_TRUE(WaitFor([&] { return !r.RecoveryError().isEmpty(); }));
    EXPECT_TRUE(r.RecoveryError().contains("文件大小")) << r.RecoveryError().toStdString();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0); // space again
    // These hundred messages come after the space is back. The worker first has to finish the line
    // it was cut off in, from the byte where the file stopped: starting that line again would
    // leave a broken one, and reading ends at a broken line.
    for (std::uint32_t i = 400; i < 500; ++i)
        r.Tapped(0x640090 | (i % 128) << 8);
    ASSERT_TRUE(Finish(r));
    // An error that has been overcome is cleared, so an empty text here means that the file is
    // complete.
    EXPECT_EQ(r.RecoveryError(), "");
    std::vector<TTakeEvent> read;
    std::int64_t length = 0;
    QDateTime started;
    ASSERT_TRUE(ReadTakeRecovery(r.RecoveryPath(), read, length, started));
    EXPECT_EQ(read, r.Events()) << "every line once, whole and in order";
    EXPECT_EQ(Played(read).size(), 500u);
}

TEST_F(TakeRecorder, MessagesTheRingHadNoRoomForAreCountedAndMarkedWhereTheLossWasSeen) {
    TTakeRecorder r(Recovery());
    // The sync function runs on the recorder's worker while the test changes slow and reads
    // inSync, hence the atomics.
    std::atomic<bool> slow{true}, inSync{false};
    // Stands in for a disk that hangs: the worker stays inside this call until slow is cleared,
    // and takes nothing out of the ring meanwhile.
    r.setSync([&](int fd) {
        inSync = true;
        while (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ::fdatasync(fd);
    });
    r.setFlushMs(0);
    r.Start();
    r.Tapped(0x643C90);
    // The worker has to be stuck before the ring is filled. By then it has taken the first message
    // out, so the ring is empty and its whole capacity counts.
    ASSERT_TRUE(WaitFor([&] { return inSync.load(); })) << "the disk stalls";
    // The ring takes kCapacity of these and refuses the rest, so exactly 1000 are lost.
    const std::size_t sent = TTakeRing::kCapacity + 1000;
    for (std::size_t i = 0; i < sent; ++i)
        r.Tapped(0x640090 | std::uint32_t(i % 128) << 8);
    EXPECT_EQ(r.Lost(), 1000u);
    slow = false;
    ASSERT_TRUE(Finish(r));
    const std::vector<TTakeEvent> events = r.Events();
    const auto mark =
        std::find_if(events.begin(), events.end(), [](const TTakeEvent& e) { return e.Msg & kTakeLost; });
    ASSERT_NE(mark, events.end());
    // The loss is an event of its own: a flag above the 24 bits of a message, and in those bits
    // the number of messages that were dropped.
    EXPECT_EQ(mark->Msg & 0xFFFFFF, 1000u);
    // One message taken before the stall, a full ring after it, and the mark. The 1000 lost ones
    // show only in the mark's number.
    EXPECT_EQ(r.Count(), 1 + TTakeRing::kCapacity + 1) << "what the ring held, and the mark";
}

TEST(TakeRecovery, ALineCutShortAndWhatFollowsIsLeftOut) {
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        bool Ok;
        std::size_t Events;
    };
    // The file is a header line, then a line for each event with its time and its message in hex.
    // "5000 7f3" has no line end, so it is dropped and one event is left. In the next row "zz 1"
    // ends the reading, and the sound line after it is not used either. A date that cannot be
    // read, the "x", does not make the file invalid; a wrong first line does.
    const TCase cases[] = {
        {"whole", "brindlet-take 1 2026-12-20T10:00:00.000Z\n0 643c90\n5000 7f3c80\n", true, 2},
        {"cut in its last line", "brindlet-take 1 2026-12-20T10:00:00.000Z\n0 643c90\n5000 7f3", true, 1},
        {"a bad line ends it", "brindlet-take 1 x\n0 643c90\nzz 1\n9 643c90\n", true, 1},
        {"not a recovery file", "MThd....", false, 0},
        {"empty", "", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TTakeEvent> events;
        std::int64_t length = -1;
        QDateTime started;
        EXPECT_EQ(ReadTakeRecovery(WriteTemp(dir, "r", c.Bytes), events, length, started), c.Ok);
        EXPECT_EQ(events.size(), c.Events);
    }
}

TEST(TakePaths, FollowTheDesktopsFolders) {
    qputenv("XDG_STATE_HOME", "/tmp/st");
    EXPECT_EQ(TakeRecoveryDir(), "/tmp/st/brindlet/takes");
    EXPECT_EQ(TakeOldRecoveryPath(), "/tmp/st/brindlet/take.recovery");
    // The XDG rules say that a relative path in these variables is to be ignored, so the folder
    // falls back to .local/state in the home folder.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(TakeRecoveryDir(), QDir::homePath() + "/.local/state/brindlet/takes");
    // Never the same name for two takes, even begun in the same millisecond.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_NE(TakeRecoveryName(now), TakeRecoveryName(now));
    // The process id in the name keeps two running programs apart even if they begin a take at the
    // same time.
    EXPECT_TRUE(TakeRecoveryName(now).contains(QString::number(QCoreApplication::applicationPid())));
    qputenv("XDG_MUSIC_DIR", "/tmp/music");
    EXPECT_EQ(TakeMusicDir(), "/tmp/music");
    const QDateTime t(QDate(2026, 12, 20), QTime(15, 4, 5));
    // The time is written with dots, as some file systems refuse a colon in a name.
    EXPECT_EQ(TakeFileName(t), "Brindlet 2026-12-20 15.04.05.mid");
}

// The output is modelled by a TChannelState that gets first the file's messages and then those
// LetGo returns. If the two cancel out, it equals the state from before the file. TPlayback sees
// only the file, so it has to remember what the file touched, and LetGo is told what to go back
// to.
TEST(Playback, StoppingLetsGoOfWhatTheFileLeftAndPutsEveryChannelBack) {
    // Before the file: a violin with volume 90 on channel 2, a bent channel 5.
    TChannelState before;
    for (std::uint32_t m : {0x28C2u, 0x5A07B2u, 0x1000E5u})
        before.Apply(m);
    const std::uint32_t file[] = {
        0x643C90,                     // held
        0x644090, 0x004090,           // ended
        0x7F40B2, 0x0018C2, 0x0507B2, // pedal down, program 24, volume 5 on channel 2
        0x7F00B2, 0x0120B2,           // bank 127/1
        0x5010E5, 0x645BB5,           // bend and reverb on channel 5
        0x0065B9, 0x0064B9, 0x0C06B9, // pitch bend range 12 on channel 9
        0x7F00B9, 0x0010C9,           // bank 127, program 16 on the drums
        0x503091, 0x007BB1,           // held on channel 1 until all notes off
    };
    TChannelState output = before;
    TPlayback p;
    for (std::uint32_t m : file) {
        output.Apply(m);
        p.Take(m);
    }
    EXPECT_TRUE(p.Holds());
    // LetGo builds the messages and hands them over; sending them is the caller's part, here the
    // loop below.
    const std::vector<std::uint32_t> undo = p.LetGo(before);
    for (std::uint32_t m : undo)
        output.Apply(m);
    EXPECT_EQ(output, before) << "every channel as it was";
    EXPECT_FALSE(p.Holds());
    auto has = [&](std::uint32_t m) { return std::find(undo.begin(), undo.end(), m) != undo.end(); };
    // 0x3C80 is the note off for note 60 on channel 0 with velocity 0. It must also come first,
    // before any controller or program change.
    EXPECT_TRUE(has(0x3C80)) << "the held note ends";
    EXPECT_EQ(undo.front(), 0x3C80u);
    EXPECT_TRUE(has(0x40B2)) << "the pedal comes up";
    // These are the five channels the file sends something to. 0x79B0 is controller 121, reset all
    // controllers. 0x7F65B0 and 0x7F64B0 set the registered parameter number to 127/127, "none",
    // so that a later data entry does not change the bend range the file had selected.
    for (std::uint32_t ch : {0u, 1u, 2u, 5u, 9u}) {
        EXPECT_TRUE(has(0x79B0 | ch)) << "reset all controllers on " << ch;
        EXPECT_TRUE(has(0x7F65B0 | ch) && has(0x7F64B0 | ch)) << "parameter numbers nulled on " << ch;
    }
    EXPECT_FALSE(has(0x79B3)) << "a channel the file left alone is left alone";
    // 0x28C2 puts program 40 back on channel 2. Channel 9 had no program change before the file,
    // so it goes back to program 0.
    EXPECT_TRUE(has(0x28C2) && has(0x00C9)) << "programs as before, the drums' too";
    // Letting go also forgets, so a second stop sends nothing.
    EXPECT_TRUE(p.LetGo(before).empty());
}

TEST(PlayerEvents, OnlyChannelMessagesBecomeShortMessages) {
    struct TCase {
        int Type, Channel, P1, P2;
        bool Ok;
        std::uint32_t Msg;
    };
    // A pitch bend comes as one number of 14 bits and is split into two data bytes, low part
    // first: 16383 gives 7F and 7F, and 8192, the centre, gives 00 and 40. In the last row 300 is
    // held to 127 and -4 to 0. Channels outside 0 to 15 are refused, not clamped, as are meta
    // events (0xFF) and system exclusive (0xF0).
    const TCase cases[] = {
        {0x90, 3, 60, 100, true, 0x643C93},  {0x80, 0, 60, 0, true, 0x3C80},
        {0xB0, 15, 64, 127, true, 0x7F40BF}, {0xC0, 1, 40, 0, true, 0x28C1},
        {0xD0, 2, 90, 0, true, 0x5AD2},      {0xE0, 4, 16383, 0, true, 0x7F7FE4},
        {0xE0, 4, 8192, 0, true, 0x4000E4},  {0x90, 16, 60, 100, false, 0},
        {0x90, -1, 60, 100, false, 0},       {0xFF, 0, 0x51, 0, false, 0},
        {0xF0, 0, 0, 0, false, 0},           {0x90, 0, 300, -4, true, 0x7F90},
    };
    for (const TCase& c : cases) {
        std::uint32_t msg = 0;
        EXPECT_EQ(PlayerEventMessage(c.Type, c.Channel, c.P1, c.P2, msg), c.Ok) << std::hex << c.Type;
        // For a refused event the message has no meaning and is not looked at.
        if (c.Ok) {
            EXPECT_EQ(msg, c.Msg) << std::hex << c.Type;
        }
    }
}

namespace {

// Collects what a player sends, each message with the time it arrived. The player calls Take from
// its own thread, so the list is locked there and in Size. The tests read Msgs without the lock
// only once the player is done. They declare it before the player, so that it is destroyed after
// it.
struct TPlayed {
    std::mutex Lock;
    std::vector<std::pair<std::uint32_t, std::chrono::steady_clock::time_point>> Msgs;
    // The player takes a plain function and a pointer, so this is static and gets its object back
    // from self.
    static void Take(void* self, std::uint32_t msg) {
        auto* p = static_cast<TPlayed*>(self);
        std::lock_guard l(p->Lock);
        p->Msgs.push_back({msg, std::chrono::steady_clock::now()});
    }
    std::size_t Size() {
        std::lock_guard l(Lock);
        return Msgs.size();
    }
};

} // namespace

TEST(MidiFilePlayer, AFileItCannotReadIsOneClearReason) {
    QTemporaryDir dir;
    const QByteArray good = WriteSmf({{0, 0x643C90}, {100 * kMs, 0x3C80}}, 200 * kMs);
    TPlayed played;
    TMidiFilePlayer player(&TPlayed::Take, &played);
    // One player goes through all the bad files, which also shows that a failed load leaves it fit
    // for the next. The reasons are only checked for being there, not for their words.
    EXPECT_FALSE(player.Load(dir.filePath("missing.mid")).isEmpty());
    EXPECT_FALSE(player.Load(dir.path()).isEmpty()) << "a folder";
    EXPECT_FALSE(player.Load(WriteTemp(dir, "junk.mid", "MThd garbage")).isEmpty());
    // The header chunk takes 14 bytes and the head of the first track 8, so a cut at 30 falls
    // inside the first track's events.
    EXPECT_FALSE(player.Load(WriteTemp(dir, "cut.mid", good.left(30))).isEmpty());
    EXPECT_FALSE(player.Load(WriteTemp(dir, "empty.mid", "")).isEmpty());
    EXPECT_FALSE(player.Play()) << "nothing was loaded";
    EXPECT_EQ(player.Load(WriteTemp(dir, "good.mid", good)), "");
}

TEST(MidiFilePlayer, PlaysOurTakeInOrderAndInTimeAndStopsAtOnce) {
    std::vector<TTakeEvent> take;
    // Eight notes start 60 ms apart and last 40 ms each, spread over channels 0 to 2. No two
    // events share a time, so the order across the tracks is fixed. The last event is at 7 * 60 +
    // 40 = 460 ms, before the end at 500.
    for (int i = 0; i < 8; ++i) {
        take.push_back({i * 60 * kMs, std::uint32_t(0x500090 | (60 + i) << 8 | (i % 3))});
        take.push_back({i * 60 * kMs + 40 * kMs, std::uint32_t(0x80 | (60 + i) << 8 | (i % 3))});
    }
    TPlayed played;
    TMidiFilePlayer player(&TPlayed::Take, &played);
    ASSERT_EQ(player.LoadBytes(WriteSmf(take, 500 * kMs)), "");
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(WaitFor([&] { return player.Done(); }));
    ASSERT_EQ(played.Size(), take.size());
    // The player's timer ticks every few ms, and a busy machine may hold one
    // tick back: no event comes early, most come within a tick or two, none
    // stalls. A wrong tempo would move them all.
    const auto t0 = played.Msgs[0].second;
    std::vector<double> late;
    for (std::size_t i = 0; i < take.size(); ++i) {
        EXPECT_EQ(played.Msgs[i].first, take[i].Msg) << i;
        // Time is measured from the first message received, not from Play, so the delay of
        // starting up does not count. That first message may itself be late by a tick, which makes
        // the others look early; hence the 15 ms allowed on that side.
        const double ms = std::chrono::duration<double, std::milli>(played.Msgs[i].second - t0).count();
        late.push_back(ms - double(take[i].Ns) / kMs);
        EXPECT_GT(late.back(), -15.0) << i << ": early";
        EXPECT_LT(late.back(), 150.0) << i << ": stalled";
    }
    std::sort(late.begin(), late.end());
    // Of 16 sorted values this takes the ninth. A few events held back by a busy machine do not
    // move it, while a player that is slow throughout does.
    EXPECT_LT(late[late.size() / 2], 15.0) << "the median event is late";

    played.Msgs.clear();
    // Playing again needs no second load and starts from the first message.
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(WaitFor([&] { return played.Size() >= 3; }));
    player.Stop();
    // The count is taken after Stop returns. The 150 ms that follow would hold several more events
    // if the player were still running.
    const std::size_t at = played.Size();
    EXPECT_TRUE(player.Done());
    QTest::qWait(150);
    EXPECT_EQ(played.Size(), at) << "nothing comes after Stop";
}

namespace {

// A file of the given tracks (their event bytes; the end of track is added).
QByteArray Smf(int format, std::uint16_t division, const std::vector<QByteArray>& tracks) {
    // The length is given because the literal has zero bytes in it; without it the array would end
    // after "MThd".
    QByteArray out("MThd\0\0\0\6", 8);
    out += char(0);
    out += char(format);
    out += char(0);
    // The count goes into the low byte with a zero above it, which is right for up to 255 tracks.
    out += char(tracks.size());
    out += char(division >> 8);
    out += char(division & 0xFF);
    for (const QByteArray& t : tracks) {
        // Delta 0 and then FF 2F 00, the end of track a reader looks for. It is part of the chunk,
        // so it counts in the length written below.
        const QByteArray body = t + QByteArray("\0\xFF\x2F\0", 4);
        out += "MTrk";
        // Chunk lengths are four bytes with the highest first, whatever the byte order of the
        // machine.
        for (int i = 3; i >= 0; --i)
            out += char(body.size() >> (8 * i) & 0xFF);
        out += body;
    }
    return out;
}

// Takes ints so that values such as 0x90 can stand in the braces; as char they would be a
// narrowing error where char is signed.
QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int c : b)
        out += char(c);
    return out;
}

} // namespace

TEST(SmfSong, PlaysWhatGeneralMidiFilesHoldAndSaysWhyItCannot) {
    // 480 ticks a quarter at 120 beats a minute: 480 ticks are 500 ms.
    const QByteArray gmReset = Bytes({0, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    const QByteArray masterVolume = Bytes({0, 0xF0, 7, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7});
    struct TCase {
        const char* Name;
        QByteArray File;
        QString Error;                                     // a part of the reason; empty: it plays
        std::vector<std::pair<int, std::uint32_t>> Played; // ms, message
    };
    // Deltas have 7 bits a byte: 0x83 0x60 is 3 * 128 + 96 = 480 ticks, or 500 ms, and 0x81 0x70
    // is 240, or 250 ms. In the tempo row the second 480 ticks run at 250000 us a quarter, so the
    // note ends at 750 ms. Division 0xE728 is -25 and 40: 25 * 40 = 1000 ticks a second. A note on
    // of velocity 0 is passed on as it is, and system exclusive and meta events do not appear
    // among the messages.
    const TCase cases[] = {
        {"a GM reset and master volume first",
         Smf(0, 480, {gmReset + masterVolume + Bytes({0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0})}),
         "",
         {{0, 0x643C90}, {500, 0x3C80}}},
        {"running status runs on across a meta event and a note on of velocity 0",
         Smf(0, 480, {Bytes({0, 0x91, 60, 100, 0, 0xFF, 0x01, 1, 'x', 0x83, 0x60, 60, 0})}),
         "",
         {{0, 0x643C91}, {500, 0x3C91}}},
        {"a tempo change, on the tempo track, for every track",
         Smf(1, 480,
             {Bytes({0x83, 0x60, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}), // 250000 us a quarter from 500 ms
              Bytes({0x83, 0x60, 0x90, 62, 90, 0x83, 0x60, 0x80, 62, 0})}),
         "",
         {{500, 0x5A3E90}, {750, 0x3E80}}},
        {"SMPTE time: 25 frames of 40 ticks, a millisecond a tick",
         Smf(0, 0xE728, {Bytes({0x81, 0x48, 0xC3, 40, 0x64, 0xE3, 0, 0x40})}),
         "",
         {{200, 0x28C3}, {300, 0x4000E3}}},
        {"two tracks in time order",
         Smf(1, 480, {Bytes({0x83, 0x60, 0x92, 64, 1}), Bytes({0x81, 0x70, 0x93, 65, 2})}),
         "",
         {{250, 0x024193}, {500, 0x014092}}},
        {"format 2", Smf(2, 480, {Bytes({0, 0x90, 60, 100})}), "格式 2", {}},
        {"SMPTE with no frame rate", Smf(0, 0x8028, {Bytes({0, 0x90, 60, 100})}), "SMPTE", {}},
        {"a track cut short", Smf(0, 480, {Bytes({0, 0x90, 60, 100})}).chopped(3), "被截断", {}},
        {"a system message in a track", Smf(0, 480, {Bytes({0, 0xF2, 1, 2})}), "无法识别", {}},
        {"data without a status", Smf(0, 480, {Bytes({0, 60, 100})}), "无法识别", {}},
        {"an event cut by its track's end",
         QByteArray("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\3\0\x90\x3C", 25),
         "在事件中途截断",
         {}},
        {"no tracks", Smf(0, 480, {}), "没有音轨", {}},
        {"not a MIDI file", "RIFF....RMIDdata", "不是 MIDI 文件", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmfSong song;
        const QString why = ParseSmf(c.File, song);
        // The reason is matched by a part of its text, and a file that was refused gives no song
        // to play.
        if (!c.Error.isEmpty()) {
            EXPECT_TRUE(why.contains(c.Error)) << why.toStdString();
            continue;
        }
        ASSERT_EQ(why, "");
        EXPECT_EQ(song.Messages, std::int64_t(c.Played.size()));
        TSmfCursor cursor(song);
        std::vector<std::pair<int, std::uint32_t>> played;
        std::int64_t ns = 0;
        std::uint32_t msg = 0;
        // Next returns false both at the end and on a fault, so Error has to be asked afterwards
        // to tell the two apart. Adding half a millisecond before dividing rounds to the nearest
        // one.
        while (cursor.Next(ns, msg))
            played.push_back({int((ns + kMs / 2) / kMs), msg});
        EXPECT_EQ(cursor.Error(), "");
        EXPECT_EQ(played, c.Played);
    }
}

// Opens the main window with a small key map and records through the menu, as a player would.
// Tests then save, play back, close or restart the window and look at the menu, the indicator, the
// files and the messages sent.
class TakeWindow : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        // Q, W and E play on channels 0, 2 and 5, so a recorded take has notes or pedal on several
        // tracks. Space is the pedal for all three.
        Open("Key Q L 0 C4\nKey W R 2 D4\nKey E L 5 E4\nPedal Space\n");
        Takes = Window->Takes();
        ASSERT_TRUE(Takes);
    }
    // Stop only starts the end of a take; the save item becomes enabled once the worker is done,
    // and that is what this waits for. A failed ASSERT leaves this function but not the test that
    // called it.
    void Record(const std::function<void()>& play) {
        Takes->MenuRecStart->trigger();
        ASSERT_TRUE(Takes->Recorder()->Recording());
        play();
        Takes->MenuRecStop->trigger();
        ASSERT_TRUE(WaitFor([&] { return Takes->MenuRecSave->isEnabled(); }));
    }
    // Belongs to the window. After Window.reset() it points to nothing, and a test that starts the
    // window again has to fetch it anew before calling Record.
    TTakeControl* Takes = nullptr;
};

TEST_F(TakeWindow, TheMenuFollowsTheKeyboardStylesWithoutShortcuts) {
    const QList<QAction*> bar = Window->menuBar()->actions();
    ASSERT_GE(bar.size(), 6);
    const int key = bar.indexOf(Window->MenuKey->menuAction());
    ASSERT_GE(key, 0);
    ASSERT_LT(key + 1, bar.size());
    EXPECT_EQ(bar[key + 1], Takes->MenuRecord->menuAction());
    EXPECT_EQ(Takes->MenuRecord->title(), "录音");
    QStringList items;
    // Separators are actions too and are skipped, so the list holds just the texts a user can
    // choose, in their order.
    for (QAction* a : Takes->MenuRecord->actions()) {
        if (a->isSeparator()) continue;
        items << a->text();
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(items, (QStringList{"开始录音", "停止录音", "试听", "录音另存为…", "保存刚才弹的…",
                                  "保存最近 10 分钟…", "播放 MIDI 文件…", "停止播放", "节拍器",
                                  "节拍器速度（100）…", "拍号"}));
    // With no take and no file playing, starting is possible; stopping, saving and listening have
    // nothing to work on.
    EXPECT_TRUE(Takes->MenuRecStart->isEnabled());
    EXPECT_FALSE(Takes->MenuRecStop->isEnabled());
    EXPECT_FALSE(Takes->MenuRecSave->isEnabled());
    EXPECT_FALSE(Takes->MenuRecListen->isEnabled());
    EXPECT_FALSE(Takes->MenuPlayStop->isEnabled());
}

TEST_F(TakeWindow, KeysMouseAndPedalAreRecordedAndSaved) {
    // With 延音 on, the file would have its pedal down from the start; off, the pedal in the file is
    // the one played with Space.
    Window->MenuDelay->setChecked(false);
    Record([&] {
        EXPECT_TRUE(Takes->Indicator()->isVisible());
        EXPECT_TRUE(Takes->Indicator()->text().startsWith("● 录音 00:0"));
        Press(Key("Q"));
        QTest::qWait(30);
        Release(Key("Q"));
        // Apart in time: messages of one tick on two tracks have no order between them.
        QTest::qWait(10);
        Press(Key("W"));
        QTest::qWait(30);
        Release(Key("W"));
        QTest::qWait(10);
        Press(Key("Space"));
        Press(Piano("E4")); // the mouse on a piano key
        Release(Piano("E4"));
        Release(Key("Space"));
        // The notes and the pedal are up by now, so the reset adds no note off and no second pedal
        // up to what is counted below.
        Press(Key("Esc")); // a reset
        Release(Key("Esc"));
    });
    EXPECT_TRUE(Takes->MenuRecSave->isEnabled());
    EXPECT_TRUE(Takes->Indicator()->text().startsWith("录音未保存"));
    const QString path = ConfigFolder() + "/out/take.mid";
    Takes->SaveTo(path);
    // Both are needed: a save that fails also ends Saving, but leaves the take unsaved.
    ASSERT_TRUE(WaitFor([&] { return !Takes->Recorder()->Saving() && !Takes->Recorder()->Unsaved(); }));
    const TSmfFile f = ReadSmf(path);
    ASSERT_EQ(f.Error, "");
    QStringList notes;
    for (const TSmfMessage& m : f.Messages)
        if (m.Type.startsWith("note"))
            notes << QString("%1 %2 %3 %4").arg(m.Type).arg(m.Channel).arg(m.Data1).arg(m.Data2);
    EXPECT_EQ(notes.join(", ").toStdString(),
              (QStringList{"note_on 0 60 127", "note_off 0 60 127", "note_on 2 62 127", "note_off 2 62 127",
                           "note_on 0 64 127", "note_off 0 64 127"})
                  .join(", ")
                  .toStdString());
    QStringList pedal;
    for (const TSmfMessage& m : f.Messages)
        if (m.Type == "control_change" && m.Data1 == 64)
            pedal << QString("%1 %2").arg(m.Channel).arg(m.Data2);
    // Down and up on each channel the map plays on. One tick on three
    // tracks: no order between the channels.
    pedal.sort();
    EXPECT_EQ(pedal.join(", ").toStdString(), "0 0, 0 127, 2 0, 2 127, 5 0, 5 127");
    EXPECT_EQ(f.Tracks, 4); // tempo, channels 0, 2 and 5
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(TakeWindow, TheFileBeginsAsTheOutputWasAndKeepsEveryKeysReleaseUnderTheSustain) {
    // A violin on channel 0, and the pedal already down when the take begins.
    for (QAction* family : Window->MenuInstruments->actions())
        if (family->menu())
            for (QAction* a : family->menu()->actions())
                if (a->text().endsWith("小提琴")) a->trigger();
    struct TCase {
        const char* Name;
        bool Sustain;
        // The pedal of channel 0 in the file, "value@ms" with ms rounded to 100.
        const char* Pedal;
    };
    // Both rounds play the same thing: the pedal goes up at 300 ms and 延音 is switched off at 500.
    // While 延音 holds, the pedal going up changes nothing, so the file has its 0 at 500; without
    // it, at 300.
    const TCase cases[] = {
        {"延音 checked: the pedal holds from the start until 延音 is unchecked", true, "127@0, 0@500"},
        {"延音 unchecked: the player's own pedal", false, "127@0, 0@300"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Window->MenuDelay->setChecked(c.Sustain);
        // Pressed before the take starts, so no pedal message falls inside it. The 127 at 0 ms can
        // only come from the state the recorder puts first.
        Press(Key("Space"));
        Record([&] {
            Press(Key("Q"));
            QTest::qWait(100);
            Release(Key("Q"));
            QTest::qWait(100);
            Press(Key("W"));
            QTest::qWait(50);
            Release(Key("W"));
            QTest::qWait(50);
            Release(Key("Space")); // at 300 ms
            QTest::qWait(200);
            Window->MenuDelay->setChecked(false); // at 500 ms
            QTest::qWait(100);
        });
        const QString path = ConfigFolder() + "/start.mid";
        // Both rounds use this path. Without the removal the second could read the file of the
        // first and not notice a save that wrote nothing.
        QFile::remove(path);
        Takes->SaveTo(path);
        ASSERT_TRUE(
            WaitFor([&] { return !Takes->Recorder()->Unsaved() && Takes->MenuRecStart->isEnabled(); }));
        const TSmfFile f = ReadSmf(path);
        ASSERT_EQ(f.Error, "");
        QStringList atStart, pedal;
        // A note that is missing leaves both its times at -1 and so a length of 0, which is
        // outside both tolerances below: 0.100 and 0.050 with 0.040 either way.
        double on = -1, off = -1, on2 = -1, off2 = -1;
        for (const TSmfMessage& m : f.Messages) {
            if (m.Channel == 0 && m.Seconds == 0 && m.Type != "note_on")
                atStart << QString("%1 %2 %3").arg(m.Type).arg(m.Data1).arg(m.Data2);
            // Ten times the seconds, rounded, times 100: an event at 0.312 s prints as 300. This
            // takes up the delays of the waits above.
            if (m.Channel == 0 && m.Type == "control_change" && m.Data1 == 64)
                pedal << QString("%1@%2").arg(m.Data2).arg(qRound(m.Seconds * 10) * 100);
            if (m.Type == "note_on" && m.Data1 == 60) on = m.Seconds;
            if (m.Type == "note_off" && m.Data1 == 60) off = m.Seconds;
            if (m.Type == "note_on" && m.Data1 == 62) on2 = m.Seconds;
            if (m.Type == "note_off" && m.Data1 == 62) off2 = m.Seconds;
        }
        // In order: bank 0/0, program 40 for the violin, volume 100, pan 64 in the middle,
        // expression 127 and the pedal down. They stand in the file at time 0, so another player
        // starts from the same sound.
        for (const char* state :
             {"control_change 0 0", "control_change 32 0", "program_change 40 0", "control_change 7 100",
              "control_change 10 64", "control_change 11 127", "control_change 64 127"})
            EXPECT_TRUE(atStart.contains(state)) << state << " in " << atStart.join(", ").toStdString();
        EXPECT_EQ(pedal.join(", ").toStdString(), c.Pedal);
        // Each note as long as its key was held, whatever held the sound.
        EXPECT_NEAR(off - on, 0.100, 0.040);
        EXPECT_NEAR(off2 - on2, 0.050, 0.040);
        // A track is named after the instrument of its channel. Channel 2 was not changed, so the
        // second track has the piano's name.
        EXPECT_TRUE(f.Meta.contains("track_name 1 小提琴")) << f.Meta.join(", ").toStdString();
        EXPECT_TRUE(f.Meta.contains("track_name 2 平台钢琴")) << f.Meta.join(", ").toStdString();
    }
}

TEST_F(TakeWindow, ClosingWithAnUnsavedTakeAsksAndDiscardingCloses) {
    Record([&] { Press(Piano("C4")); });
    const QString recovery = Takes->Recorder()->RecoveryPath();
    ASSERT_TRUE(QFile::exists(recovery));
    // Closing is refused for now and returns at once, with the question open beside the window.
    // The answer given below is what closes it.
    Window->close();
    EXPECT_TRUE(Window->isVisible()) << "the take is not lost by closing";
    auto* box = Window->findChild<QMessageBox*>("UnsavedTakeBox");
    ASSERT_TRUE(box);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "不保存") b->click();
    EXPECT_FALSE(Window->isVisible());
    // Choosing not to save drops the take for good, its recovery file included; otherwise it would
    // be offered at the next start.
    EXPECT_FALSE(QFile::exists(recovery));
}

TEST_F(TakeWindow, MessagesLostToAStalledDiskAreShownWithTheirCount) {
    std::atomic<bool> slow{true}, inSync{false};
    Takes->Recorder()->setSync([&](int fd) {
        inSync = true;
        while (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ::fdatasync(fd);
    });
    Takes->Recorder()->setFlushMs(0);
    Takes->MenuRecStart->trigger();
    // One message gives the worker something to sync, so that it gets stuck before the ring is
    // filled.
    Press(Piano("C4"));
    ASSERT_TRUE(WaitFor([&] { return inSync.load(); }));
    // The key press has left the ring by now, so kCapacity messages fit and 250 are lost. That the
    // messages are all the same makes no difference; each takes its own place.
    for (std::size_t i = 0; i < TTakeRing::kCapacity + 250; ++i)
        Takes->Recorder()->Tapped(0x7F40B0);
    slow = false;
    ASSERT_TRUE(WaitFor([&] { return Takes->Indicator()->text().contains("⚠"); }));
    EXPECT_TRUE(Takes->Indicator()->text().endsWith("⚠ 250")) << Takes->Indicator()->text().toStdString();
    EXPECT_TRUE(Takes->Indicator()->toolTip().contains("250 个事件没有录下"));
    Takes->MenuRecStop->trigger();
    // The worker has to be done before the sync function is replaced. The old one holds slow and
    // inSync by reference, which end with this test body, while the recorder lives on in the
    // window.
    ASSERT_TRUE(WaitFor([&] { return Takes->Recorder()->Finished(); }));
    Takes->Recorder()->setSync(
        [](int fd) { return ::fdatasync(fd); }); // nothing of this scope is left behind
}

TEST_F(TakeWindow, ClosingDuringASaveFinishesTheSaveAndThenCloses) {
    Record([&] {
        // So many notes make the save long enough to be still running at the check right after
        // SaveTo.
        for (int i = 0; i < 2000; ++i) {
            Press(Piano("C4"));
            Release(Piano("C4"));
        }
    });
    const QString path = ConfigFolder() + "/closing.mid";
    Takes->SaveTo(path);
    ASSERT_TRUE(Takes->Recorder()->Saving());
    // Nothing is clicked from here on: the window stays until the save is done and then closes by
    // itself.
    Window->close();
    ASSERT_TRUE(WaitFor([&] { return !Window->isVisible(); })) << "closed once saved";
    EXPECT_FALSE(Takes->Recorder()->Unsaved());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(TakeWindow, ATakeLeftBehindIsOfferedAtTheNextStart) {
    Window->MenuDelay->setChecked(false);
    Record([&] {
        Press(Piano("C4"));
        Release(Piano("C4"));
    });
    const QString recovery = Takes->Recorder()->RecoveryPath();
    // Destroying the window skips the question that close() asks, and it frees the lock on the
    // recovery file, so the next start can find it.
    Window.reset(); // as a crash would leave it: the recovery file stays
    ASSERT_TRUE(QFile::exists(recovery));
    Start(0);
    QMessageBox* box = nullptr;
    // The box comes some time after the start, so it is looked for by its object name until it is
    // there.
    ASSERT_TRUE(WaitFor([&] { return (box = Window->findChild<QMessageBox*>("RecoveryBox")) != nullptr; }));
    EXPECT_TRUE(box->text().contains("1 个音")) << box->text().toStdString();
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "恢复并保存…") b->click();
    EXPECT_TRUE(Window->Takes()->Recorder()->Unsaved());
    // The box counts notes and the recorder counts messages: one note is a note on and a note off,
    // hence 2.
    EXPECT_EQ(Window->Takes()->Recorder()->Count(), 2u);
    EXPECT_TRUE(Window->findChild<QFileDialog*>("TakeSaveDialog"));
}

TEST_F(TakeWindow, ATakePutOffStaysOfferedWhateverIsRecordedMeanwhileAndEachBoxActsOnItsOwn) {
    Window->MenuDelay->setChecked(false);
    // Records a take of n notes. The number shows again in the box's text, which is how the takes
    // are told apart below.
    auto notes = [&](int n) {
        Record([&] {
            for (int i = 0; i < n; ++i) {
                Press(Piano("C4"));
                Release(Piano("C4"));
            }
        });
    };
    // Puts off every box that comes up and returns their texts in order. It ends when no box
    // appears for 1.5 seconds, or after five, so a box that kept coming back could not hang the
    // test.
    auto boxes = [&] {
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            QMessageBox* box = nullptr;
            if (!WaitFor([&] { return (box = Window->findChild<QMessageBox*>("RecoveryBox")) != nullptr; },
                         1500))
                break;
            texts << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "以后再说") b->click();
            // Gives the box just clicked time to go away, so the next search does not find the
            // same one.
            QTest::qWait(20);
        }
        return texts;
    };
    notes(1);
    Window.reset(); // left behind
    Start(0);
    ASSERT_EQ(boxes().size(), 1);
    // Record uses this pointer, and the old window it came from is gone.
    Takes = Window->Takes();
    // Two takes meanwhile: one saved, one left behind too.
    notes(2);
    Takes->SaveTo(ConfigFolder() + "/two.mid");
    ASSERT_TRUE(WaitFor([&] { return !Takes->Recorder()->Unsaved() && Takes->MenuRecStart->isEnabled(); }));
    notes(3);
    Window.reset();
    Start(0);
    // Three takes were recorded, with 1, 2 and 3 notes. The one of 2 was saved, so the two others
    // are offered, the older first.
    const QStringList offered = boxes();
    ASSERT_EQ(offered.size(), 2) << offered.join("\n").toStdString();
    EXPECT_TRUE(offered[0].contains("1 个音")) << "the first, put off, still offered";
    EXPECT_TRUE(offered[1].contains("3 个音"));
    EXPECT_TRUE(offered[1].contains("录于"));

    // A box answered while the recorder keeps a take of its own acts on the take it asked about.
    Takes = Window->Takes();
    Window.reset();
    Start(0);
    Takes = Window->Takes();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = Window->findChild<QMessageBox*>("RecoveryBox")) != nullptr; }));
    // Each box carries the path of the take it asks about. Its buttons act on that path and not on
    // whatever the recorder holds at the time.
    const QString first = box->property("recoveryPath").toString();
    // Hidden but not closed: the box still waits for an answer, and its buttons can still be
    // clicked.
    box->hide(); // as if moved aside: the player records meanwhile
    Takes->MenuRecStart->trigger();
    Press(Piano("D4"));
    Release(Piano("D4"));
    Takes->MenuRecStop->trigger();
    ASSERT_TRUE(WaitFor([&] { return Takes->MenuRecSave->isEnabled(); }));
    const QString own = Takes->Recorder()->RecoveryPath();
    // Discarding here must remove the file named in the box and leave the new take alone, both its
    // file and its unsaved state in the recorder.
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "丢弃") b->click();
    EXPECT_FALSE(QFile::exists(first)) << "the take it asked about is dropped";
    EXPECT_TRUE(QFile::exists(own)) << "not the one recorded meanwhile";
    EXPECT_TRUE(Takes->Recorder()->Unsaved());
}

TEST_F(TakeWindow, PlaybackLightsTheKeysAndStoppingLetsEveryNoteGo) {
    QTemporaryDir dir;
    // C4 on channel 0 (mapped to Q), then D4 on channel 2 held with the pedal.
    const QString path = WriteTemp(dir, "song.mid",
                                   WriteSmf({{0, 0x643C90},
                                             {150 * kMs, 0x3C80},
                                             {200 * kMs, 0x7F40B2},
                                             {210 * kMs, 0x643E92},
                                             {5000 * kMs, 0x3E82}},
                                            6000 * kMs));
    // Set up before playing, so that it catches the very first message of the file.
    TMidiRecorder sent;
    const TColor up = Piano("C4")->BrushColor();
    Takes->PlayFile(path);
    // Waiting for either outcome lets a file that is refused fail at once with its message and not
    // by a time-out.
    ASSERT_TRUE(WaitFor([&] { return Takes->Playing() || !Reports.isEmpty(); })) << "read on a worker";
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
    EXPECT_TRUE(Takes->Indicator()->text().contains("song.mid"));
    ASSERT_TRUE(WaitFor([&] { return Piano("C4")->BrushColor() != up; }, 2000)) << "C4 lights";
    EXPECT_NE(Key("Q")->BrushColor(), Key("Q")->UpColor()) << "the mapped computer key lights too";
    ASSERT_TRUE(WaitFor([&] { return Piano("D4")->BrushColor() != Piano("D4")->UpColor(); }, 2000));
    EXPECT_EQ(Piano("C4")->BrushColor(), up) << "C4 ended";
    // The file would hold D4 until 5000 ms, so at this point the note and the pedal on channel 2
    // are both down and have to be ended by the stop.
    Takes->MenuPlayStop->trigger();
    EXPECT_FALSE(Takes->Playing());
    EXPECT_EQ(Piano("D4")->BrushColor(), Piano("D4")->UpColor());
    const QList<DWORD> shorts = sent.Shorts();
    ASSERT_GE(shorts.size(), 6);
    // The file's own messages go out unchanged and with nothing before them. From the fifth on it
    // is what the stop sent.
    EXPECT_EQ(shorts.mid(0, 4), (QList<DWORD>{0x643C90, 0x003C80, 0x7F40B2, 0x643E92}));
    EXPECT_TRUE(shorts.mid(4).contains(0x0040B2)) << "pedal up";
    EXPECT_TRUE(shorts.mid(4).contains(0x003E82)) << "D4 let go";
    QTest::qWait(100);
    EXPECT_EQ(sent.Shorts().size(), shorts.size()) << "nothing after the stop";
}

TEST_F(TakeWindow, ListeningPlaysTheTakeOnTheKeysLeavesNoTraceAndTheTakeCanStillBeSaved) {
    Window->MenuDelay->setChecked(false);
    Record([&] {
        Press(Key("Q"));
        QTest::qWait(300);
        Release(Key("Q"));
        Press(Key("W"));
        // The long D4 leaves time to save and then stop while the note is still sounding in the
        // playback.
        QTest::qWait(2000);
        Release(Key("W"));
    });
    // Live is the state of the output's channels as the recorder follows it, and the buffer of
    // Keep holds what was played lately. Both are noted so that listening can be shown to change
    // neither.
    const TChannelState before = Takes->Recorder()->Live();
    const std::size_t kept = Takes->Keep()->Buffer().Size();
    ASSERT_TRUE(Takes->MenuRecListen->isEnabled());
    TMidiRecorder sent;
    Takes->MenuRecListen->trigger();
    ASSERT_TRUE(WaitFor([&] { return Takes->Playing(); }));
    EXPECT_TRUE(Takes->Indicator()->text().contains("未保存的录音"));
    ASSERT_TRUE(WaitFor([&] { return Piano("C4")->BrushColor() != Piano("C4")->UpColor(); }, 2000));
    EXPECT_NE(Key("Q")->BrushColor(), Key("Q")->UpColor()) << "the computer key lights too";
    ASSERT_TRUE(WaitFor([&] { return Piano("D4")->BrushColor() != Piano("D4")->UpColor(); }, 2000));
    // Saved while it plays, and it plays on.
    const QString path = ConfigFolder() + "/out/heard.mid";
    ASSERT_TRUE(Takes->MenuRecSave->isEnabled());
    // Saving removes the recovery file and clears the unsaved mark, but the playback runs on and
    // the take can be listened to again.
    Takes->SaveTo(path);
    ASSERT_TRUE(WaitFor([&] { return !Takes->Recorder()->Saving(); }));
    EXPECT_FALSE(Takes->Recorder()->Unsaved());
    EXPECT_TRUE(Takes->Playing());
    Takes->MenuPlayStop->trigger();
    EXPECT_FALSE(Takes->Playing());
    EXPECT_EQ(Piano("D4")->BrushColor(), Piano("D4")->UpColor());
    EXPECT_EQ(Key("W")->BrushColor(), Key("W")->UpColor());
    EXPECT_EQ(Takes->Recorder()->Live(), before) << "every channel as it was";
    EXPECT_TRUE(sent.Shorts().contains(0x3E82)) << "D4 let go";
    EXPECT_EQ(Takes->Keep()->Buffer().Size(), kept) << "what was played back is not kept as played";
    EXPECT_TRUE(Takes->MenuRecListen->isEnabled()) << "heard again after saving";
    EXPECT_EQ(ReadSmf(path).Error, "");
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(TakeWindow, AFileLeavesNoTraceOnTheOutput) {
    QTemporaryDir dir;
    // Volume 5, bank 127 and a program on channel 0, a pitch bend range on the
    // drums, then notes that are still held when the file is stopped.
    const QString path = WriteTemp(
        dir, "loud.mid",
        Smf(0, 480, {Bytes({0,   0xB0, 7,    5,  0,   0xB0, 0,    127, 0,   0xC0, 10,   0,    0xB0, 10,   0,
                            0,   0xB9, 101,  0,  0,   0xB9, 100,  0,   0,   0xB9, 6,    12,   0,    0xB9, 0,
                            127, 0,    0x90, 60, 100, 0,    0x99, 38,  100, 0x8F, 0x00, 0x80, 60,   0})}));
    // The file ends its note on channel 0 only after 0x8F 0x00 = 15 * 128 = 1920 ticks, two
    // seconds, and never ends the one on the drums. Both are held at the stop below.
    const TChannelState before = Takes->Recorder()->Live();
    TMidiRecorder sent;
    Takes->PlayFile(path);
    ASSERT_TRUE(WaitFor([&] { return Takes->Playing(); }));
    ASSERT_TRUE(WaitFor([&] { return sent.Shorts().contains(0x643C90); }));
    // Shows that the file did change the output; without this the comparison after the stop would
    // prove nothing.
    EXPECT_NE(Takes->Recorder()->Live(), before);
    Takes->MenuPlayStop->trigger();
    EXPECT_EQ(Takes->Recorder()->Live(), before) << "every channel as it was";
    const QList<DWORD> shorts = sent.Shorts();
    // Cut at the file's own note on, so that only what followed it is searched: the note off,
    // controllers reset on channels 0 and 9, volume back to 0x64 = 100, bank and program back to
    // 0, and the parameter number nulled on the drums.
    const QList<DWORD> after = shorts.mid(shorts.lastIndexOf(0x643C90));
    for (DWORD m : {0x3C80u, 0x79B0u, 0x79B9u, 0x6407B0u, 0x00B0u, 0x00C0u, 0x00B9u, 0x7F65B9u})
        EXPECT_TRUE(after.contains(m)) << std::hex << m;
}

TEST_F(TakeWindow, AFileThatCannotBePlayedIsOneMessage) {
    QTemporaryDir dir;
    Takes->PlayFile(WriteTemp(dir, "bad.mid", "not midi at all"));
    ASSERT_TRUE(WaitFor([&] { return !Reports.isEmpty(); }));
    // A little more time, so that a second message for the same file would show.
    QTest::qWait(50);
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].startsWith("无法播放 ")) << Reports[0].toStdString();
    EXPECT_FALSE(Takes->Playing());
}

TEST_F(TakeWindow, AFiftyMegabyteFileIsReadOnAWorkerWhileTheKeysPlayAndThenPlays) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.mid");
    ASSERT_TRUE(WriteBigSmf(path, 50 << 20));
    TMidiRecorder sent;
    Takes->PlayFile(path);
    // PlayFile returns while the worker is still reading, and the indicator already names the
    // file.
    EXPECT_TRUE(Takes->Indicator()->text().startsWith("正在打开 big.mid"));
    // The file is being read: a key sounds at once all the same.
    Press(Key("Q"));
    Release(Key("Q"));
    EXPECT_FALSE(Takes->Playing());
    // The key's note on is the first message sent: opening the file has put nothing before it, and
    // the key did not wait for the reading to end.
    EXPECT_EQ(sent.Shorts().mid(0, 1), QList<DWORD>{0x7F3C90});
    ASSERT_TRUE(WaitFor([&] { return Takes->Playing() || !Reports.isEmpty(); }, 30000));
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] { return sent.Shorts().size() > 200; }, 5000)) << "its notes are played";
    Takes->MenuPlayStop->trigger();
    EXPECT_FALSE(Takes->Playing());
}

// The child of the test below: records note ons, one every 5 ms, telling
// each on its output, until it is killed.
TEST(TakeRecoveryChild, PlaysUntilKilled) {
    // In a normal run the variable is not set and the test is skipped. Without that check the loop
    // below, which has no end, would hang the whole run.
    const QByteArray path = qgetenv("BRINDLET_TAKE_CHILD");
    if (path.isEmpty()) GTEST_SKIP() << "runs as the child of AfterKillNine...";
    TTakeRecorder r(QString::fromLocal8Bit(path));
    r.Start();
    for (std::uint32_t i = 0;; ++i) {
        r.Tapped(0x640090 | (i % 128) << 8);
        // Printed after the tap, so a number that reaches the parent stands for a message the
        // recorder already has. The flush is needed because output to a pipe is otherwise held
        // back in large blocks.
        std::printf("%u\n", i);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(TakeRecovery, AfterKillNineHoldsEveryNotePlayedUpToTheLastFlush) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state/brindlet/takes");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLET_TAKE_CHILD", path);
    child.setProcessEnvironment(env);
    // The child is this same program, told by the filter to run just the test above and by the
    // environment where to record.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TakeRecoveryChild.PlaysUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    // Returns the last number that came in whole. The final piece after the split has no line end
    // yet and may be cut: of "199\n20" it takes 199. Lines that do not begin with a digit are the
    // test framework's own, and -1 means that no number has come yet.
    auto lastSent = [&] {
        out += child.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (!lines[i].isEmpty() && lines[i][0] >= '0' && lines[i][0] <= '9' && i + 1 < lines.size())
                return lines[i].toLongLong();
        return -1ll;
    };
    ASSERT_TRUE(WaitFor([&] { return lastSent() >= 200; }, 10000));
    // Everything sent by now has been flushed once a flush period (200 ms) and
    // the worker's wake (10 ms) have passed; the child keeps playing meanwhile.
    const long long flushed = lastSent();
    QTest::qWait(400);
    ::kill(pid_t(child.processId()), SIGKILL);
    // The lock on the recovery file goes with the process, so the search has to wait until the
    // child is really gone.
    child.waitForFinished(5000);
    std::vector<TRecoveredTake> found = FindRecoveredTakes(path, {});
    ASSERT_EQ(found.size(), 1u) << "the killed take's file, no longer locked";
    const std::vector<TTakeEvent> events = Played(found[0].Events);
    // Numbers begin at 0: if 200 was the last one seen, 201 notes had been sent, so the file must
    // hold more than 200. Later notes may be there too.
    ASSERT_GT(qsizetype(events.size()), flushed) << "notes sent " << flushed + 1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Checked from the first event on, so a gap or a doubled line anywhere in the file would
        // show and not just a short count.
        ASSERT_EQ(events[i].Msg, 0x640090u | std::uint32_t(i % 128) << 8) << i;
        if (i) {
            ASSERT_GE(events[i].Ns, events[i - 1].Ns);
        }
    }
    std::printf("recovery after kill -9: %lld notes sent 400 ms before the kill, %zu in the file\n",
                flushed + 1, events.size());
}

// Pictures of the menu (Chinese, then English), of a take in progress and of
// a file playing, into $BRINDLET_TAKE_SHOTS; skipped without it.
TEST_F(TakeWindow, Pictures) {
    const QString out = qEnvironmentVariable("BRINDLET_TAKE_SHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "set BRINDLET_TAKE_SHOTS to a folder";
    QDir().mkpath(out);
    // The menu is a window of its own and is not in the picture Window->grab() takes, so its
    // picture is drawn on top at the place where it stands. popup returns at once; exec would
    // block here until the menu closed.
    auto menuShot = [&](TTakeControl* takes, const QString& name) {
        const QRect item = Window->menuBar()->actionGeometry(takes->MenuRecord->menuAction());
        takes->MenuRecord->popup(Window->menuBar()->mapToGlobal(item.bottomLeft()));
        QTest::qWait(200);
        QPixmap shot = Window->grab();
        QPainter p(&shot);
        p.drawPixmap(Window->mapFromGlobal(takes->MenuRecord->pos()), takes->MenuRecord->grab());
        // The painter has to let go of the pixmap before it is saved.
        p.end();
        takes->MenuRecord->hide();
        EXPECT_TRUE(shot.save(out + "/" + name));
    };
    menuShot(Takes, "menu-zh.png");

    Takes->MenuRecStart->trigger();
    Press(Key("Q"));
    Press(Key("W"));
    QTest::qWait(2300);
    Takes->Indicator()->repaint();
    EXPECT_TRUE(Window->grab().save(out + "/recording.png"));
    Release(Key("Q"));
    Release(Key("W"));
    Takes->MenuRecStop->trigger();
    ASSERT_TRUE(WaitFor([&] { return Takes->MenuRecSave->isEnabled(); }));
    const QString song = ConfigFolder() + "/Prelude.mid";
    Takes->SaveTo(song);
    ASSERT_TRUE(WaitFor([&] { return !Takes->Recorder()->Unsaved(); }));
    // The take was saved to clear the unsaved state. Its file is then replaced by a written one,
    // so the picture shows the same notes each time.
    QFile::remove(song);
    QFile f(song);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.fileName());
    f.write(WriteSmf({{0, 0x643C90}, {0, 0x503E92}, {0, 0x504090}, {4000 * kMs, 0x3C80}}, 5000 * kMs));
    // Closed by hand because f lives to the end of the test, and the notes must be on disk before
    // PlayFile reads them.
    f.close();
    Takes->PlayFile(song);
    ASSERT_TRUE(WaitFor([&] { return Takes->Playing(); }));
    QTest::qWait(600);
    EXPECT_TRUE(Window->grab().save(out + "/playing.png"));
    Takes->StopPlayClick();

    QTranslator en;
    ASSERT_TRUE(en.load(QStringLiteral(BRINDLET_BINARY_DIR "/translations/brindlet_en.qm")));
    // Installed before the window is started again, so that its menus are built with the English
    // texts.
    QCoreApplication::installTranslator(&en);
    Start(0);
    menuShot(Window->Takes(), "menu-en.png");
    // Other tests compare Chinese texts, so the translation must not stay installed.
    QCoreApplication::removeTranslator(&en);
}
