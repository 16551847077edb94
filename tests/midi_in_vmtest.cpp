// The main window on a real sequencer (the test VM: scripts/with-vm.sh), with
// a MIDI keyboard as the kernel shows one: a snd-virmidi port, played with
// amidi. Its notes sound, light their keys and let go when the keyboard is
// disconnected or unplugged; the other ports are output devices 1..n; and
// nothing tells of a missing sequencer.
#include "app/uSoundSource.h"
#include "audio/uMidiOut.h"
#include "platform/seq/uSequencer.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uWaitFor.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr TColor kRight = 0xDCA366;

// The keyboard: card 2's first raw MIDI port and its sequencer client.
const QString kRawPort = QStringLiteral("hw:2,0");
const QString kSeqPort = QStringLiteral("Virtual Raw MIDI 2-0:0");
const QString kUnbind = QStringLiteral("echo snd_virmidi.0 > /sys/bus/platform/drivers/snd_virmidi/%1");

// Runs a tool to its end; its output, or why it failed, for the report.
// Runs a command (program first) to its end; false, with its output in the
// report, when it fails.
bool Ok(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000)) p.kill();
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    ADD_FAILURE() << command.join(' ').toStdString() << ": " << p.readAll().toStdString();
    return false;
}

class MidiInOnAlsa : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
            << "no ALSA sequencer: this test runs in the test VM (scripts/with-vm.sh)";
        TSynthSettings s = Engine.Settings();
        s.SoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
        s.SearchSoundFonts = false;
        Engine.SetSettings(s);
        Open("Key Q R 0 A4\n");
    }
    // Device 0's sound over the next 200 ms, rendered: its level and pitch.
    static std::pair<double, double> Sound() {
        std::vector<float> left(9600), right(left.size());
        EXPECT_TRUE(TSynthEngine::Device0().Render(left.data(), right.data(), int(left.size())));
        return {Db(Rms(left)), FundamentalHz(left, 0, left.size(), 48000)};
    }
    bool Lit() const { return Piano("A4")->BrushColor() == kRight && Key("Q")->BrushColor() == kRight; }
    bool Dark() const {
        return Piano("A4")->BrushColor() == Piano("A4")->UpColor() &&
               Key("Q")->BrushColor() == Key("Q")->UpColor();
    }
};

TEST_F(MidiInOnAlsa, AKeyboardsNoteSoundsLightsAndLetsGoWhenTheKeyboardGoes) {
    const struct {
        const char* Name;
        QStringList Goes, Back; // commands
    } cases[] = {
        {"disconnected", {"aconnect", "-d", kSeqPort, "Brindlet:1"}, {}},
        // the card's driver lets go of it, as when a USB keyboard is pulled out
        {"unplugged", {"sh", "-c", kUnbind.arg("unbind")}, {"sh", "-c", kUnbind.arg("bind")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMidiRecorder rec;
        ASSERT_TRUE(Ok({"aconnect", kSeqPort, "Brindlet:1"}));
        ASSERT_TRUE(Ok({"amidi", "-p", kRawPort, "-S", "90 45 64"})); // A4 on channel 0
        ASSERT_TRUE(WaitFor([&] { return Lit(); }, 2000))
            << "A4 and Q are not lit in the right hand's colour";
        EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOnMsg(0, 69, 100)});
        const auto [db, hz] = Sound();
        EXPECT_GT(db, -50);
        EXPECT_NEAR(hz, 440.0, 440.0 * 0.02);

        rec.Clear();
        ASSERT_TRUE(Ok(c.Goes));
        EXPECT_TRUE(WaitFor([&] { return Dark(); }, 2000)) << "the keyboard went and its note is still lit";
        EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOffMsg(0, 69, 0)});
        if (!c.Back.isEmpty()) {
            ASSERT_TRUE(Ok(c.Back));
        }
    }
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

// The sequencer's writable ports are output devices 1..n: a key played on
// the second keyboard's port comes out of its raw MIDI device.
TEST_F(MidiInOnAlsa, AnotherPortAsTheOutputGetsTheKeysAndNoSequencerIsMissing) {
    Window->MenuOpen->trigger();
    auto* dialog = Window->findChild<TSoundSourceDialog*>();
    ASSERT_TRUE(dialog);
    QComboBox* output = dialog->Output();
    const int row = output->findText(QStringLiteral("VirMIDI 2-1"), Qt::MatchContains);
    ASSERT_GE(row, 1) << "the keyboard's port is no output device";
    EXPECT_LT(output->findText(QStringLiteral("modprobe"), Qt::MatchContains), 0) << "a sequencer is here";
    Window->MenuShow->trigger();
    auto* status = Window->findChild<TSoundStatusDialog*>();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->Text().contains(QStringLiteral("modprobe"))) << status->Text().toStdString();

    // What reaches the port, as the keyboard's raw device reads it, line by line.
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("stdbuf"), {"-oL", "amidi", "-p", "hw:2,1", "-d"});
    ASSERT_TRUE(dump.waitForStarted());
    output->setCurrentIndex(row);
    dialog->Apply();
    EXPECT_EQ(Window->MidOut()->GetDeviceID(), output->itemData(row).toUInt());
    // Played until it arrives: what the port gets before amidi opens the device is lost.
    QString bytes;
    const bool arrived = WaitFor(
        [&] {
            Press(Key("Q"));
            QTest::qWait(100);
            Release(Key("Q"));
            bytes += QString::fromLocal8Bit(dump.readAll()).remove(' ');
            return bytes.contains(QStringLiteral("90457F"));
        },
        5000);
    dump.kill();
    dump.waitForFinished(3000);
    EXPECT_TRUE(arrived) << "A4 at full velocity on channel 0: " << bytes.toStdString();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

} // namespace
