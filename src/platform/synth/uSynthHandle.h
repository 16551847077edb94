#pragma once
// What the device table holds for device 0 (TSynthEngine::Open): closing it
// lets the device go, at once when its opening has ended, else when it ends.
// What the device accepts is repeated to the engine's repeater, if it has one.

#include "platform/base/uMidiDevice.h"

#include <cstdint>
#include <memory>

class TSynthDevice;
struct TSynthState;

class TSynthHandle final : public TMidiDevice {
public:
    TSynthHandle(std::shared_ptr<TSynthState> state, std::shared_ptr<TSynthDevice> device);
    ~TSynthHandle() override;
    TSynthHandle(const TSynthHandle&) = delete;
    TSynthHandle& operator=(const TSynthHandle&) = delete;

    TMidiResult ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override;
    TMidiResult SysEx(const std::uint8_t* data, DWORD length) override;
    TMidiResult Reset() override;
    TMidiResult GetVolume(DWORD* volume) override;
    TMidiResult SetVolume(DWORD volume) override;
    bool CachesPatches() const override { return true; }

private:
    const std::shared_ptr<TSynthState> FState;
    const std::shared_ptr<TSynthDevice> FDevice;
};
