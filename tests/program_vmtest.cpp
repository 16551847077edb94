// The real program on a real sequencer and sound card (the test VM:
// scripts/with-vm.sh), as other programs see it: aconnect lists its two ports,
// aseqdump hears the keys typed, its own output wired to its input makes no
// loop, and FluidSynth's alsa driver plays the keys into the loopback card.
#include "support/uLoopbackRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uWaitFor.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Held for ms, by XTest on the VM's X server: the program hears it through its system-wide hook.
void Type(const QString& key, int ms = 80) {
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), key});
    QTest::qWait(ms);
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), key});
}

// Whatever fails, a program started does not outlive the test.
struct TEnd {
    QProcess& P;
    ~TEnd() {
        if (P.state() == QProcess::NotRunning) return;
        P.kill();
        P.waitForFinished(3000);
    }
};

// The note ons an aseqdump run has printed so far, as note numbers.
QList<int> NoteOns(QProcess& dump, QString& text) {
    text += QString::fromLocal8Bit(dump.readAllStandardOutput());
    QList<int> notes;
    static const QRegularExpression on(QStringLiteral("Note on +\\d+, note (\\d+), velocity [1-9]"));
    for (auto m = on.globalMatch(text); m.hasNext();)
        notes.append(m.next().captured(1).toInt());
    return notes;
}

TEST(ProgramOnAlsa, OtherProgramsSeeItsPortsAndHearItsKeysAndTheCardPlaysThem) {
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/snd/seq")) && TLoopbackRecorder::Available())
        << "no sequencer or loopback card: this test runs in the test VM (scripts/with-vm.sh)";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    TLoopbackRecorder recorder;
    ASSERT_TRUE(recorder.Start()) << recorder.Errors().toStdString();

    QProcess app;
    app.start(QStringLiteral(BRINDLET_EXE),
              {QStringLiteral("--new-instance"), QStringLiteral("--audio-driver"), QStringLiteral("alsa"),
               QStringLiteral("--soundfont"), QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2")});
    ASSERT_TRUE(app.waitForStarted());
    const TEnd endApp{app};
    QString ports;
    const bool listed = WaitFor(
        [&] {
            ports = RunTool(QStringLiteral("aconnect"), {QStringLiteral("-l")});
            return ports.contains(QStringLiteral("'Brindlet in "));
        },
        30000);
    ASSERT_TRUE(listed) << ports.toStdString();
    const auto client = QRegularExpression(QStringLiteral("client (\\d+): 'Brindlet'")).match(ports);
    ASSERT_TRUE(client.hasMatch()) << ports.toStdString();
    const QString block = ports.mid(client.capturedEnd()).section(QStringLiteral("client "), 0, 0);
    EXPECT_TRUE(block.contains(QRegularExpression(QStringLiteral("0 'Brindlet +'")))) << block.toStdString();
    EXPECT_TRUE(block.contains(QRegularExpression(QStringLiteral("1 'Brindlet in +'"))))
        << block.toStdString();

    // The output opens and the SoundFont loads in the background, and a key
    // pressed before the output plays is silent: wait until a key is heard
    // (seconds under software emulation beside other machines), before anything is counted.
    const bool warm = WaitFor(
        [&] {
            recorder.Clear();
            Type(QStringLiteral("q"), 200);
            const std::vector<float> s = recorder.RecordFor(300);
            return !s.empty() && Db(Rms(s, 0, s.size())) > -50;
        },
        30000);
    ASSERT_TRUE(warm) << "the program's output never played a key";
    QTest::qWait(1500); // the warm-up note dies away

    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    // Line by line, not in blocks as into any pipe.
    dump.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("aseqdump"),
                                          QStringLiteral("-p"), QStringLiteral("Brindlet:0")});
    const TEnd endDump{dump};
    QString dumped;
    ASSERT_TRUE(WaitFor(
        [&] {
            NoteOns(dump, dumped);
            return dumped.contains(QStringLiteral("Waiting for data"));
        },
        10000))
        << dumped.toStdString();

    // Q held: C4 at its pitch on the card; then W and E.
    recorder.Clear();
    Type(QStringLiteral("q"), 600);
    // The card's frames reach the recorder late when the emulated machine is
    // busy: wait for as many as the hold and its release took, a few seconds at most.
    std::vector<float> heard = recorder.RecordFor(300);
    for (int i = 0; i < 50 && heard.size() < std::size_t(TLoopbackRecorder::Rate * 9 / 10); ++i)
        heard = recorder.RecordFor(100);
    std::size_t onset = 0;
    while (onset + 480 <= heard.size() && Db(Rms(heard, onset, onset + 480)) < -40)
        onset += 480;
    ASSERT_GT(heard.size(), onset + 9600) << "nothing above -40 dBFS on the loopback card";
    EXPECT_NEAR(FundamentalHz(heard, onset, onset + 9600, TLoopbackRecorder::Rate), 261.63, 261.63 * 0.02);
    Type(QStringLiteral("w"));
    Type(QStringLiteral("e"));
    EXPECT_TRUE(WaitFor([&] { return NoteOns(dump, dumped).size() >= 3; }, 3000));
    EXPECT_EQ(NoteOns(dump, dumped), (QList<int>{60, 62, 64})) << dumped.toStdString();

    // Its output wired to its own input: R is one note, not an echo without end.
    RunTool(QStringLiteral("aconnect"), {QStringLiteral("Brindlet:0"), QStringLiteral("Brindlet:1")});
    Type(QStringLiteral("r"));
    QTest::qWait(500);
    EXPECT_EQ(NoteOns(dump, dumped), (QList<int>{60, 62, 64, 65})) << dumped.toStdString();

    dump.terminate();
    dump.waitForFinished(3000);
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("snd-seq"))) << "a sequencer is here: " << err.toStdString();
}

} // namespace
