// Opening a file with the desktop's program on X11: xdg-open gets the path as
// one argument, and a desktop that cannot open it (no xdg-open, or xdg-open
// with no program for the type) is told, not silent, in the real window too.
#include "app/uMain.h"
#include "platform/desktop/uShellOpen.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A PATH whose xdg-open (if any) is a script of our own.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_TRUE(Dir.isValid());
        SavedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(Dir.path()) + ":/usr/bin:/bin");
    }
    void TearDown() override { qputenv("PATH", SavedPath); }
    // xdg-open that writes its arguments, one a line, and exits with code.
    void Opener(int code) {
        QFile f(Dir.filePath("xdg-open"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                    .arg(Args(), QString::number(code))
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Args() const { return Dir.filePath("args"); }
    QString Said() const {
        QFile f(Args());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir Dir;
    QByteArray SavedPath;
};

} // namespace

TEST_F(FakeOpener, TheDesktopsAnswerIsHeard) {
    struct TCase {
        int Code; // -1: no xdg-open at all
        bool Fails;
    };
    for (const TCase c : {TCase{0, false}, TCase{4, true}, TCase{3, true}, TCase{-1, true}}) {
        QFile::remove(Dir.filePath("xdg-open"));
        QFile::remove(Args());
        if (c.Code >= 0) Opener(c.Code);
        const QString file = Dir.filePath("key maps/Brindlet.txt");
        QStringList reasons;
        ShellOpenFile(file, [&](const QString& why) { reasons.append(why); });
        if (c.Code >= 0) {
            EXPECT_TRUE(WaitFor([&] { return !Said().isEmpty(); })) << c.Code;
        }
        if (c.Fails) {
            EXPECT_TRUE(WaitFor([&] { return !reasons.isEmpty(); })) << c.Code;
        }
        QTest::qWait(100);
        EXPECT_EQ(reasons.size(), c.Fails ? 1 : 0) << c.Code;
        if (c.Code >= 0) {
            EXPECT_EQ(Said(), file + "\n") << "the path, spaces and all, as one argument";
        }
    }
}

TEST_F(FakeOpener, TheMenuItemSaysWhenNoProgramOpensTheKeyMap) {
    Opener(4);
    TTestWindow fixture;
    fixture.WriteKeyMap("");
    fixture.Build();
    TMain& window = *fixture.Window;
    QStringList& reports = fixture.Reports;
    reports.clear();
    window.MenuCfg->trigger();
    ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); }));
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("无法打开配置文件 ") + fixture.KeyMapFile()))
        << reports[0].toStdString();
    EXPECT_EQ(Said(), fixture.KeyMapFile() + "\n");
}
