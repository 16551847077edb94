#pragma once
// A main window over a key map of the test's own, on device 0 rendering
// offline; message boxes are collected instead of shown.

#include "app/uMain.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthDevice.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class MainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SavedSettings = SynthSettings();
        TSynthSettings s = SavedSettings;
        s.Offline = true;
        SetSynthSettings(s);
        SetExceptionSink([this](const QString& t) { Reports.append(t); });
        ASSERT_TRUE(Dir.isValid());
        SavedAppPath = AppPath;
        AppPath = Dir.path() + "/";
    }
    void TearDown() override {
        Window.reset();
        AppPath = SavedAppPath;
        SetExceptionSink({});
        SetSynthSettings(SavedSettings);
    }
    void Open(const QByteArray& keyMap) {
        QFile f(AppPath + "Brindlet.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(keyMap);
        f.close();
        Window = std::make_unique<TMain>(nullptr, 0);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    TPolygon* Key(const QString& label) const {
        for (TPolygon* k : Window->KeyList())
            if (k->kChar() == label) return k;
        return nullptr;
    }
    TPolygon* Piano(const char* note) const {
        return Window->PianoList()[NoteIndex(QString::fromLatin1(note))];
    }
    static void Press(TPolygon* key) { key->SimMouseDown(Qt::LeftButton, key->width() / 2, 1); }
    static void Release(TPolygon* key) { key->SimMouseUp(Qt::LeftButton, 1, 1); }

    TSynthSettings SavedSettings;
    QTemporaryDir Dir;
    QString SavedAppPath;
    QStringList Reports;
    std::unique_ptr<TMain> Window;
};

constexpr DWORD NoteOnMsg(int ch, int key, int vel) {
    return DWORD(0x90 + ch + key * 256 + vel * 65536);
}
constexpr DWORD NoteOffMsg(int ch, int key, int vel) {
    return DWORD(0x80 + ch + key * 256 + vel * 65536);
}
constexpr DWORD ControlMsg(int ch, int control, int value) {
    return DWORD(0xB0 + ch + control * 256 + value * 65536);
}
