// Which key map "打开配置文件" opens: the shared map is copied into the user's
// folder first, so the edit is the map read from then on; a map the user
// already has, or one beside the program, is opened where it is; a desktop that
// cannot open the file is told, not silent.
#include "app/uMain.h"
#include "keymap/uKeyCfgEdit.h"
#include "keymap/uKeyCfgPath.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("Brindlet.txt");

// An installed layout: <prefix>/bin (the program's folder) and <prefix>/share/brindlet.
class KeyCfgEdit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Root.isValid());
        for (const char* d : {"prefix/bin", "prefix/share/brindlet"})
            ASSERT_TRUE(QDir().mkpath(Root.filePath(QLatin1String(d))));
        SavedAppPath = AppPath;
        AppPath = Root.filePath(QStringLiteral("prefix/bin")) + QLatin1Char('/');
        SavedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS",
                Root.filePath(QStringLiteral("data")).toUtf8()); // no map installed on this machine
    }
    void TearDown() override {
        AppPath = SavedAppPath;
        qputenv("XDG_DATA_DIRS", SavedDataDirs);
    }

    static void Write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Shared() const { return Root.filePath(QStringLiteral("prefix/share/brindlet/Brindlet.txt")); }

    QTemporaryDir Root;
    QString SavedAppPath;
    QByteArray SavedDataDirs;
};

} // namespace

TEST_F(KeyCfgEdit, TheSharedMapIsCopiedIntoTheUsersFolderWhichIsThenRead) {
    Write(Shared(), "Key Q R 0 C4\n");
    QFile::setPermissions(Shared(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString user = UserKeyCfgPath(kName);
    ASSERT_FALSE(QFile::exists(user));

    EXPECT_EQ(KeyCfgEditPath(kName), user);
    EXPECT_EQ(Read(user), QByteArray("Key Q R 0 C4\n"));
    EXPECT_TRUE(QFileInfo(user).permissions() & QFile::WriteOwner)
        << "the copy of a read-only map can be edited";
    EXPECT_EQ(KeyCfgReadPath(kName), user);
    EXPECT_EQ(Read(Shared()), QByteArray("Key Q R 0 C4\n")) << "the shared map is left as it was";

    // Opened again: the user's own copy, edits kept.
    Write(user, "Key Q R 0 D4\n");
    EXPECT_EQ(KeyCfgEditPath(kName), user);
    EXPECT_EQ(Read(user), QByteArray("Key Q R 0 D4\n"));
}

TEST_F(KeyCfgEdit, AMapBesideTheProgramIsOpenedWhereItIs) {
    Write(AppPath + kName, "Key Q R 0 C4\n");
    EXPECT_EQ(KeyCfgEditPath(kName), AppPath + kName);
    EXPECT_FALSE(QFile::exists(UserKeyCfgPath(kName)));
}

TEST_F(KeyCfgEdit, WithNoMapAnywhereAnEmptyOneIsMadeWhereItWillBeRead) {
    const QString user = UserKeyCfgPath(kName);
    EXPECT_EQ(KeyCfgEditPath(kName), user);
    EXPECT_TRUE(QFile::exists(user));
    EXPECT_EQ(KeyCfgReadPath(kName), user);
}

TEST_F(KeyCfgEdit, AUserFolderThatCannotBeMadeIsReported) {
    Write(Shared(), "Key Q R 0 C4\n");
    // A file where the user's folder should be.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir(config + "/brindlet").removeRecursively();
    Write(config + "/brindlet", "not a folder");
    EXPECT_THROW(KeyCfgEditPath(kName), Exception);
}

TEST_F(KeyCfgEdit, TheMenuItemOpensTheCopyAndSaysSoWhenTheDesktopCannotOpenIt) {
    TTestWindow fixture; // a program folder of its own, with the shared map beside its bin/
    Write(fixture.ProgramFolder() + "../share/brindlet/" + kName, "Key Q R 0 C4\n");
    fixture.Build();
    QStringList& reports = fixture.Reports;
    reports.clear();
    // The offscreen platform has no desktop to open files with.
    fixture.Window->MenuCfg->trigger();
    ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("无法打开配置文件 ") + UserKeyCfgPath(kName)))
        << reports[0].toStdString();
}
