// The sound-source menu: the dialog that switches output, SoundFont, driver
// and latency without a restart and remembers them, and the engine's state.
#include "app/uSettings.h"
#include "app/uSettingsFile.h"
#include "app/uSoundSource.h"
#include "audio/uMidiOut.h"
#include "platform/seq/uSequencer.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Before anything reads a setting: the user's own settings stay untouched.
QTemporaryDir& ConfigHome() {
    // Made on first call, so it already exists when the initializer below needs it, before main
    // runs.
    static QTemporaryDir dir;
    return dir;
}
// The constant exists only for its initializer, which runs ahead of every test body. Moving this
// into SetUp would come too late for the plain TEST below, which has no fixture.
const bool kConfigSet = [] {
    qputenv("XDG_CONFIG_HOME", ConfigHome().path().toUtf8());
    return true;
}();

const QString kSmallFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
const QString kLargeFont = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");

QString IniFile() {
    return SettingsFilePath(); // the window's settings file, brindlet.conf
}

class SoundSource : public MainFixture {
protected:
    void SetUp() override {
        // Removed before the base SetUp builds on it, so that no test inherits the choices saved
        // by the one before.
        QFile::remove(IniFile());
        MainFixture::SetUp();
        TSynthSettings s = Engine.Settings();
        s.SoundFont = kLargeFont;
        // With the search off only the named file counts. A missing file then shows as a failure
        // instead of being covered by another installed font.
        s.SearchSoundFonts = false;
        Engine.SetSettings(s);
    }
    TSoundSourceDialog* OpenDialog() {
        Window->MenuOpen->trigger();
        // Null if the menu item made no dialog, so callers assert on it before use.
        return Window->findChild<TSoundSourceDialog*>();
    }
    // Offline, the test renders what device 0 plays.
    static double RenderDb(int ms) {
        // 48 samples per millisecond at 48 kHz: 300 ms make 14400 samples, of which the last 7200
        // are measured. Leaving out the first half keeps a note's attack, or the dying tail of an
        // old one, out of the level.
        std::vector<float> left(std::size_t(48 * ms)), right(left.size());
        EXPECT_TRUE(TSynthEngine::Device0().Render(left.data(), right.data(), int(left.size())));
        return Db(Rms(left, left.size() / 2, left.size()));
    }
};

TEST(SoundPrefs, KeptUnderTheSharedKeysAndReadBackSafely) {
    QFile::remove(IniFile());
    EXPECT_EQ(LoadSoundPrefs().Driver, QString()) << "nothing saved yet: the defaults";
    SaveSoundPrefs({kSmallFont, "jack", 40, {kSmallFont, kLargeFont}});
    // Without this wait the file could be read before the settings thread has written it.
    ASSERT_TRUE(FlushSettings(5000)) << "written on the settings thread";
    {
        QSettings ini(IniFile(), QSettings::IniFormat);
        EXPECT_EQ(ini.value("sound/soundfont").toString(), kSmallFont);
        EXPECT_EQ(ini.value("sound/driver").toString(), "jack");
        EXPECT_EQ(ini.value("sound/latency").toInt(), 40);
        EXPECT_EQ(ini.value("sound/recentSoundFonts").toStringList(), (QStringList{kSmallFont, kLargeFont}));
    }
    TSynthSettings s;
    ApplySoundPrefs(LoadSoundPrefs(), s);
    EXPECT_EQ(s.SoundFont, kSmallFont);
    EXPECT_EQ(s.Drivers, QStringList{"jack"});
    EXPECT_EQ(s.LatencyMs, 40);
    // 40 ms times 48 samples is 1920, spread over the periods; only the product is checked, not
    // how it is split.
    EXPECT_EQ(s.PeriodSize * s.Periods, 1920) << "40 ms of FluidSynth's buffer at 48 kHz";
    {
        // The block matters: the destructor writes the changed values to the file, so
        // LoadSoundPrefs after it reads them.
        QSettings ini(IniFile(), QSettings::IniFormat); // edited by hand
        ini.setValue("sound/driver", "oss; rm -rf");
        ini.setValue("sound/latency", 100000);
    }
    const TSoundPrefs p = LoadSoundPrefs();
    EXPECT_EQ(p.Driver, QString()) << "a driver we do not offer: the default plays";
    // 100000 is brought down to the upper limit instead of being dropped like the unknown driver.
    EXPECT_EQ(p.LatencyMs, 500);
    // A file already listed moves to the front and the rest keep their order. A new one pushes out
    // the last, so eight stay eight.
    EXPECT_EQ(WithRecentFont({"a", "b", "c", "d", "e", "f", "g", "h"}, "c"),
              (QStringList{"c", "a", "b", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(WithRecentFont({"a", "b", "c", "d", "e", "f", "g", "h"}, "z").size(), 8);
}

TEST_F(SoundSource, SwitchingTheSoundFontWhileANoteIsHeldLeavesNothingSounding) {
    Open("Key Q L 2 A4\n");
    // The engine reports the resolved path, so the expected one has its symbolic links resolved
    // too.
    ASSERT_EQ(Engine.SoundFontFile(), QFileInfo(kLargeFont).canonicalFilePath());
    Window->MenuDelay->setChecked(false);
    for (QAction* a : Window->MenuInstruments->findChildren<QAction*>())
        if (a->isCheckable() && a->data().toInt() == 16) Window->InstrumentClick(a); // an organ holds
    TMidiRecorder rec;
    Press(Key("Q"));
    // Shows that a note really sounds before the switch; otherwise the silence expected later
    // would prove nothing.
    EXPECT_GT(RenderDb(300), -50.0) << "the organ sounds";
    TSoundSourceDialog* dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Output()->currentData().toUInt(), 0u);
    dialog->ChooseSoundFont(kSmallFont);
    // Drops the messages of the key press, so that what follows counts only what Apply sends.
    rec.Clear();
    dialog->Apply();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    EXPECT_EQ(Engine.SoundFontFile(), QFileInfo(kSmallFont).canonicalFilePath());
    EXPECT_EQ(rec.Values(TMidiEventKind::Reset).size(), 1) << "the old synth is silenced first";
    // The low byte C2 is a program change on channel nibble 2, and the next byte, 0x10, is 16, the
    // instrument picked above.
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{0x10C2}) << "the new one gets the organ, on the last note's channel";
    // Q is still held down here, so the silence comes from the switch and not from a release.
    EXPECT_LT(RenderDb(300), -80.0) << "no note is left sounding";
    // The key is let go first so that the next press counts as a new one and starts a note in the
    // new synth.
    Release(Key("Q"));
    Press(Key("Q"));
    EXPECT_GT(RenderDb(300), -50.0) << "and the new SoundFont plays";
    Release(Key("Q"));
    EXPECT_EQ(LoadSoundPrefs().SoundFont, kSmallFont);
    EXPECT_EQ(LoadSoundPrefs().RecentFonts.value(0), kSmallFont);
    EXPECT_EQ(dialog->SoundFont()->itemText(0), kSmallFont) << "listed with the recent files";
}

TEST_F(SoundSource, AMissingFileOrDeviceChangesNothingAndSaysWhy) {
    Open("Key Q L 0 A4\n");
    TSoundSourceDialog* dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    dialog->ChooseSoundFont("/nonexistent/piano.sf2");
    // The exception has to come before anything is saved or replaced. SetUp removed the settings
    // file, so an empty SoundFont below means Apply wrote nothing.
    EXPECT_THROW(dialog->Apply(), Exception);
    EXPECT_EQ(LoadSoundPrefs().SoundFont, QString()) << "nothing saved";
    EXPECT_EQ(Engine.SoundFontFile(), QFileInfo(kLargeFont).canonicalFilePath());

    // A port that went away after the list was made: device 0 plays on.
    EXPECT_THROW(SwitchOutput(Engine, Window->MidOut(), 7), Exception);
    // The failed switch must leave the old output open, not merely still selected.
    EXPECT_TRUE(Window->MidOut()->Active());
    EXPECT_EQ(Window->MidOut()->GetDeviceID(), 0u);
}

TEST_F(SoundSource, TheDriverAndLatencyChosenAreUsedAtOnceAndRemembered) {
    Open("Key Q L 0 A4\n");
    TSoundSourceDialog* dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    // Found by the item's data, not its visible text. A driver missing from the list would give
    // index -1 and clear the choice, which the checks below would catch.
    dialog->Driver()->setCurrentIndex(dialog->Driver()->findData("alsa"));
    dialog->Latency()->setValue(30);
    dialog->Apply();
    // Both the running engine and the saved settings are checked, as either could change without
    // the other.
    EXPECT_EQ(Engine.Settings().Drivers, QStringList{"alsa"});
    EXPECT_EQ(Engine.Settings().LatencyMs, 30);
    EXPECT_EQ(LoadSoundPrefs().Driver, "alsa");
    EXPECT_EQ(LoadSoundPrefs().LatencyMs, 30);
    EXPECT_TRUE(Window->MidOut()->Active());
}

TEST_F(SoundSource, TheStateWindowShowsWhatPlays) {
    Open("Key Q L 0 A4\n");
    Window->MenuShow->trigger();
    auto* status = Window->findChild<TSoundStatusDialog*>();
    ASSERT_TRUE(status);
    const QString text = status->Text();
    EXPECT_TRUE(text.contains(QFileInfo(kLargeFont).canonicalFilePath())) << text.toStdString();
    // The same rate that RenderDb and the latency sum above count with.
    EXPECT_TRUE(text.contains(QStringLiteral("采样率：48000 Hz"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("欠载次数（自打开以来）：0"))) << text.toStdString();
}

// A machine without the sequencer module: both windows say so and how to get
// it, and no box opens. (The VM's tests see the other side, with a sequencer.)
TEST_F(SoundSource, AMissingSequencerIsToldInBothWindowsWithoutABox) {
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) GTEST_SKIP() << "this machine has a sequencer";
    Open("Key Q L 0 A4\n");
    // The lines joined here are expected unchanged in the tooltip and in the state window, so the
    // advice reads the same in both places.
    const QString missing = SequencerMissing().join('\n');
    ASSERT_TRUE(missing.contains(QStringLiteral("sudo modprobe snd-seq"))) << missing.toStdString();

    TSoundSourceDialog* dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    QComboBox* output = dialog->Output();
    // Matches part of the text, since the line also names what is missing; -1 means no such line.
    const int row = output->findText(QStringLiteral("sudo modprobe snd-seq"), Qt::MatchContains);
    ASSERT_GE(row, 0) << "the output list does not say the sequencer is missing";
    EXPECT_TRUE(output->itemText(row).contains(QStringLiteral("ALSA 音序器"))) << "what is missing";
    EXPECT_EQ(output->itemData(row, Qt::ToolTipRole).toString(), missing);
    // A combo box has this model by default, and it is the way to the item's enabled flag. If the
    // dialog used another model, the cast would give null and the test would stop here.
    const auto* model = qobject_cast<QStandardItemModel*>(output->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(row)->isEnabled()) << "the line can be chosen as an output";
    // Compared through the item's data, because the position of device 0 in the list is not fixed
    // by this test.
    EXPECT_EQ(output->currentIndex(), output->findData(0u)) << "device 0 stays chosen";

    Window->MenuShow->trigger();
    auto* status = Window->findChild<TSoundStatusDialog*>();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->Text().contains(missing)) << status->Text().toStdString();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

} // namespace
