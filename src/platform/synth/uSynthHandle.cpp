#include "platform/synth/uSynthHandle.h"

#include "platform/base/uMidiQueue.h"
#include "platform/synth/uSynthDevice.h"
#include "platform/synth/uSynthState.h"

#include <mutex>

namespace {

// Closing waits this long for an output that is still being opened; one that
// hangs longer (a sound server that does not answer) is let go in the
// background, and the device goes with it.
constexpr int kCloseWaitMs = 200;

} // namespace

TSynthHandle::TSynthHandle(std::shared_ptr<TSynthState> state, std::shared_ptr<TSynthDevice> device)
    : FState(std::move(state)), FDevice(std::move(device)) {}

TSynthHandle::~TSynthHandle() {
    {
        std::lock_guard lock(FState->Lock);
        if (FState->Device == FDevice) FState->Device.reset();
    }
    FDevice->Abandon();
    FDevice->WaitOpened(kCloseWaitMs);
}

TMidiResult TSynthHandle::ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    const TMidiResult r = FDevice->ShortMsg(status, d1, d2);
    if (r == TMidiResult::Ok)
        if (TMidiRepeater* p = FState->Repeater.load(std::memory_order_acquire))
            p->Repeat(std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16);
    return r;
}

TMidiResult TSynthHandle::SysEx(const std::uint8_t* data, DWORD length) {
    return FDevice->SysEx(data, length);
}

TMidiResult TSynthHandle::Reset() {
    const TMidiResult r = FDevice->Reset();
    if (r == TMidiResult::Ok)
        if (TMidiRepeater* p = FState->Repeater.load(std::memory_order_acquire))
            p->Repeat(TMidiQueue::kReset);
    return r;
}

TMidiResult TSynthHandle::GetVolume(DWORD* volume) {
    return FDevice->GetVolume(volume);
}

TMidiResult TSynthHandle::SetVolume(DWORD volume) {
    return FDevice->SetVolume(volume);
}
