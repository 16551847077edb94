#pragma once
// What device 0's engine (uSynthEngine.h) keeps, shared with the device it
// opened (uSynthDevice.h): the device reports its SoundFont, its warnings and
// the latency that settled into it, and an opening still under way when the
// engine goes reports into it, to no one.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uMidiDevice.h"
#include "platform/synth/uSynthSettings.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TSynthDevice;

struct TSynthState {
    // Device volume, left in the low half: kept across opens, like a device setting.
    std::atomic<DWORD> Volume{0xFFFFFFFFu};
    std::atomic<TMidiRepeater*> Repeater{nullptr};
    mutable std::mutex Lock; // settings, warnings and the open device; never the note path
    TSynthSettings Settings;
    QString FontWarning;
    QString AudioWarning;
    QString FontFile;
    std::function<void()> WarningListener;
    TLatencyMemory Latency;
    std::shared_ptr<TSynthDevice> Device;
};
