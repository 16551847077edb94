/*
 * Drives one MIDI output device through the winmm calls. Notes and program changes are packed from
 * the stored channel, velocity and program into one 32-bit message and go out through Short, which
 * shows the tap what the device accepted. The result of each call on the handle is kept in
 * FMidResult, and a failure then raises, except in the raw four-byte SendShort. DoOpen has to
 * succeed before a note or program change, which RequireActive enforces; other device calls pass
 * the stored handle straight on.
 */
#include "audio/uMidiOut.h"
#include "platform/base/uDeviceName.h"

#include "support/uException.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

// Translated where they are raised, in the language the user reads.
QString Tr(const char* text) {
    return QCoreApplication::translate("MidiOut", text);
}
// QT_TRANSLATE_NOOP only marks these strings for the translation tools. Its context has to match
// the one Tr passes, or the lookup finds no translation.
const char* const kOpenFirst = QT_TRANSLATE_NOOP("MidiOut", "请 Open 后使用");
const char* const kBadHandle = QT_TRANSLATE_NOOP("MidiOut", "设备句柄无效");
const char* const kNoDriver = QT_TRANSLATE_NOOP("MidiOut", "没有安装驱动程序");
const char* const kNotSupported = QT_TRANSLATE_NOOP("MidiOut", "设备不支持");
const char* const kUnknown = QT_TRANSLATE_NOOP("MidiOut", "未知错误");

// A data byte never carries bit 7, which would make it a status byte.
constexpr DWORD DataByte(unsigned v) {
    return std::min(v, 127u);
}

// The status byte is lowest, then the two data bytes: status 0x90, channel 2, key 60 and velocity
// 127 give 0x7F3C92. The mask keeps a large channel out of the status bits, so 18 is sent as 2.
constexpr DWORD Pack(std::uint8_t status, TChenel chenel, unsigned data1, unsigned data2) {
    return DWORD(status | (chenel & 0x0F)) | DataByte(data1) << 8 | DataByte(data2) << 16;
}

} // namespace

QString MidiOutErrorText(MMRESULT Code) {
    QString result = Tr(QT_TRANSLATE_NOOP("MidiOut", "发生未知错误！"));
    // Zeroed, so the text is terminated wherever the system stops writing; fromUtf16 reads up to
    // the first zero.
    std::vector<WCHAR> buffer(MAXERRORLENGTH, 0);
    if (midiOutGetErrorTextW(Code, buffer.data(), MAXERRORLENGTH) == MMSYSERR_NOERROR)
        result = QString::fromUtf16(buffer.data());
    return result;
}

QString MidiOutVolumeErrorText(MMRESULT Code) {
    switch (Code) {
    case MMSYSERR_NOERROR:
        return {};
    case MMSYSERR_INVALHANDLE:
        return Tr(kBadHandle);
    case MMSYSERR_NODRIVER:
        return Tr(kNoDriver);
    case MMSYSERR_NOTSUPPORTED:
        return Tr(kNotSupported);
    default:
        return Tr(kUnknown);
    }
}

TMidiOut::TMidiOut(QObject* AOwner) : QObject(AOwner) {
    FActive = false;
    FDevsNum = midiOutGetNumDevs();
    FDevList = new QStringList;
    // The names are read once, so devices added later do not appear. A device whose query fails
    // still gets an entry, which keeps the list position equal to the device identifier.
    for (UINT i = 0; i < FDevsNum; ++i) {
        MIDIOUTCAPSW caps{};
        midiOutGetDevCapsW(i, &caps, sizeof(caps));
        FDevList->append(DeviceName(caps.szPname));
    }
    FMidHandle = 0;
    FVolume.VolL = 0xFFFF;
    FVolume.VolR = 0xFFFF;
    FStress = 127;
    FChenel = 0;
    FTimbre = 0;
    FDeviceID = 0;
    FCallback = 0;
    FInstance = 0;
    FFlags = CALLBACK_NULL;
}

TMidiOut::~TMidiOut() {
    delete FDevList;
    FDevList = nullptr;
    if (FActive) {
        // A destructor cannot report; a failed close leaves nothing else to do.
        try {
            Close();
        } catch (const std::exception&) {
        }
    }
}

void TMidiOut::Check(MMRESULT Result) {
    if (Result != MMSYSERR_NOERROR) throw Exception(MidiOutErrorText(Result));
}

void TMidiOut::CheckVolume(MMRESULT Result) {
    if (Result != MMSYSERR_NOERROR) throw Exception(MidiOutVolumeErrorText(Result));
}

void TMidiOut::RequireActive() const {
    if (!FActive) throw Exception(Tr(kOpenFirst));
}

void TMidiOut::DoOpen() {
    // A component holds one device: opening again first gives back the one it has.
    if (FActive) Close();
    HMIDIOUT handle = 0;
    FMidResult = midiOutOpen(&handle, FDeviceID, FCallback, FInstance, FFlags);
    Check(FMidResult);
    // Stored only after Check has passed, so FActive never becomes true for a failed open.
    FMidHandle = handle;
    FActive = true;
}

void TMidiOut::Open(TFNDrvCallBack ACallBack) {
    if (ACallBack) {
        // FFlags tells the driver how to read FCallback, so the two change together.
        FCallback = reinterpret_cast<DWORD_PTR>(ACallBack);
        FFlags = CALLBACK_FUNCTION;
    }
    DoOpen();
}

void TMidiOut::Open(std::uintptr_t hWnd) {
    if (hWnd) {
        FCallback = hWnd;
        FFlags = CALLBACK_WINDOW;
    }
    DoOpen();
}

void TMidiOut::Close() {
    if (!FActive) return;
    FMidResult = midiOutClose(FMidHandle);
    Check(FMidResult);
    // Cleared only once the device has closed: after a failure the component still counts as open,
    // and Close can be tried again.
    FActive = false;
}

// Returns the result unchecked, so that each caller decides whether a failure raises.
MMRESULT TMidiOut::Short(DWORD Msg) {
    const MMRESULT r = midiOutShortMsg(FMidHandle, Msg);
    if (FTap && r == MMSYSERR_NOERROR) FTap->Tapped(Msg);
    return r;
}

void TMidiOut::Reset() {
    FMidResult = midiOutReset(FMidHandle);
    if (FTap && FMidResult == MMSYSERR_NOERROR) FTap->TappedReset();
    Check(FMidResult);
}

void TMidiOut::SendShort(int /*ADeviceIndex*/, std::uint8_t AStatus, std::uint8_t AData1,
                         std::uint8_t AData2) {
    // The bytes go out unclamped: 0xB0, 64, 127 become 0x7F40B0. A failure shows only in
    // FMidResult.
    FMidResult = Short(DWORD(AStatus) | DWORD(AData1) << 8 | DWORD(AData2) << 16);
}

void TMidiOut::SendShort(std::uint8_t Key) {
    RequireActive();
    const DWORD msg = Pack(MidiStatus[msNoteOn], FChenel, Key, FStress);
    FMidResult = Short(msg);
    // Called before Check, so the handler also hears of a note the device refused; the tap does
    // not.
    if (FOnCommand) FOnCommand(this, msg);
    Check(FMidResult);
}

void TMidiOut::StopShort(std::uint8_t Key) {
    RequireActive();
    FMidResult = Short(Pack(MidiStatus[msNoteOff], FChenel, Key, FStress));
    Check(FMidResult);
}

// winmm takes only a header that went through PrepareHeader, and its buffer must stay alive until
// the device has finished with it.
void TMidiOut::SendLong(LPMIDIHDR lpMidiOutHdr) {
    FMidResult = midiOutLongMsg(FMidHandle, lpMidiOutHdr, sizeof(MIDIHDR));
    Check(FMidResult);
}

void TMidiOut::SendMsg(UINT AMsg, DWORD_PTR dw1, DWORD_PTR dw2) {
    FMidResult = midiOutMessage(FMidHandle, AMsg, dw1, dw2);
    Check(FMidResult);
}

void TMidiOut::CachePatches(UINT uBank, WORD* PatchArr, UINT uFlags) {
    FMidResult = midiOutCachePatches(FMidHandle, uBank, PatchArr, uFlags);
    Check(FMidResult);
}

void TMidiOut::CacheDrumPatches(UINT uPatch, WORD* KeyArray, UINT uFlags) {
    FMidResult = midiOutCacheDrumPatches(FMidHandle, uPatch, KeyArray, uFlags);
    Check(FMidResult);
}

void TMidiOut::PrepareHeader(LPMIDIHDR lpMidiOutHdr) {
    FMidResult = midiOutPrepareHeader(FMidHandle, lpMidiOutHdr, sizeof(MIDIHDR));
    Check(FMidResult);
}

void TMidiOut::UnprepareHeader(LPMIDIHDR lpMidiOutHdr) {
    FMidResult = midiOutUnprepareHeader(FMidHandle, lpMidiOutHdr, sizeof(MIDIHDR));
    Check(FMidResult);
}

// Only asks whether the device answers; the capabilities are dropped and FDeviceID stays as it is.
void TMidiOut::GetDevice(int ADeviceID) {
    MIDIOUTCAPSW caps{};
    // A negative identifier is no device; it must not wrap round to a handle value.
    FMidResult =
        ADeviceID < 0 ? MMSYSERR_BADDEVICEID : midiOutGetDevCapsW(UINT_PTR(ADeviceID), &caps, sizeof(caps));
    Check(FMidResult);
}

UINT TMidiOut::GetDeviceID() {
    UINT id = 0;
    FMidResult = midiOutGetID(FMidHandle, &id);
    if (FMidResult == MMSYSERR_INVALHANDLE) throw Exception(Tr(kBadHandle));
    if (FMidResult != MMSYSERR_NOERROR) throw Exception(Tr(kUnknown));
    return id;
}

std::uint16_t TMidiOut::VolL() {
    DWORD v = 0;
    FMidResult = midiOutGetVolume(FMidHandle, &v);
    CheckVolume(FMidResult);
    return UnpackVolume(v).VolL;
}

std::uint16_t TMidiOut::VolR() {
    DWORD v = 0;
    FMidResult = midiOutGetVolume(FMidHandle, &v);
    CheckVolume(FMidResult);
    return UnpackVolume(v).VolR;
}

// Both sides travel in one value, so setting the left also resends the stored right, which is
// 0xFFFF until setVolR changes it, whatever level the device had.
void TMidiOut::SendVolume() {
    FMidResult = midiOutSetVolume(FMidHandle, PackVolume(FVolume));
    CheckVolume(FMidResult);
}

void TMidiOut::setVolL(std::uint16_t Value) {
    FVolume.VolL = Value;
    SendVolume();
}

void TMidiOut::setVolR(std::uint16_t Value) {
    FVolume.VolR = Value;
    SendVolume();
}

void TMidiOut::setStress(TStress Value) {
    if (Value != FStress) FStress = Value;
}

// Nothing is sent. StopShort uses the channel set at that moment, so stop a sounding note before
// changing the channel, or its note off goes to the wrong one.
void TMidiOut::setChenel(TChenel Value) {
    if (Value != FChenel) FChenel = Value;
}

void TMidiOut::setTimbre(TTimbre Value) {
    if (Value == FTimbre) return;
    FTimbre = Value;
    RequireActive();
    // A program change has one data byte; the second stays 0.
    FMidResult = Short(Pack(MidiStatus[msProgramChange], FChenel, Value, 0));
    Check(FMidResult);
}
