// The window speaks the program's Chinese in Chinese locales and English in
// every other language; the English translation has every text, with the
// placeholders its source has.
#include "app/uMain.h"
#include "app/uTranslation.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutPorts.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for tests that switch the program's language. The translation, AppPath and the exception
// sink are shared by the whole process, so SetUp and TearDown set and restore them around every
// test; otherwise an English test would leave English behind for the next one.
class Language : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops whatever the windows report while a test runs; TearDown puts an empty function
        // back in its place.
        SetExceptionSink([](const QString&) {});
        SavedAppPath = AppPath;
        // The build's program folder, where translations/ is.
        AppPath = QStringLiteral(BRINDLET_BINARY_DIR "/");
    }
    void TearDown() override {
        // Goes back to Chinese whatever the test installed, also when an ASSERT ended the test
        // early, since gtest still runs TearDown then.
        InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
        AppPath = SavedAppPath;
        SetExceptionSink({});
    }
    QString SavedAppPath;
    // gtest builds a new fixture for each test, so each has its own engine. As a member it is
    // built before SetUp changes AppPath and destroyed after TearDown, so it outlives every window
    // a test makes from it.
    TSynthEngine Engine{[] {
        TSynthSettings s;
        s.Offline = true;
        return s;
    }()}; // device 0 while the test runs
};

} // namespace

// Chinese locales and "C" keep the Chinese the program is written in; every
// other language reads English better.
TEST_F(Language, ChineseLocalesGetChineseMenusAndEveryOtherLanguageTheEnglish) {
    struct TCase {
        const char* Locale;
        // What InstallTranslations returns: the language really shown, not the locale asked for.
        // de_DE gives "en" and zh_TW gives "zh_CN".
        const char* Shown;
        const char* Instruments;
        const char* Settings;
        const char* Style;
        const char* Caption;
    };
    // The rows go from English to Chinese and back more than once, so a translation left installed
    // by an earlier row would show up in a later one.
    const TCase cases[] = {
        {"en_US", "en", "Instrument [Acoustic Grand Piano]", "Settings", "Keyboard 1", "Brindlet"},
        {"en_GB", "en", "Instrument [Acoustic Grand Piano]", "Settings", "Keyboard 1", "Brindlet"},
        {"zh_CN", "zh_CN", "乐器【平台钢琴 】", "设置", "键盘1", "珑弦软件"},
        {"de_DE", "en", "Instrument [Acoustic Grand Piano]", "Settings", "Keyboard 1", "Brindlet"},
        {"ja_JP", "en", "Instrument [Acoustic Grand Piano]", "Settings", "Keyboard 1", "Brindlet"},
        {"zh_TW", "zh_CN", "乐器【平台钢琴 】", "设置", "键盘1", "珑弦软件"},
        {"C", "zh_CN", "乐器【平台钢琴 】", "设置", "键盘1", "珑弦软件"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(InstallTranslations(QLocale(QString::fromLatin1(c.Locale))), QString::fromLatin1(c.Shown))
            << c.Locale;
        // A new window for each row, built after the language switch, so its texts are made in
        // this row's language.
        TMain window(Engine);
        EXPECT_EQ(window.MenuInstruments->title(), QString::fromUtf8(c.Instruments)) << c.Locale;
        EXPECT_EQ(window.MenuSet->title(), QString::fromUtf8(c.Settings)) << c.Locale;
        EXPECT_EQ(window.MKeys[0]->text(), QString::fromUtf8(c.Style)) << c.Locale;
        // Only the start of the title is compared; text after the program's name is allowed.
        EXPECT_TRUE(window.windowTitle().startsWith(QString::fromUtf8(c.Caption))) << c.Locale;
    }
}

TEST_F(Language, TheAboutBoxNamesTheProgramAndItsVersionInTheLanguageShown) {
    for (const char* locale : {"zh_CN", "en_US"}) {
        // The language shown, not the locale name, picks the texts expected below.
        const bool english = InstallTranslations(QLocale(QString::fromLatin1(locale))) == QLatin1String("en");
        TMain window(Engine);
        window.MenuAbout->trigger();
        // The box is looked up once trigger() has returned, so the action has to open it without
        // waiting for it to be closed, as a descendant of the window with this object name.
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("AboutBox"));
        ASSERT_TRUE(box) << locale;
        // The name ends in a space, so the version must follow it directly in the box's text.
        const QString name = english ? QStringLiteral("Brindlet ") : QStringLiteral("珑弦软件 ");
        EXPECT_TRUE(box->text().contains(name + QStringLiteral(BRINDLET_VERSION)))
            << box->text().toStdString();
        EXPECT_EQ(box->windowTitle(),
                  english ? QStringLiteral("About Brindlet") : QStringLiteral("关于 珑弦软件"));
        box->close();
    }
}

// The caps' name is a fixed record of 31 characters: device 0's fits it in
// every language, its whole name is told where there is room.
TEST_F(Language, DeviceZerosNameFitsItsRecordWhole) {
    // Only the first entry spells out std::pair; it fixes the element type that the second, bare
    // entry is converted to.
    for (const auto& [locale, expected] :
         {std::pair{"zh_CN", "Brindlet GM 合成器"}, {"en_US", "Brindlet GM synth"}}) {
        InstallTranslations(QLocale(QString::fromLatin1(locale)));
        ASSERT_GE(midiOutGetNumDevs(), 1u); // the device table is read again, in this language
        MIDIOUTCAPSW caps{};
        ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
        // Without a length, fromUtf16 reads up to the terminating zero, so the record must hold
        // the name and its terminator.
        const QString name = QString::fromUtf16(caps.szPname);
        EXPECT_EQ(name, QString::fromUtf8(expected)) << locale;
        EXPECT_FALSE(name.contains(u'…')) << locale;
        // The description is the longer text: it begins with the name from the record and ends
        // with the synthesizer in brackets.
        EXPECT_TRUE(MidiOutDeviceDescription(0).startsWith(name)) << locale;
        EXPECT_TRUE(MidiOutDeviceDescription(0).endsWith("(FluidSynth)")) << locale;
    }
}

// "1 note", "2 notes": English counts its plurals, and a key reads in English.
TEST_F(Language, EnglishPluralsAndKeyNamesReadAsEnglish) {
    ASSERT_EQ(InstallTranslations(QLocale(QStringLiteral("en_US"))), QStringLiteral("en"));
    // The Chinese source text is the key the translation is looked up by, so it has to match the
    // program's text to the character. translate() fills %n from its last argument and picks the
    // plural form by it: 1 gives "1 note", 12 gives "12 notes". The two arg() values then fill %1
    // and %2.
    const char* recovery = "上次的录音没有保存（%1，%n 个音，录于 %2）。要恢复它吗？";
    EXPECT_EQ(
        QCoreApplication::translate("TTakeControl", recovery, nullptr, 1).arg("0:05", "today"),
        QStringLiteral("An earlier recording was not saved (0:05, 1 note, recorded today). Recover it?"));
    EXPECT_EQ(
        QCoreApplication::translate("TTakeControl", recovery, nullptr, 12).arg("0:05", "today"),
        QStringLiteral("An earlier recording was not saved (0:05, 12 notes, recorded today). Recover it?"));
    EXPECT_EQ(QCoreApplication::translate("KeyAccessible", "右手"), QStringLiteral("right hand"));
    InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
    // In Chinese the count only fills %n, with no separate plural: 3 gives "3 个音".
    EXPECT_EQ(QCoreApplication::translate("TTakeControl", recovery, nullptr, 3).arg("0:05", "今天"),
              QString::fromUtf8("上次的录音没有保存（0:05，3 个音，录于 今天）。要恢复它吗？"));
}

TEST_F(Language, WithoutTheTranslationFileEnglishLocalesShowTheChinese) {
    QTemporaryDir empty;
    // The program folder is set to a path inside an empty temporary folder, so there is no
    // translation to find beside it.
    AppPath = empty.path() + "/bin/";
    // The system data folders are pointed at the same empty place, so a translation installed on
    // the machine cannot be found through them and hide the fallback.
    qputenv("XDG_DATA_DIRS", empty.path().toUtf8());
    // With no file to load, the result names the language really shown, Chinese, although English
    // was asked for.
    EXPECT_EQ(InstallTranslations(QLocale(QStringLiteral("en_US"))), QStringLiteral("zh_CN"));
    TMain window(Engine);
    EXPECT_EQ(window.MenuSet->title(), QStringLiteral("设置"));
    qunsetenv("XDG_DATA_DIRS");
}

// Reads the translation source as XML, one message after another, and compares the placeholders of
// each translation with those of its source text. It needs neither the fixture nor a window.
TEST(EnglishTranslation, EveryTextIsTranslatedWithTheSamePlaceholders) {
    QFile ts(QStringLiteral(BRINDLET_SOURCE_DIR "/translations/brindlet_en.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString source;
    int messages = 0;
    const QRegularExpression placeholder(QStringLiteral("%\\d|%d|%n"));
    // Lists a text's placeholders with their repeats, sorted, so a translation may put them in
    // another order but may not drop, add or double one.
    auto placeholders = [&](const QString& text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found.append(it.next().captured());
        found.sort();
        return found;
    };
    // The placeholders expected when a text is written out in several forms. The recovery text has
    // %1, %n and %2; for two forms that makes %1 %1 %2 %2 %n %n, sorted like the list it is
    // compared with.
    auto repeated = [](const QStringList& list, int times) {
        QStringList out;
        for (int i = 0; i < times; ++i)
            out += list;
        out.sort();
        return out;
    };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("source")) {
            // Kept for the translation element that follows it in the same message.
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            // Must be read before readElementText, which moves the reader on to the end tag, where
            // the attributes are gone.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // A text with plural forms has each form on its own (English: one, other).
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            // The forms' texts arrive joined as one, so a source with %n must find its
            // placeholders twice, once for the singular and once for the plural.
            const int forms = source.contains(QLatin1String("%n")) ? 2 : 1;
            EXPECT_NE(type, QStringLiteral("unfinished")) << source.toStdString();
            EXPECT_FALSE(text.isEmpty()) << source.toStdString();
            EXPECT_EQ(placeholders(text), repeated(placeholders(source), forms)) << source.toStdString();
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken file would end the
    // loop early and pass with only part of it read.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Keeps the test from passing on a file with few messages or none, where the loop would have
    // had little to compare.
    EXPECT_GT(messages, 144) << "the instruments and the menus";
}
