#pragma once
// TMidiOut: the component that owns one MIDI output device and turns the
// program's requests into short messages (note on, note off, program change)
// and device calls (reset, left and right volume).
//
// Use: create, Open() (no callback), set Chenel and Stress, then SendShort(Key)
// / StopShort(Key); Timbre sends a program change on the current channel.
// Device failures raise Exception with the system's text for the result.
//
// Messages stay well formed whatever the stored values: the channel is its low
// four bits, a key, velocity or program above 127 is sent as 127. The raw
// four-byte SendShort sends exactly what it is given.
// Open on an open component closes the device it holds first, so a component
// never holds two devices.

#include "platform/winmm/uMmSystem.h"
#include "support/uPubFun.h"

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>

class TMidiOut;

// What sees every short message the component hands its device, and each
// reset: a recording. Called on the thread that sends, right after the device
// took the message, so it must not block, allocate or do I/O.
class TMidiTap {
public:
    virtual void Tapped(std::uint32_t Msg) noexcept = 0;
    virtual void TappedReset() noexcept = 0;

protected:
    ~TMidiTap() = default;
};

using TCommandEven = std::function<void(TMidiOut* Sender, const std::uint32_t Value)>;
using TFNDrvCallBack = LPDRVCALLBACK;

class TMidiOut : public QObject {
public:
    explicit TMidiOut(QObject* AOwner = nullptr); // Create: opens nothing
    ~TMidiOut() override;                         // Destroy: closes the device if open

    // Open with a driver callback (nullptr: no callback, CALLBACK_NULL).
    void Open(TFNDrvCallBack ACallBack = nullptr);
    // Open with a window handle; nonzero selects CALLBACK_WINDOW.
    void Open(std::uintptr_t hWnd);
    void Close();
    void Reset();
    // Raw message AStatus + AData1 * 256 + AData2 * 65536; never raises.
    void SendShort(int ADeviceIndex, std::uint8_t AStatus, std::uint8_t AData1, std::uint8_t AData2);
    // Note on with the current channel and velocity; fires OnCommand.
    void SendShort(std::uint8_t Key);
    // Note off with the current channel; the release velocity is Stress.
    void StopShort(std::uint8_t Key);
    void SendLong(LPMIDIHDR lpMidiOutHdr);
    void SendMsg(UINT AMsg, DWORD_PTR dw1, DWORD_PTR dw2);
    void CachePatches(UINT uBank, WORD* PatchArr, UINT uFlags);
    void CacheDrumPatches(UINT uPatch, WORD* KeyArray, UINT uFlags);
    void PrepareHeader(LPMIDIHDR lpMidiOutHdr);
    void UnprepareHeader(LPMIDIHDR lpMidiOutHdr);
    // Raises when the device identifier does not answer.
    void GetDevice(int ADeviceID);
    // The device identifier of the open handle.
    UINT GetDeviceID();

    bool Active() const { return FActive; }
    // Reading queries the device; writing sends both halves of FVolume.
    std::uint16_t VolL();
    void setVolL(std::uint16_t Value);
    std::uint16_t VolR();
    void setVolR(std::uint16_t Value);
    TStress Stress() const { return FStress; }
    void setStress(TStress Value);
    TTimbre Timbre() const { return FTimbre; }
    void setTimbre(TTimbre Value);
    TChenel Chenel() const { return FChenel; }
    void setChenel(TChenel Value);
    const TCommandEven& OnCommand() const { return FOnCommand; }
    void setOnCommand(TCommandEven Value) { FOnCommand = std::move(Value); }
    // nullptr: nothing is tapped.
    TMidiTap* Tap() const { return FTap; }
    void setTap(TMidiTap* Value) { FTap = Value; }

    void setuDeviceID(UINT Value) { FDeviceID = Value; }
    DWORD_PTR dwCallback() const { return FCallback; }
    DWORD dwFlags() const { return FFlags; }
    HMIDIOUT MidHandle() const { return FMidHandle; }
    void setdwInstance(DWORD_PTR Value) { FInstance = Value; }

    // Read-only views of the device list taken at creation and of the last result.
    UINT DevsNum() const { return FDevsNum; }
    const QStringList& DevList() const { return *FDevList; }
    MMRESULT MidResult() const { return FMidResult; }

private:
    void DoOpen();
    void Check(MMRESULT Result);
    void CheckVolume(MMRESULT Result);
    void RequireActive() const;
    void SendVolume();
    MMRESULT Short(DWORD Msg);

    UINT FDevsNum = 0;
    QStringList* FDevList = nullptr;
    UINT FDeviceID = 0;
    HMIDIOUT FMidHandle = 0;
    DWORD_PTR FCallback = 0;
    DWORD_PTR FInstance = 0;
    DWORD FFlags = CALLBACK_NULL;
    MMRESULT FMidResult = MMSYSERR_NOERROR;
    TVolRec FVolume{};
    TStress FStress = 127;
    TChenel FChenel = 0;
    bool FActive = false;
    TTimbre FTimbre = 0;
    TCommandEven FOnCommand;
    TMidiTap* FTap = nullptr;
};

// The system's text for an MMRESULT, or "发生未知错误！" when it has none.
QString MidiOutErrorText(MMRESULT Code);
// The fixed text the volume properties raise for a failed volume call:
// "设备句柄无效", "没有安装驱动程序", "设备不支持" or "未知错误"; empty for success.
QString MidiOutVolumeErrorText(MMRESULT Code);
