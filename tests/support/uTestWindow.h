#pragma once
// A main window over a key map of the test's own: a program folder and a
// settings folder of its own (both gone afterwards), device 0 rendering
// offline on an engine of its own, the window's messages collected instead of
// shown. The two folders are the process's (AppPath, $XDG_CONFIG_HOME) and are
// put back when it goes; the rest is the window's own, so no test sees another's.

#include "app/uMain.h"
#include "platform/synth/uSynthEngine.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TPolygon;

// The defaults, rendering offline.
inline TSynthSettings OfflineSynthSettings() {
    TSynthSettings s;
    s.Offline = true;
    return s;
}

class TTestWindow {
public:
    TTestWindow();
    ~TTestWindow();
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;

    // The key map the next window reads, in its program folder.
    void WriteKeyMap(const QByteArray& text) const;
    // Writes the key map, then builds and shows the window (Start). A style
    // below 0 is the saved one, as when no style is given on the command line.
    void Open(const QByteArray& keyMap, int style = -1);
    // Builds the window over whatever the program folder holds and shows it.
    void Start(int style = -1);
    // Builds the window without showing it.
    void Build(int style = -1);
    // Device 0 of the windows built from now on plays through the test's sound
    // server instead of rendering offline (through Drivers when given).
    void PlayOnSoundServer(const QStringList& Drivers = {});

    // The computer key captioned label, or nullptr.
    TPolygon* Key(const QString& label) const;
    // The piano key of a note name ("C#4").
    TPolygon* Piano(const char* note) const;
    static void Press(TPolygon* key);
    static void Release(TPolygon* key);

    QString ProgramFolder() const { return FProgram; } // AppPath while the fixture lives
    QString ConfigFolder() const { return FConfig; }   // $XDG_CONFIG_HOME while it lives
    QString KeyMapFile() const { return FProgram + QStringLiteral("Brindlet.txt"); }

    QStringList Reports;    // what the window would have shown in message boxes
    bool ShowBoxes = false; // the windows built from now on show real boxes, as a user sees them
    // Device 0's engine while the fixture lives, offline unless told otherwise;
    // its settings are the test's to change before the window is built.
    TSynthEngine Engine{OfflineSynthSettings()};
    std::unique_ptr<TMain> Window;

private:
    QTemporaryDir FDir;
    QString FProgram, FConfig;
    QString FSavedAppPath;
    QByteArray FSavedConfigHome;
};
