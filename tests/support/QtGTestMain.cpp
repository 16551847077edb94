// Every test binary runs its tests inside one QApplication.
#include "app/uSettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The program remembers its settings and finds the user's key map under
// $XDG_CONFIG_HOME: tests get a folder of their own there, never the
// developer's ~/.config, emptied before each test so none sees another's.
class TFreshConfig : public ::testing::EmptyTestEventListener {
public:
    explicit TFreshConfig(const QString& dir) : FDir(dir) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir));
        FlushSettings(10000); // the last test's window saves on a thread of its own
        QDir(FDir).removeRecursively();
        QDir().mkpath(FDir);
        // A take's recovery file and saved takes, too.
        qputenv("XDG_STATE_HOME", QFile::encodeName(FDir + "/state"));
        qputenv("XDG_MUSIC_DIR", QFile::encodeName(FDir + "/music"));
    }

private:
    QString FDir;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    // Before the application: Qt reads the variable once, when settings are first used.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshConfig(config.path()));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
