/*
 * Turns platform, version and machine values into numeric codes and the codes into labels, then
 * checks both steps against tables written out by hand. GetOSDescription joins three such labels
 * into one text and leaves its codes in the globals OSArch, OSPlatform and OSFamily, which are
 * read only after the call. The executable's folder and the packing of two volumes into one number
 * are checked on their own.
 */
#include "support/uPubFun.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

struct FamilyCase {
    int platformId, major, minor;
    int family;
    const char* label;
};

class FamilyTable : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyTable, GivesCodeAndLabel) {
    const FamilyCase c = GetParam();
    const auto family = OSFamilyOf(c.platformId, c.major, c.minor);
    EXPECT_EQ(family, c.family);
    EXPECT_EQ(FamilyLabel(family), QString::fromUtf8(c.label));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, FamilyTable,
    ::testing::Values(
        FamilyCase{0, 3, 1, 1, "系列：Windows 32"}, FamilyCase{0, 9, 9, 1, "系列：Windows 32"},
        FamilyCase{1, 4, 0, 2, "系列：Windows 95"}, FamilyCase{1, 4, 10, 3, "系列：Windows 98"},
        FamilyCase{1, 4, 1, 3, "系列：Windows 98"}, FamilyCase{1, 4, 90, 4, "系列：Windows Me"},
        FamilyCase{1, 4, 9, 4, "系列：Windows Me"}, FamilyCase{1, 4, 3, 5, "系列：Windows 9x"},
        FamilyCase{2, 3, 51, 6, "系列：Windows NT 3.51"}, FamilyCase{2, 4, 0, 7, "系列：Windows NT 4.0"},
        FamilyCase{2, 5, 0, 8, "系列：Windows 2000"}, FamilyCase{2, 5, 1, 9, "系列：Windows Xp"},
        FamilyCase{2, 5, 2, 10, "系列：Windows 2003"}, FamilyCase{2, 6, 0, 11, "系列：Windows Vista"},
        FamilyCase{2, 6, 1, 12, "系列：Windows 7"}, FamilyCase{2, 6, 2, 13, "系列：Windows 8"},
        FamilyCase{2, 6, 3, 14, "系列：Windows 8.1"}, FamilyCase{2, 10, 0, 15, "系列：Windows 10"},
        // Not listed: NT 6.4, NT 3.5, an unknown identifier.
        FamilyCase{2, 6, 4, 0, "系列：None"}, FamilyCase{2, 3, 5, 0, "系列：None"},
        FamilyCase{3, 10, 0, 0, "系列：None"}));

// German writes a decimal comma, so a lookup that passed "6.1" through locale-dependent text could
// miss its row. Both Qt's default locale and the C library's are switched, as each has its own
// setting.
TEST(FamilyTable, CommaLocaleGivesSameFamily) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(OSFamilyOf(2, 6, 1), 12);
    EXPECT_EQ(OSFamilyOf(2, 3, 51), 6);
    // Both locales are process-wide, so they are put back for the tests that follow; a failed
    // EXPECT above does not skip this.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);
}

TEST(Labels, PlatformAndArchitectureRows) {
    const char* platforms[] = {"系统：Windows", "系统：MacOS", "系统：iOS", "系统：Android",
                               "系统：WinRT",   "系统：Linux", "系统：None"};
    // The index is the platform code itself, so the order of the array matters: 5 is Linux, and 6
    // has no platform and gives None.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PlatformLabel(i), QString::fromUtf8(platforms[i])) << i;
    const char* archs[] = {"架构：IntelX86", "架构：IntelX64", "架构：ARM32", "架构：ARM64", "架构：None"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ArchLabel(i), QString::fromUtf8(archs[i])) << i;
    EXPECT_EQ(OSArchOf("x86_64"), 1);
    EXPECT_EQ(OSArchOf("i686"), 0);
    EXPECT_EQ(OSArchOf("aarch64"), 3);
    EXPECT_EQ(OSArchOf("armv7l"), 2);
    EXPECT_EQ(OSArchOf("riscv64"), 255);
    // A machine of none of the four is told as unknown, not as one of them.
    for (const char* machine : {"riscv64", "ppc64le", "s390x", "loongarch64"})
        EXPECT_EQ(ArchLabel(OSArchOf(machine)).toStdString(), "架构：None") << machine;
    EXPECT_EQ(ArchLabel(OSArchOf("x86_64")), QStringLiteral("架构：IntelX64"));
}

TEST(Description, ThreeLinesOnThisMachine) {
    // A value that no architecture row uses: if the call left OSArch alone, the EXPECT_NE below
    // would catch it.
    OSArch = 7;
    const QString text = GetOSDescription();
    EXPECT_EQ(OSPlatform, 5);
    EXPECT_EQ(OSFamily, 0);
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], ArchLabel(OSArch));
    EXPECT_NE(OSArch, 7) << "this machine's architecture is one of the four";
    EXPECT_EQ(lines[1], QStringLiteral("系统：Linux"));
    EXPECT_EQ(lines[2], QStringLiteral("系列：None"));
    EXPECT_FALSE(text.endsWith('\n'));
}

TEST(AppPathTest, IsTheExecutablesFolderWithTrailingSlash) {
    // Must run before AppPath is read. The trailing slash lets a file name be appended directly.
    InitPubFun();
    EXPECT_TRUE(AppPath.endsWith('/'));
    EXPECT_TRUE(QFile::exists(AppPath + "pubfun_test"));
}

TEST(VolRec, PacksLeftLowAndRightHigh) {
    struct TCase {
        TVolRec Rec;
        std::uint32_t Packed;
    };
    // Unequal halves show a swap: 0x5678 shifted up 16 bits, joined with 0x1234, is 0x56781234.
    const TCase cases[] = {
        {{0x1234, 0x5678}, 0x56781234u},
        {{0xFFFF, 0x0000}, 0x0000FFFFu},
        {{0x0000, 0xFFFF}, 0xFFFF0000u},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PackVolume(c.Rec), c.Packed);
        EXPECT_EQ(UnpackVolume(c.Packed).VolL, c.Rec.VolL);
        EXPECT_EQ(UnpackVolume(c.Packed).VolR, c.Rec.VolR);
    }
}
