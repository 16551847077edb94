// Where device 0 looks for its SoundFont: the explicit choices first, then
// FluidSynth's own default, Debian's sf2 folder, then its sf3 folder.
#include "platform/synth/uSoundFonts.h"

#include <gtest/gtest.h>

TEST(SoundFontSearch, ExplicitChoicesComeFirstThenFluidSynthsDefaultThenSf2ThenSf3) {
    qputenv("BRINDLET_SOUNDFONT", "/fonts/env.sf2");
    const QStringList files = SoundFontFiles(QStringLiteral("/fonts/chosen.sf2"), true);
    qunsetenv("BRINDLET_SOUNDFONT");
    ASSERT_GE(files.size(), 6);
    EXPECT_EQ(files[0], QStringLiteral("/fonts/chosen.sf2"));
    EXPECT_EQ(files[1], QStringLiteral("/fonts/env.sf2"));
    const QString fluid = FluidDefaultSoundFont();
    ASSERT_FALSE(fluid.isEmpty()) << "FluidSynth names a default SoundFont";
    EXPECT_EQ(files[2], fluid);
    EXPECT_EQ(files.count(fluid), 1) << "each file once";
    // Debian's sf2 files in their order, then every sf3 file not named before.
    const qsizetype tim = files.indexOf(QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    EXPECT_LT(files.indexOf(QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2")), tim);
    EXPECT_GT(files.indexOf(QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2")), 1);
    for (qsizetype i = tim + 1; i < files.size(); ++i)
        EXPECT_TRUE(files[i].startsWith(QLatin1String("/usr/share/sounds/sf3/"))) << files[i].toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("/usr/share/sounds/sf3/default-GM.sf3")));
    // Without searching, the explicit file alone.
    EXPECT_EQ(SoundFontFiles(QStringLiteral("/fonts/chosen.sf2"), false), QStringList{"/fonts/chosen.sf2"});
}
