// Which key map is read: the user's copy over the program's over the shared one.

#include "keymap/uKeyCfgPath.h"
#include "support/uPubFun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class KeyCfgPath : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* d : {"config/brindlet", "prefix/bin", "prefix/share/brindlet", "data/brindlet"})
            ASSERT_TRUE(QDir().mkpath(root.filePath(QLatin1String(d))));
        savedAppPath = AppPath;
        AppPath = root.filePath(QStringLiteral("prefix/bin")) + QLatin1Char('/');
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("data")).toUtf8());
    }
    void TearDown() override { AppPath = savedAppPath; }

    QString Put(const char* rel) {
        const QString path = root.filePath(QLatin1String(rel));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir root;
    QString savedAppPath;
};

TEST_F(KeyCfgPath, FirstExistingCandidateIsRead) {
    const QString name = QStringLiteral("Brindlet.txt");
    // None exists: the program's folder, so the error names the usual file.
    EXPECT_EQ(KeyCfgReadPath(name), AppPath + name);
    // Added from the last place to the first; each new one takes over.
    for (const char* rel : {"data/brindlet/Brindlet.txt", "prefix/share/brindlet/Brindlet.txt",
                            "prefix/bin/Brindlet.txt", "config/brindlet/Brindlet.txt"}) {
        const QString path = Put(rel);
        EXPECT_EQ(KeyCfgReadPath(name), QDir::cleanPath(path)) << rel;
    }
    EXPECT_EQ(UserKeyCfgPath(name), root.filePath(QStringLiteral("config/brindlet/Brindlet.txt")));
}

} // namespace
