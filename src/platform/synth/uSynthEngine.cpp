/*
 * Keeps what device 0 remembers between opens and makes one TSynthDevice for each open. The engine
 * shares its state with the devices it opens, so the state outlives the engine while a device
 * still uses it; the state's lock covers the settings, the warnings and the open device. Open puts
 * the new device into that state and returns a handle, and the calls that wait, render or report
 * find the device there. A separate global lock guards the list of live engines from which Device0
 * picks.
 */
#include "platform/synth/uSynthEngine.h"

#include "platform/synth/uSoundFonts.h"
#include "platform/synth/uSynthDevice.h"
#include "platform/synth/uSynthHandle.h"
#include "platform/synth/uSynthState.h"
#include "platform/synth/uSynthStatus.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The engines alive, newest last: the last one is device 0.
std::mutex gEnginesLock;
// Plain pointers that own nothing: the constructor adds an engine and the destructor removes it.
std::vector<TSynthEngine*> gEngines;

} // namespace

TSynthEngine::TSynthEngine(TSynthSettings settings, TLatencyMemory latency,
                           std::function<void()> warningListener)
    : FState(std::make_shared<TSynthState>()) {
    FState->Settings = std::move(settings);
    FState->Latency = std::move(latency);
    FState->WarningListener = std::move(warningListener);
    // Listed last, once the state is filled, so a thread that finds this engine through Device0
    // sees its settings and listeners in place.
    std::lock_guard lock(gEnginesLock);
    gEngines.push_back(this);
}

TSynthEngine::~TSynthEngine() {
    {
        std::lock_guard lock(gEnginesLock);
        std::erase(gEngines, this);
    }
    // An opening still under way tells no one any more.
    std::lock_guard lock(FState->Lock);
    FState->WarningListener = {};
    FState->Latency.Settled = {};
    FState->Repeater.store(nullptr, std::memory_order_release);
}

// The lock is let go before the fallback is built, because the TSynthEngine constructor takes it
// too. The list is then read again, since another engine may have been added in between.
TSynthEngine& TSynthEngine::Device0() {
    {
        std::lock_guard lock(gEnginesLock);
        if (!gEngines.empty()) return *gEngines.back();
    }
    // Never destroyed: a device opened on it may outlive static destruction.
    static TSynthEngine* const defaults = [] {
        auto* e = new TSynthEngine;
        std::lock_guard lock(gEnginesLock);
        std::erase(gEngines, e); // the fallback, never in the list
        return e;
    }();
    std::lock_guard lock(gEnginesLock);
    return gEngines.empty() ? *defaults : *gEngines.back();
}

void TSynthEngine::SetSettings(const TSynthSettings& settings) {
    std::lock_guard lock(FState->Lock);
    FState->Settings = settings;
}

TSynthSettings TSynthEngine::Settings() const {
    std::lock_guard lock(FState->Lock);
    return FState->Settings;
}

// An open device looks up Settled in this state each time a target settles, so a new listener also
// serves the device already open. It is called with the state's lock held and must not wait for a
// thread that needs that lock.
void TSynthEngine::SetLatencyMemory(TLatencyMemory memory) {
    std::lock_guard lock(FState->Lock);
    FState->Latency = std::move(memory);
}

void TSynthEngine::SetWarningListener(std::function<void()> listener) {
    std::lock_guard lock(FState->Lock);
    FState->WarningListener = std::move(listener);
}

void TSynthEngine::SetRepeater(TMidiRepeater* repeater) {
    FState->Repeater.store(repeater, std::memory_order_release);
}

bool TSynthEngine::Render(float* left, float* right, int frames) {
    std::lock_guard lock(FState->Lock);
    const std::shared_ptr<TSynthDevice>& d = FState->Device;
    if (!d || d->HasOutput() || frames < 0) return false;
    constexpr int kChunk = 1024;
    // The device drains its queue and glides its volume once per call, so pieces keep both
    // fine-grained: 2500 frames become 1024, 1024 and 452. Zero frames render nothing and still
    // return true.
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        d->Render(left + done, right + done, n);
    }
    return true;
}

QString TSynthEngine::SoundFontFile() const {
    std::lock_guard lock(FState->Lock);
    return FState->FontFile;
}

QString TSynthEngine::AudioDriver() const {
    const TAudioStatus s = AudioStatus();
    return s.Connected ? s.Driver : QString();
}

// The lock is needed because the opening thread installs the output under it.
TAudioStatus TSynthEngine::AudioStatus() const {
    std::lock_guard lock(FState->Lock);
    return FState->Device ? FState->Device->Status() : TAudioStatus{};
}

QString TSynthEngine::StatusText() const {
    return AudioStatusText(AudioStatus());
}

bool TSynthEngine::WaitLoaded(int ms) {
    std::unique_lock lock(FState->Lock);
    const std::shared_ptr<TSynthDevice> d = FState->Device;
    lock.unlock(); // the loader takes the lock when it ends
    return !d || d->WaitLoaded(ms);
}

bool TSynthEngine::WaitOutput(int ms) {
    std::unique_lock lock(FState->Lock);
    const std::shared_ptr<TSynthDevice> d = FState->Device;
    lock.unlock(); // the opener takes the lock
    if (!d) return true;
    // One deadline covers both waits: with ms at 500 and an opening that takes 300, about 200 are
    // left for the first block. An opening that ends without a connected output returns true at
    // once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!d->WaitOpened(ms)) return false;
    // A stream that is connected renders within a block or two.
    while (AudioStatus().Connected && !d->Audible()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TMidiPortInfo TSynthEngine::PortInfo() {
    TMidiPortInfo info;
    info.Name = QCoreApplication::translate("SynthDevice", "Brindlet GM 合成器");
    info.Description = QCoreApplication::translate("SynthDevice", "Brindlet GM 合成器 (FluidSynth)");
    info.Technology = MOD_SWSYNTH;
    info.Voices = 256;
    info.Notes = 256;
    info.ChannelMask = 0xFFFF;
    info.Support = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_CACHE;
    return info;
}

std::unique_ptr<TMidiDevice> TSynthEngine::Open(TMidiResult& result) {
    TSynthState& st = *FState;
    TSynthSettings s;
    {
        std::lock_guard lock(st.Lock);
        if (st.Device) {
            result = TMidiResult::Allocated;
            return nullptr;
        }
        s = st.Settings;
        // Offline, said at once when no file can be a SoundFont; otherwise,
        // and for a file that fails to load, by the loader, which runs once
        // the synthesizer's library is loaded, off this thread.
        st.FontWarning.clear();
        if (s.Offline) {
            const QStringList files = SoundFontFiles(s.SoundFont, s.SearchSoundFonts);
            // The loader calls the warning listener only when its own text differs from the one
            // stored here, so the same warning is not announced twice.
            if (!AnySoundFont(files)) st.FontWarning = MissingSoundFontText(files, {});
        }
        st.FontFile.clear();
        st.AudioWarning.clear();
    }
    auto device = std::make_shared<TSynthDevice>(FState, s.Offline);
    if (s.Offline) {
        // Unlocked: the loader reports under the lock, and offline it runs right here.
        if (!device->StartOffline(s)) {
            result = TMidiResult::NoMemory;
            return nullptr;
        }
        std::lock_guard lock(st.Lock);
        if (st.Device) { // opened meanwhile on another thread
            result = TMidiResult::Allocated;
            return nullptr;
        }
        st.Device = device;
    } else {
        {
            std::lock_guard lock(st.Lock);
            if (st.Device) {
                result = TMidiResult::Allocated;
                return nullptr;
            }
            // Stored before the opening starts, because TSynthDevice::Open records an output
            // warning only while it is the state's device.
            st.Device = device;
        }
        TSynthDevice::StartInBackground(device, s);
    }
    result = TMidiResult::Ok;
    return std::make_unique<TSynthHandle>(FState, std::move(device));
}

QString TSynthEngine::Warning() const {
    std::lock_guard lock(FState->Lock);
    QString font = FState->FontWarning;
    // A font warning kept from an open takes precedence; the files are looked up only when there
    // is none and no device is open.
    if (!FState->Device && font.isEmpty()) {
        // Not opened yet: say at least whether a SoundFont will be found.
        const QStringList files =
            SoundFontFiles(FState->Settings.SoundFont, FState->Settings.SearchSoundFonts);
        if (!AnySoundFont(files)) font = MissingSoundFontText(files, {});
    }
    if (font.isEmpty()) return FState->AudioWarning;
    if (FState->AudioWarning.isEmpty()) return font;
    return font + QStringLiteral("\n\n") + FState->AudioWarning;
}

std::shared_ptr<fluid_synth_t> TSynthEngine::SampleClock() {
    std::shared_ptr<TSynthDevice> d;
    {
        std::lock_guard lock(FState->Lock);
        d = FState->Device;
    }
    if (!d) return {};
    fluid_synth_t* synth = d->HoldAwake(1);
    if (!synth) {
        // HoldAwake counts the hold even when the synth is not ready, so it is taken back here;
        // otherwise the render would never go idle.
        d->HoldAwake(-1);
        return {};
    }
    // The deleter frees no synth: it lets go of one hold, and its copy of d keeps the device, and
    // so the synth, alive until then. With two clocks held, the render may go idle only after both
    // are released.
    return std::shared_ptr<fluid_synth_t>(synth, [d](fluid_synth_t*) { d->HoldAwake(-1); });
}

std::shared_ptr<fluid_synth_t> SynthSampleClock() {
    return TSynthEngine::Device0().SampleClock();
}
