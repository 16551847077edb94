#pragma once
// The window fixture (uTestWindow.h) as a GoogleTest fixture, and the MIDI
// messages tests expect of it.

#include "keys/uPiano.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

class MainFixture : public ::testing::Test, public TTestWindow {
protected:
    // Key style 0 unless a test asks for another.
    void Open(const QByteArray& keyMap, int style = 0) { TTestWindow::Open(keyMap, style); }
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
