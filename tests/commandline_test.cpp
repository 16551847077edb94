// The command line: argument lists to settings, or to every error they hold;
// and the program itself ends with status 2 on an error, before any window.
#include "app/uCommandLine.h"

#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One row of the table below. Check and ErrorsContain are judged independently: a row may leave
// Check empty and be judged on its errors alone, or expect errors and still use Check to see that
// the refused values left the settings as they were.
struct TCase {
    const char* Name;
    QStringList Args; // after the program's name
    std::function<void(const TCommandLine&)> Check;
    QStringList ErrorsContain; // one part of each error expected, in order; empty: no error
};

// Both the base the parser starts from and the yardstick the rows compare with, so "kept" means
// equal to this object. At namespace scope, the rows' lambdas can read it without a capture.
const TSynthSettings Defaults;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TCase.
// Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

class CommandLine : public testing::TestWithParam<TCase> {};

// Errors are matched by position, so both their number and their order count. A row that expects
// none fails on any error at all.
TEST_P(CommandLine, GivesSettingsOrEveryError) {
    const TCase& c = GetParam();
    // The list begins with the program's name, as argv does; a row's Args leave it out.
    const TCommandLine cl = ParseCommandLine(QStringList{"brindlet"} + c.Args, Defaults);
    // Must be an ASSERT: the loop below indexes cl.Errors by the expected count and would run past
    // its end if fewer came.
    ASSERT_EQ(cl.Errors.size(), c.ErrorsContain.size()) << cl.Errors.join(" | ").toStdString();
    for (qsizetype i = 0; i < c.ErrorsContain.size(); ++i)
        EXPECT_TRUE(cl.Errors[i].contains(c.ErrorsContain[i]))
            << cl.Errors[i].toStdString() << " lacks " << c.ErrorsContain[i].toStdString();
    // An empty std::function throws when called, and rows that give {} have one.
    if (c.Check) c.Check(cl);
}

// The last argument makes each row's Name part of its test's name, so a Name must be unique here
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        TCase{"NothingGivenKeepsTheDefaults",
              {},
              [](const TCommandLine& cl) {
                  EXPECT_EQ(cl.KeyboardStyle, -1) << "the style left last time";
                  EXPECT_EQ(cl.Synth.Drivers, Defaults.Drivers);
                  EXPECT_DOUBLE_EQ(cl.Synth.Gain, Defaults.Gain);
                  EXPECT_FALSE(cl.Help || cl.Version || cl.NoMeter || cl.NewInstance || cl.Synth.Offline);
              },
              {}},
        TCase{"EveryOptionWithItsValueSpaceOrEquals",
              {"--keyboard-style", "4", "--soundfont", "/x/a b.sf2", "--audio-driver=alsa,pulseaudio",
               "--latency", "7.5", "--audio-period", "128", "--audio-periods=4", "--sample-rate", "44100",
               "--gain=0.8", "--no-sound", "--no-realtime", "--verbose", "--no-meter", "--new-instance"},
              [](const TCommandLine& cl) {
                  // The option counts from 1 and the field from 0, so 4 gives 3; -1 is left to
                  // mean that no style was given.
                  EXPECT_EQ(cl.KeyboardStyle, 3) << "键盘4";
                  EXPECT_TRUE(cl.Notes.isEmpty());
                  EXPECT_EQ(cl.Synth.SoundFont, QStringLiteral("/x/a b.sf2"));
                  EXPECT_EQ(cl.Synth.Drivers, (QStringList{"alsa", "pulseaudio"}));
                  EXPECT_DOUBLE_EQ(cl.Synth.LatencyMs, 7.5);
                  EXPECT_EQ(cl.Synth.PeriodSize, 128);
                  EXPECT_EQ(cl.Synth.Periods, 4);
                  EXPECT_EQ(cl.Synth.SampleRate, 44100);
                  EXPECT_DOUBLE_EQ(cl.Synth.Gain, 0.8);
                  EXPECT_TRUE(cl.Synth.Offline);
                  EXPECT_FALSE(cl.Synth.Realtime);
                  EXPECT_TRUE(cl.Synth.Verbose);
                  EXPECT_TRUE(cl.NoMeter);
                  EXPECT_TRUE(cl.NewInstance);
              },
              {}},
        TCase{"HelpAndVersion",
              {"--help", "--version"},
              [](const TCommandLine& cl) {
                  // Asking for help or the version only sets a flag and fills its text; the parser
                  // returns, and both can be asked for at once.
                  EXPECT_TRUE(cl.Help);
                  EXPECT_TRUE(cl.Version);
                  EXPECT_TRUE(cl.HelpText.contains("--keyboard-style <N>"));
                  EXPECT_TRUE(cl.VersionText.startsWith("brindlet "));
              },
              {}},
        TCase{"UnknownOptionsAllNamedInOneError", {"--bogus", "--other=1"}, {}, {"bogus, other"}},
        TCase{"ArgumentThatIsNoOption", {"piano.txt"}, {}, {"piano.txt"}},
        TCase{"MissingValue", {"--soundfont"}, {}, {"soundfont"}},
        TCase{"EveryBadValueReportedAndItsSettingKept",
              {"--keyboard-style=7", "--audio-period", "abc", "--audio-periods=1", "--sample-rate=12x",
               "--gain", "-1", "--latency=0", "--audio-driver="},
              [](const TCommandLine& cl) {
                  // The errors expected below are not in the order of the arguments:
                  // --audio-driver is given last but reported second. The order is the parser's
                  // own.
                  EXPECT_EQ(cl.KeyboardStyle, -1);
                  EXPECT_EQ(cl.Synth.PeriodSize, Defaults.PeriodSize);
                  EXPECT_EQ(cl.Synth.Periods, Defaults.Periods);
                  EXPECT_EQ(cl.Synth.SampleRate, Defaults.SampleRate);
                  // The "-1" after --gain is taken as its value, not as another option, or there
                  // would be more than the seven errors expected.
                  EXPECT_DOUBLE_EQ(cl.Synth.Gain, Defaults.Gain);
                  EXPECT_DOUBLE_EQ(cl.Synth.LatencyMs, Defaults.LatencyMs);
                  EXPECT_EQ(cl.Synth.Drivers, Defaults.Drivers);
              },
              {"--keyboard-style", "--audio-driver", "--latency", "--audio-period", "--audio-periods",
               "--sample-rate", "--gain"}},
        // The menu's numbers; the old count from 0 only where it cannot be one of them.
        TCase{"KeyboardStyleSixIsTheMenusLast",
              {"--keyboard-style=6"},
              [](const TCommandLine& cl) {
                  EXPECT_EQ(cl.KeyboardStyle, 5);
                  EXPECT_TRUE(cl.Notes.isEmpty());
              },
              {}},
        TCase{"KeyboardStyleZeroIsTheOldFirstWithANote",
              {"--keyboard-style", "0"},
              [](const TCommandLine& cl) {
                  // 0 lies outside the menu's 1 to 6, so it is taken as the index itself: style 0,
                  // with a note and no error.
                  EXPECT_EQ(cl.KeyboardStyle, 0);
                  ASSERT_EQ(cl.Notes.size(), 1);
                  EXPECT_TRUE(cl.Notes[0].contains("1 到 6")) << cl.Notes[0].toStdString();
              },
              {}},
        TCase{"KeyboardStyleOutsideTheMenu", {"--keyboard-style=-1"}, {}, {"--keyboard-style"}},
        TCase{"AnUnknownOptionBesideABadValue", {"--bogus", "--gain=11"}, {}, {"bogus", "--gain"}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

// The program block itself: an error ends it with status 2 and no window.
TEST(CommandLineProgram, AnErrorEndsWithStatusTwoAndSaysWhatOnStderr) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(env);
    // One unknown option and one bad value, to see that a single run reports both kinds.
    app.start(BRINDLET_EXE, {"--bogus", "--gain=x"});
    // False on a timeout or a failed start; the exit code and the output mean something only after
    // the program has finished.
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 2);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    EXPECT_TRUE(err.contains("bogus") && err.contains("--gain")) << err.toStdString();

    // The same QProcess is used again, which needs the first run to have ended; it keeps the
    // environment set above. Help is no error: status 0, and its text goes to stdout.
    app.start(BRINDLET_EXE, {"--help"});
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(app.readAllStandardOutput()).contains("--no-meter"));
}

} // namespace

// The help and the no-display message come in the user's language: Chinese
// for Chinese (and the plain C locale), English for every other language.
TEST(CommandLineProgram, HelpAndTheNoDisplayMessageSpeakTheUsersLanguage) {
    const struct {
        const char* Locale;
        QStringList Args;
        bool Display;
        const char* Says;
    } cases[] = {
        {"zh_CN.UTF-8", {"--help"}, true, "显示本帮助后退出。"},
        {"C.UTF-8", {"--help"}, true, "显示本帮助后退出。"},
        {"en_US.UTF-8", {"--help"}, true, "Shows this help and ends."},
        {"de_DE.UTF-8", {"--help"}, true, "Shows this help and ends."},
        {"zh_CN.UTF-8", {}, false, "没有图形显示（DISPLAY 未设置）"},
        {"en_US.UTF-8", {}, false, "There is no graphical display (DISPLAY is not set)"},
        {"fr_FR.UTF-8", {"--gain=x"}, true, "see brindlet --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + " " + c.Args.join(' ').toStdString());
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG and the other LC_ variables. LANGUAGE is removed because it can
        // list preferred languages that take precedence over the locale, and the tester's own
        // would then decide the result.
        env.insert("LC_ALL", c.Locale);
        env.insert("LANG", c.Locale);
        env.remove("LANGUAGE");
        if (c.Display) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            // A platform named here, such as offscreen, could start without a display. Both
            // display variables go too, so that neither an X nor a Wayland session is found.
            env.remove("QT_QPA_PLATFORM");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        }
        app.setProcessEnvironment(env);
        app.start(BRINDLET_EXE, c.Args);
        ASSERT_TRUE(app.waitForFinished(20000));
        // Help goes to stdout and errors to stderr; joined, they let one check serve every row.
        const QString out = QString::fromUtf8(app.readAllStandardOutput() + app.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.Says))) << out.toStdString();
    }
}
