/*
 * Runs the midiOut functions over a fixed table of open handles. midiOutOpen checks its arguments,
 * opens a device, fills in a record and publishes it in a free slot; the other handle calls find
 * that record again, pass the work to its device and turn the answer into an MMRESULT. Messages,
 * resets and volume changes that a device accepted are then reported to the observer, and the
 * caller's callback hears of open, close and finished long buffers. Short and long messages share
 * the running status kept in the record, so the order of sends on one handle matters.
 */
#include "platform/winmm/uMmSystem.h"

#include "platform/base/uMidiDevice.h"
#include "platform/seq/uSeqDevice.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "platform/winmm/uMidiOutPorts.h"
#include "platform/winmm/uMmErrorText.h"
#include "support/uMidiBytes.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The fields other than Running are filled before the record enters gSlots and stay as they are
// until midiOutClose takes it out, which is why the note path may read them without a lock.
struct TOpenHandle {
    HMIDIOUT Handle = 0;
    UINT DeviceID = 0;
    std::unique_ptr<TMidiDevice> Device;
    DWORD_PTR Callback = 0;
    DWORD_PTR Instance = 0;
    DWORD Flags = CALLBACK_NULL;
    std::uint8_t Running = 0; // running status of the short messages on this handle
};

// A handle is serial * kSlots + slot. Serials only grow, so a closed handle's
// value never becomes valid again, and a lookup is one load and one compare.
constexpr int kSlots = 32;
std::atomic<TOpenHandle*> gSlots[kSlots];
// Starting at 0x100 makes the first handle 0x100 * 32 = 8192, well above the small device ids, so
// midiOutGetDevCapsW can take either in one argument. Changed with gTableLock held.
std::int64_t gSerial = 0x100;
std::mutex gTableLock; // open and close; never the note path

// The remainder picks the slot, then the whole value is compared: once 8195 (slot 3) is closed, a
// new handle there has a later serial, such as 8227, and the old value finds nothing. The acquire
// pairs with the release in midiOutOpen, so a record that is found is seen complete.
TOpenHandle* Find(HMIDIOUT h) {
    if (h <= 0) return nullptr;
    TOpenHandle* p = gSlots[h % kSlots].load(std::memory_order_acquire);
    return p && p->Handle == h ? p : nullptr;
}

void Notify(const TOpenHandle& h, TMidiEventKind kind, DWORD value, const char* data = nullptr,
            DWORD length = 0) {
    NotifyMidiOutObserver(TMidiEvent{h.DeviceID, kind, value, data, length});
}

// Called with gTableLock released, so the function may itself open, close or send.
void Callback(const TOpenHandle& h, UINT msg, DWORD_PTR dw1) {
    if ((h.Flags & CALLBACK_TYPEMASK) == CALLBACK_FUNCTION && h.Callback)
        reinterpret_cast<LPDRVCALLBACK>(h.Callback)(HDRVR(h.Handle), msg, h.Instance, dw1, 0);
}

// Wave errors come here too, as waveOutGetErrorTextW passes the general codes on to
// midiOutGetErrorTextW.
const TErrorText kErrorTexts[] = {
    {MMSYSERR_NOERROR, QT_TRANSLATE_NOOP("MMSystem", "没有错误。")},
    {MMSYSERR_ERROR, QT_TRANSLATE_NOOP("MMSystem", "发生未指定的错误。")},
    {MMSYSERR_BADDEVICEID, QT_TRANSLATE_NOOP("MMSystem", "设备标识符超出范围。")},
    {MMSYSERR_NOTENABLED, QT_TRANSLATE_NOOP("MMSystem", "驱动程序未启用。")},
    {MMSYSERR_ALLOCATED, QT_TRANSLATE_NOOP("MMSystem", "指定的设备已被占用。请等它空闲后再试。")},
    {MMSYSERR_INVALHANDLE, QT_TRANSLATE_NOOP("MMSystem", "指定的设备句柄无效。")},
    {MMSYSERR_NODRIVER, QT_TRANSLATE_NOOP("MMSystem", "系统中没有安装驱动程序。")},
    {MMSYSERR_NOMEM, QT_TRANSLATE_NOOP("MMSystem", "内存不足，无法完成此操作。")},
    {MMSYSERR_NOTSUPPORTED, QT_TRANSLATE_NOOP("MMSystem", "设备不支持此功能。")},
    {MMSYSERR_BADERRNUM, QT_TRANSLATE_NOOP("MMSystem", "错误代码超出系统定义的范围。")},
    {MMSYSERR_INVALFLAG, QT_TRANSLATE_NOOP("MMSystem", "传给系统函数的标志无效。")},
    {MMSYSERR_INVALPARAM, QT_TRANSLATE_NOOP("MMSystem", "传给系统函数的参数无效。")},
    {MMSYSERR_HANDLEBUSY, QT_TRANSLATE_NOOP("MMSystem", "指定的句柄正被另一线程使用。")},
    {MMSYSERR_INVALIDALIAS, QT_TRANSLATE_NOOP("MMSystem", "指定的别名不存在。")},
    {MMSYSERR_BADDB, QT_TRANSLATE_NOOP("MMSystem", "设置数据库出错。")},
    {MMSYSERR_KEYNOTFOUND, QT_TRANSLATE_NOOP("MMSystem", "找不到指定的设置项。")},
    {MMSYSERR_READERROR, QT_TRANSLATE_NOOP("MMSystem", "读取设置时出错。")},
    {MMSYSERR_WRITEERROR, QT_TRANSLATE_NOOP("MMSystem", "写入设置时出错。")},
    {MMSYSERR_DELETEERROR, QT_TRANSLATE_NOOP("MMSystem", "删除设置时出错。")},
    {MMSYSERR_VALNOTFOUND, QT_TRANSLATE_NOOP("MMSystem", "找不到指定的设置值。")},
    {MMSYSERR_NODRIVERCB, QT_TRANSLATE_NOOP("MMSystem", "驱动程序没有回调。")},
    {MMSYSERR_MOREDATA, QT_TRANSLATE_NOOP("MMSystem", "还有更多数据。")},
    {MIDIERR_UNPREPARED, QT_TRANSLATE_NOOP("MMSystem", "MIDI 缓冲区头尚未准备。请先准备缓冲区头。")},
    {MIDIERR_STILLPLAYING, QT_TRANSLATE_NOOP("MMSystem", "MIDI 设备仍在播放。请等它播放完毕或重置后再试。")},
    {MIDIERR_NOMAP, QT_TRANSLATE_NOOP("MMSystem", "没有 MIDI 映射。")},
    {MIDIERR_NOTREADY, QT_TRANSLATE_NOOP("MMSystem", "MIDI 端口没有响应。请检查设备是否已连接并已打开。")},
    {MIDIERR_NODEVICE, QT_TRANSLATE_NOOP("MMSystem", "当前 MIDI 设置所指的设备不存在。")},
    {MIDIERR_INVALIDSETUP, QT_TRANSLATE_NOOP("MMSystem", "MIDI 设置已损坏。")},
    {MIDIERR_BADOPENMODE, QT_TRANSLATE_NOOP("MMSystem", "所请求的打开方式无效。")},
    {MIDIERR_DONT_CONTINUE, QT_TRANSLATE_NOOP("MMSystem", "缓冲区已处理完，无需继续。")},
};

// A device's answer as winmm numbers it.
constexpr MMRESULT MmResult(TMidiResult r) {
    // There is no default case, so a compiler can warn when TMidiResult gains a value; until it is
    // listed here it reads as MMSYSERR_ERROR.
    switch (r) {
    case TMidiResult::Ok:
        return MMSYSERR_NOERROR;
    case TMidiResult::NoMemory:
        return MMSYSERR_NOMEM;
    case TMidiResult::NoDriver:
        return MMSYSERR_NODRIVER;
    case TMidiResult::NoDevice:
        return MIDIERR_NODEVICE;
    case TMidiResult::Allocated:
        return MMSYSERR_ALLOCATED;
    case TMidiResult::NotReady:
        return MIDIERR_NOTREADY;
    case TMidiResult::NotSupported:
        return MMSYSERR_NOTSUPPORTED;
    }
    return MMSYSERR_ERROR;
}

// The sequencer of messages in a long buffer: system exclusive messages and
// channel messages, as a MIDI stream carries them.
MMRESULT SendStream(TOpenHandle& h, const std::uint8_t* p, DWORD n) {
    // Walks the buffer message by message. 90 3C 64 3E 64 gives two note-ons: 90 becomes the
    // running status and takes 3C 64, then 3E is below 0x80, so i stays on it and 90 takes 3E 64
    // as well. A failure ends the walk, but the messages before it have already been sent.
    DWORD i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b == MIDI_SYSEX) {
            DWORD end = i + 1;
            while (end < n && p[end] != MIDI_SYSEX_END)
                ++end;
            if (end == n) return MMSYSERR_INVALPARAM; // unterminated system exclusive
            if (const MMRESULT r = MmResult(h.Device->SysEx(p + i, end - i + 1))) return r;
            i = end + 1;
            continue;
        }
        std::uint8_t status = b;
        if (b < 0x80) {
            // A data byte with no status before it, in this buffer or in an earlier send on the
            // handle, cannot be completed.
            if (!h.Running) return MMSYSERR_INVALPARAM;
            status = h.Running;
        } else {
            ++i;
            // Only channel statuses, those below F0, become the running one; others leave it as it
            // was.
            if (status < MIDI_SYSEX) h.Running = status;
        }
        const int data = MidiMessageLength(status) - 1;
        // Refuses a status whose length comes back as 0 and a message cut off by the buffer's end,
        // before a byte beyond it is read.
        if (data < 0 || i + DWORD(data) > n) return MMSYSERR_INVALPARAM;
        std::uint8_t d[2] = {0, 0};
        for (int k = 0; k < data; ++k)
            d[k] = p[i + DWORD(k)] & 0x7F;
        i += DWORD(data);
        if (const MMRESULT r = MmResult(h.Device->ShortMsg(status, d[0], d[1]))) return r;
    }
    return MMSYSERR_NOERROR;
}

} // namespace

UINT midiOutGetNumDevs() {
    return RecountMidiOutPorts();
}

MMRESULT midiOutGetDevCapsW(UINT_PTR uDeviceID, LPMIDIOUTCAPSW pmoc, UINT cbmoc) {
    if (!pmoc) return MMSYSERR_INVALPARAM;
    // As in winmm, an open handle may stand for its device.
    if (const TOpenHandle* h = Find(HMIDIOUT(uDeviceID))) uDeviceID = h->DeviceID;
    // UINT_PTR may be wider than UINT; without this test 0x100000000 would be cut to 0 and answer
    // for device 0.
    if (uDeviceID > 0xFFFFFFFFu) return MMSYSERR_BADDEVICEID;
    TMidiPortInfo info;
    if (!MidiOutPortInfo(UINT(uDeviceID), info)) return MMSYSERR_BADDEVICEID;
    // Zeroed first, so the name copied below, at most 31 units long, ends in a zero.
    MIDIOUTCAPSW caps{};
    caps.wMid = 0xFFFF; // MM_UNMAPPED
    caps.wPid = 0xFFFF;
    caps.vDriverVersion = 0x0100;
    const QString name = DevCapsName(info.Name);
    std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), name.size(), caps.szPname);
    caps.wTechnology = info.Technology;
    caps.wVoices = info.Voices;
    caps.wNotes = info.Notes;
    caps.wChannelMask = info.ChannelMask;
    caps.dwSupport = info.Support;
    std::memcpy(pmoc, &caps, std::min<std::size_t>(cbmoc, sizeof(caps)));
    return MMSYSERR_NOERROR;
}

// Flags, callback and id are checked before a device is touched, and the device is opened before
// gTableLock is taken, so a slow open holds up no other handle.
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen) {
    if (!phmo) return MMSYSERR_INVALPARAM;
    const DWORD type = fdwOpen & CALLBACK_TYPEMASK;
    if ((fdwOpen & ~CALLBACK_TYPEMASK) != 0 ||
        (type != CALLBACK_NULL && type != CALLBACK_WINDOW && type != CALLBACK_FUNCTION))
        return MMSYSERR_INVALFLAG;
    if (type == CALLBACK_FUNCTION && !dwCallback) return MMSYSERR_INVALPARAM;

    TMidiPortInfo info;
    if (!MidiOutPortInfo(uDeviceID, info)) return MMSYSERR_BADDEVICEID;
    TMidiResult result = TMidiResult::Ok;
    std::unique_ptr<TMidiDevice> device =
        uDeviceID == 0 ? TSynthEngine::Device0().Open(result) : OpenSeqDevice(info, result);
    // A missing device never reads as success, even where result was left at Ok.
    if (!device) return result != TMidiResult::Ok ? MmResult(result) : MMSYSERR_ERROR;

    auto h = std::make_unique<TOpenHandle>();
    h->DeviceID = uDeviceID;
    h->Device = std::move(device);
    h->Callback = dwCallback;
    h->Instance = dwInstance;
    h->Flags = fdwOpen;
    {
        std::lock_guard lock(gTableLock);
        int slot = 0;
        // Relaxed is enough here, since slots change only under the lock now held.
        while (slot < kSlots && gSlots[slot].load(std::memory_order_relaxed))
            ++slot;
        if (slot == kSlots) return MMSYSERR_NOMEM; // the device closes as h goes
        h->Handle = HMIDIOUT(gSerial++ * kSlots + slot);
        // From this store on other threads can find the handle, so it comes after every field is
        // set.
        gSlots[slot].store(h.get(), std::memory_order_release);
    }
    // The table owns the record from here on. The handle is written out before the callback runs,
    // which may already want to use it.
    TOpenHandle* opened = h.release();
    *phmo = opened->Handle;
    Callback(*opened, MOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT hmo) {
    std::unique_ptr<TOpenHandle> h;
    {
        std::lock_guard lock(gTableLock);
        // Found and taken out under one lock, so of two closes of the same handle just one gets
        // the record and the other MMSYSERR_INVALHANDLE.
        TOpenHandle* p = Find(hmo);
        if (!p) return MMSYSERR_INVALHANDLE;
        gSlots[hmo % kSlots].store(nullptr, std::memory_order_release);
        h.reset(p);
    }
    // The device closes before MOM_CLOSE is sent; the record itself lives until the return, as the
    // callback still needs its fields.
    h->Device.reset();
    Callback(*h, MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg) {
    TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    std::uint8_t status = std::uint8_t(dwMsg);
    std::uint8_t d1 = std::uint8_t(dwMsg >> 8) & 0x7F;
    std::uint8_t d2 = std::uint8_t(dwMsg >> 16) & 0x7F;
    if (status < 0x80) { // running status: the message starts with its first data byte
        if (!h->Running) return MMSYSERR_NOERROR;
        // With 90 running, 0x0000643C arrives as status 3C, d1 64 and d2 00; moving each up by one
        // place gives 90 3C 64.
        d2 = d1;
        d1 = status;
        status = h->Running;
    } else if (status == MIDI_SYSEX || status == MIDI_SYSEX_END) {
        return MMSYSERR_INVALPARAM; // system exclusive goes through midiOutLongMsg
    } else if (status < MIDI_SYSEX) {
        h->Running = status;
    }
    const MMRESULT r = MmResult(h->Device->ShortMsg(status, d1, d2));
    if (r == MMSYSERR_NOERROR) Notify(*h, TMidiEventKind::Short, dwMsg);
    return r;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    if (!Find(hmo)) return MMSYSERR_INVALHANDLE;
    if (!pmh || cbmh < sizeof(MIDIHDR) || !pmh->lpData) return MMSYSERR_INVALPARAM;
    // Setting the flag is all the preparation there is, yet midiOutLongMsg refuses a header
    // without it.
    pmh->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    if (!Find(hmo)) return MMSYSERR_INVALHANDLE;
    if (!pmh || cbmh < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    if (pmh->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    pmh->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!pmh || cbmh < sizeof(MIDIHDR) || !pmh->lpData) return MMSYSERR_INVALPARAM;
    if (!(pmh->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    // Sent at once: the buffer is done before the call returns.
    pmh->dwFlags &= ~MHDR_DONE;
    const MMRESULT r =
        SendStream(*h, reinterpret_cast<const std::uint8_t*>(pmh->lpData), pmh->dwBufferLength);
    // After a failure MHDR_DONE stays clear and no MOM_DONE comes, though the beginning of the
    // buffer may have been sent.
    if (r != MMSYSERR_NOERROR) return r;
    pmh->dwFlags |= MHDR_DONE;
    Notify(*h, TMidiEventKind::Long, 0, pmh->lpData, pmh->dwBufferLength);
    Callback(*h, MOM_DONE, DWORD_PTR(pmh));
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT hmo) {
    TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    const MMRESULT r = MmResult(h->Device->Reset());
    if (r == MMSYSERR_NOERROR) Notify(*h, TMidiEventKind::Reset, 0);
    return r;
}

MMRESULT midiOutGetVolume(HMIDIOUT hmo, DWORD* pdwVolume) {
    TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!pdwVolume) return MMSYSERR_INVALPARAM;
    return MmResult(h->Device->GetVolume(pdwVolume));
}

MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume) {
    TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    const MMRESULT r = MmResult(h->Device->SetVolume(dwVolume));
    if (r == MMSYSERR_NOERROR) Notify(*h, TMidiEventKind::Volume, dwVolume);
    return r;
}

MMRESULT midiOutGetErrorTextW(MMRESULT mmrError, LPWSTR pszText, UINT cchText) {
    return CopyErrorText(kErrorTexts, mmrError, pszText, cchText);
}

MMRESULT midiOutGetID(HMIDIOUT hmo, UINT* puDeviceID) {
    const TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!puDeviceID) return MMSYSERR_INVALPARAM;
    *puDeviceID = h->DeviceID;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutMessage(HMIDIOUT hmo, UINT /*uMsg*/, DWORD_PTR /*dw1*/, DWORD_PTR /*dw2*/) {
    if (!Find(hmo)) return MMSYSERR_INVALHANDLE;
    return MMSYSERR_NOTSUPPORTED;
}

namespace {
// Serves banks and drum patches alike. The array must hold MIDIPATCHSIZE entries, one for each
// patch or key, and 0xFFFF sets the bit of each of the 16 channels.
MMRESULT Cache(HMIDIOUT hmo, UINT bankOrPatch, WORD* array, UINT flags) {
    const TOpenHandle* h = Find(hmo);
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!h->Device->CachesPatches()) return MMSYSERR_NOTSUPPORTED;
    // The range test relies on the four cache flags being consecutive, 1 to 4: one of them must be
    // given, and they do not combine.
    if (!array || bankOrPatch > 127 || flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE)
        return MMSYSERR_INVALPARAM;
    // Every patch of the SoundFont is in memory: a query finds each one cached.
    if (flags == MIDI_CACHE_QUERY) std::fill_n(array, MIDIPATCHSIZE, WORD(0xFFFF));
    return MMSYSERR_NOERROR;
}
} // namespace

MMRESULT midiOutCachePatches(HMIDIOUT hmo, UINT uBank, WORD* pwpa, UINT fuCache) {
    return Cache(hmo, uBank, pwpa, fuCache);
}

MMRESULT midiOutCacheDrumPatches(HMIDIOUT hmo, UINT uPatch, WORD* pwkya, UINT fuCache) {
    return Cache(hmo, uPatch, pwkya, fuCache);
}
