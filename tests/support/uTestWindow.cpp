#include "uTestWindow.h"

#include "app/uSettingsFile.h"
#include "keys/uPiano.h"
#include "support/uPubFun.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Qt fixes the settings folder the first time settings are used: telling it
// again is the only way a later change of XDG_CONFIG_HOME reaches the file.
void SetConfigHome(const QByteArray& dir) {
    if (dir.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", dir);
    const QString path =
        dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QFile::decodeName(dir);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

} // namespace

TTestWindow::TTestWindow() : FSavedAppPath(AppPath), FSavedConfigHome(qgetenv("XDG_CONFIG_HOME")) {
    EXPECT_TRUE(FDir.isValid()) << FDir.errorString().toStdString();
    // A space in the folder's name, as in many users' folders.
    FProgram = FDir.path() + QStringLiteral("/program folder/");
    FConfig = FDir.path() + QStringLiteral("/config");
    QDir().mkpath(FProgram);
    QDir().mkpath(FConfig);
    AppPath = FProgram;
    SetConfigHome(QFile::encodeName(FConfig));
}

void TTestWindow::PlayOnSoundServer(const QStringList& Drivers) {
    TSynthSettings s = Engine.Settings();
    s.Offline = false;
    if (!Drivers.isEmpty()) s.Drivers = Drivers;
    Engine.SetSettings(s);
}

TTestWindow::~TTestWindow() {
    Window.reset();
    FlushSettings(10000); // its last save, written on a thread of its own, lands before the folder goes
    SetConfigHome(FSavedConfigHome);
    AppPath = FSavedAppPath;
}

void TTestWindow::WriteKeyMap(const QByteArray& text) const {
    QFile f(KeyMapFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << f.errorString().toStdString();
    ASSERT_EQ(f.write(text), text.size());
}

void TTestWindow::Open(const QByteArray& keyMap, int style) {
    WriteKeyMap(keyMap);
    Start(style);
}

void TTestWindow::Start(int style) {
    Build(style);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
}

void TTestWindow::Build(int style) {
    Window.reset(); // the old window saves its settings before the new one reads them
    TMainOptions options;
    options.Style = style;
    if (!ShowBoxes) options.Reports = [this](const QString& t) { Reports.append(t); };
    Window = std::make_unique<TMain>(Engine, std::move(options));
}

TPolygon* TTestWindow::Key(const QString& label) const {
    for (TPolygon* k : Window->KeyList())
        if (k->kChar() == label) return k;
    return nullptr;
}

TPolygon* TTestWindow::Piano(const char* note) const {
    return Window->PianoList()[NoteIndex(QString::fromLatin1(note))];
}

void TTestWindow::Press(TPolygon* key) {
    key->SimMouseDown(Qt::LeftButton, key->width() / 2, 1);
}

void TTestWindow::Release(TPolygon* key) {
    key->SimMouseUp(Qt::LeftButton, 1, 1);
}
