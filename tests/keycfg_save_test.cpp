// Saving a key's edit to disk: which file is written, and that a save that
// fails leaves the key map byte for byte as it was.
#include "keymap/uKeyCfgPath.h"
#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyCfgSave.h"
#include "support/uAtomicFile.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kMap = "; map\r\nKey Q L 0 C4\r\nKey W R 0 E4\r\n";
const QByteArray kEdited = "; map\r\nKey Q R 0 C4\r\nKey W R 0 E4\r\n";
const TKeyCfgKey kEdit{"Q", "R", 0, "C4"};

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs fn in a child process and returns its exit code (fn's result). As root
// the child runs as nobody, so folders without write permission are that for
// it too; kCannotDrop when the system does not let it.
constexpr int kCannotDrop = 90;
int InChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCannotDrop);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The message of the exception fn raises, empty when it raises none.
QString Raised(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

#define EXPECT_CHILD_OK(run, zero)                                                                           \
    do {                                                                                                     \
        const int rc_ = (run);                                                                               \
        if (rc_ == kCannotDrop) GTEST_SKIP() << "cannot run as another user here";                           \
        EXPECT_EQ(rc_, zero);                                                                                \
    } while (0)

class KeyCfgSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Root.isValid());
        ::chmod(QFile::encodeName(Root.path()).constData(), 0777); // the child, as nobody, works in it
        App = Root.path() + "/app/";
        Config = Root.path() + "/config";
        for (const QString& d : {App, Config}) {
            ASSERT_TRUE(QDir().mkpath(d));
            ::chmod(QFile::encodeName(d).constData(), 0777);
        }
        SavedAppPath = AppPath;
        AppPath = App;
        qputenv("XDG_CONFIG_HOME", Config.toUtf8());
        Put(App + "Brindlet.txt", kMap);
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(App).constData(), 0777);
        AppPath = SavedAppPath;
    }
    static void Put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0666);
    }
    // Nothing but the key map is left in a folder: no temporary file.
    static QStringList Leftovers(const QString& dir) {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter("Brindlet.txt.");
    }
    QString User() const { return UserKeyCfgPath("Brindlet.txt"); }

    QTemporaryDir Root;
    QString App, Config, SavedAppPath;
};

TEST_F(KeyCfgSave, AWritableMapIsEditedInPlace) {
    const TKeyCfgSaved saved = SaveKeyCfgKey("Brindlet.txt", kEdit);
    EXPECT_EQ(saved.Path, App + "Brindlet.txt");
    EXPECT_EQ(saved.Line, 1);
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kEdited);
    EXPECT_FALSE(QFile::exists(User()));
    EXPECT_TRUE(Leftovers(App).isEmpty()) << Leftovers(App).join(' ').toStdString();
}

TEST_F(KeyCfgSave, AReadOnlyProgramFolderSendsTheEditToTheUsersMapWhichIsReadFromThenOn) {
    ::chmod(QFile::encodeName(App).constData(), 0555);
    EXPECT_CHILD_OK(InChild([] {
                        const TKeyCfgSaved s = SaveKeyCfgKey("Brindlet.txt", kEdit);
                        return s.Path == UserKeyCfgPath("Brindlet.txt") ? 0 : 1;
                    }),
                    0);
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kMap);
    EXPECT_EQ(Bytes(User()), kEdited) << "made from the program's map";
    EXPECT_EQ(KeyCfgReadPath("Brindlet.txt"), User());
    // The next save edits the user's map.
    EXPECT_CHILD_OK(InChild([] {
                        const TKeyCfgSaved s = SaveKeyCfgKey("Brindlet.txt", {"W", "L", 2, "E4"});
                        return s.Path == UserKeyCfgPath("Brindlet.txt") ? 0 : 1;
                    }),
                    0);
    EXPECT_EQ(Bytes(User()), "; map\r\nKey Q R 0 C4\r\nKey W L 2 E4\r\n");
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kMap);
}

TEST_F(KeyCfgSave, FailuresLeaveTheMapAsItWasAndSayWhy) {
    // A file where the user's folder would go, and a program folder that cannot be written.
    ::chmod(QFile::encodeName(App).constData(), 0555);
    Put(Config + "/brindlet", "not a folder");
    EXPECT_CHILD_OK(InChild([] {
                        const QString m = Raised([] { SaveKeyCfgKey("Brindlet.txt", kEdit); });
                        return m.contains(UserKeyCfgPath("Brindlet.txt")) ? 0 : 1;
                    }),
                    0);
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kMap);
    ::chmod(QFile::encodeName(App).constData(), 0777);

    // A full disk: the file size limit stops the temporary file half-way.
    Put(App + "Brindlet.txt", kMap + QByteArray(4000, ';'));
    EXPECT_CHILD_OK(InChild([] {
                        // The saver itself keeps the signal from ending the program.
                        ::signal(SIGXFSZ, SIG_DFL);
                        const rlimit small{1024, 1024};
                        ::setrlimit(RLIMIT_FSIZE, &small);
                        const QString m = Raised([] { SaveKeyCfgKey("Brindlet.txt", kEdit); });
                        return m.contains(AppPath + "Brindlet.txt") && m.contains("File too large") ? 0 : 1;
                    }),
                    0);
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kMap + QByteArray(4000, ';'));
    EXPECT_TRUE(Leftovers(App).isEmpty()) << Leftovers(App).join(' ').toStdString();
}

TEST_F(KeyCfgSave, ALinkStaysALinkAndTheFileKeepsItsPermissions) {
    const QString real = Root.path() + "/maps/mine.txt";
    QDir().mkpath(Root.path() + "/maps");
    Put(real, kMap);
    ::chmod(QFile::encodeName(real).constData(), 0640);
    QFile::remove(App + "Brindlet.txt");
    ASSERT_TRUE(QFile::link(real, App + "Brindlet.txt"));
    SaveKeyCfgKey("Brindlet.txt", kEdit);
    EXPECT_TRUE(QFileInfo(App + "Brindlet.txt").isSymLink());
    EXPECT_EQ(Bytes(real), kEdited);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(KeyCfgSave, WithoutAnyMapANewOneIsMade) {
    QFile::remove(App + "Brindlet.txt");
    const TKeyCfgSaved saved = SaveKeyCfgKey("Brindlet.txt", kEdit);
    EXPECT_EQ(saved.Path, App + "Brindlet.txt");
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), "Key Q R 0 C4\n");
}

TEST_F(KeyCfgSave, AnEditMadeMeanwhileIsKeptOrTheSaveIsRefused) {
    // Another program writes the map while this save's copy is being flushed.
    const QByteArray other = "; map\r\nKey Q L 0 C4\r\nKey W R 5 E4\r\n";
    struct TCase {
        int Writes;          // how many saves the other program gets in between
        QByteArray Expected; // the map afterwards
        bool Refused;
    } const cases[] = {
        {1, "; map\r\nKey Q R 0 C4\r\nKey W R 5 E4\r\n", false}, // both edits
        {99, other, true},                                       // it never stops: ours is refused
    };
    for (const TCase& c : cases) {
        Put(App + "Brindlet.txt", kMap);
        int writes = 0;
        const auto otherProgram = [&](const QString& path) {
            if (writes++ >= c.Writes) return;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(other);
            if (writes > 1) f.write(QByteArray(writes, ';'));
        };
        const QString m = Raised([&] { SaveKeyCfgKey("Brindlet.txt", kEdit, otherProgram); });
        if (c.Refused) {
            EXPECT_TRUE(m.contains(App + "Brindlet.txt")) << m.toStdString();
            EXPECT_TRUE(Bytes(App + "Brindlet.txt").startsWith(other)) << "the other program's edit stays";
        } else {
            EXPECT_TRUE(m.isEmpty()) << m.toStdString();
            EXPECT_EQ(Bytes(App + "Brindlet.txt"), c.Expected);
        }
        EXPECT_TRUE(Leftovers(App).isEmpty()) << Leftovers(App).join(' ').toStdString();
    }
}

TEST_F(KeyCfgSave, TemporaryFilesOfAKilledSaveAreRemovedByTheNext) {
    // What a save killed half-way leaves, long ago and a moment ago, and one a live save holds.
    const QString old = App + ".Brindlet.txt.k1ll3d";
    const QString fresh = App + ".Brindlet.txt.n0wn0w";
    const QString held = App + ".Brindlet.txt.h0ld1n";
    const QString foreign = App + ".Other.txt.k1ll3d";
    for (const QString& f : {old, fresh, held, foreign})
        Put(f, "half a map");
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& f : {old, held, foreign}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(longAgo, QFileDevice::FileModificationTime);
    }
    QFile holder(held);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX), 0);

    SaveKeyCfgKey("Brindlet.txt", kEdit);
    EXPECT_EQ(Bytes(App + "Brindlet.txt"), kEdited);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh)) << "it may be a save under way";
    EXPECT_TRUE(QFile::exists(held)) << "a save under way";
    EXPECT_TRUE(QFile::exists(foreign)) << "another file's";
}

} // namespace

// Every refusal names the file and says it is unchanged, in the save's own words.
TEST_F(KeyCfgSave, ARefusedSaveNamesTheFile) {
    const QString map = App + "Brindlet.txt";
    const struct {
        const char* Why;
        std::function<void()> Make;
        QString Says;
    } cases[] = {
        {"too large to be read again", [&] { Put(map, QByteArray(KeyCfgMaxBytes - 4, ';')); }, "KB"},
        {"an encoding that cannot keep the other lines",
         [&] { Put(map, "; \xC3\xA9\nKey Q L 0 \xD6\xD0\n"); }, "编码"},
        {"the map became a folder",
         [&] {
             QFile::remove(map);
             QDir().mkpath(map);
         },
         QString::fromLocal8Bit(std::strerror(EISDIR))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        c.Make();
        const QString m = Raised([] { SaveKeyCfgKey("Brindlet.txt", kEdit); });
        EXPECT_TRUE(m.contains("\"" + map + "\"")) << m.toStdString();
        EXPECT_TRUE(m.endsWith("文件未被改动。")) << m.toStdString();
        EXPECT_TRUE(m.contains(c.Says)) << m.toStdString();
        EXPECT_FALSE(m.contains("Cannot open file")) << m.toStdString();
    }
    QDir(map).removeRecursively();
}
