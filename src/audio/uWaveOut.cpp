#include "audio/uWaveOut.h"
#include "platform/base/uDeviceName.h"
#include <QCoreApplication>

#include "support/uException.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

QString WaveOutErrorText(MMRESULT Code) {
    QString result = QCoreApplication::translate("MidiOut", "发生未知错误！");
    std::vector<WCHAR> buffer(MAXERRORLENGTH, 0);
    if (waveOutGetErrorTextW(Code, buffer.data(), MAXERRORLENGTH) == MMSYSERR_NOERROR)
        result = QString::fromUtf16(buffer.data());
    return result;
}

bool ReadWaveChunks(HMMIO h, WAVEFORMATEX& fmt, std::vector<char>& data) {
    MMCKINFO riff{}, fmtCk{}, dataCk{};
    riff.fccType = mmioStringToFOURCCW(u"WAVE", 0);
    fmtCk.ckid = mmioStringToFOURCCW(u"fmt", 0);
    dataCk.ckid = mmioStringToFOURCCW(u"data", 0);
    std::memset(&fmt, 0, sizeof fmt);

    mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF);
    if (riff.ckid != FOURCC_RIFF || riff.fccType != mmioStringToFOURCCW(u"WAVE", 0)) return false;
    if (mmioDescend(h, &fmtCk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
    // Never past the record, whatever length the chunk claims.
    const LONG want = LONG(std::min<DWORD>(fmtCk.cksize, sizeof fmt));
    if (mmioRead(h, reinterpret_cast<HPSTR>(&fmt), want) != want) return false;
    if (mmioAscend(h, &fmtCk, 0) != MMSYSERR_NOERROR) return false;
    if (mmioDescend(h, &dataCk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
    // A size the file cannot hold fails here, before it is allocated.
    const LONG here = mmioSeek(h, 0, SEEK_CUR);
    const LONG end = mmioSeek(h, 0, SEEK_END);
    if (here < 0 || end < here || mmioSeek(h, here, SEEK_SET) != here) return false;
    if (dataCk.cksize > DWORD(end - here) || dataCk.cksize > 0x7FFFFFFF) return false;
    data.resize(dataCk.cksize);
    return mmioRead(h, data.data(), LONG(dataCk.cksize)) == LONG(dataCk.cksize);
}

namespace {

// Opens the file by name, reads it with ReadWaveChunks and closes it.
bool ReadWaveFile(const QString& FileName, WAVEFORMATEX& fmt, std::vector<char>& data) {
    const std::u16string name = FileName.toStdU16String();
    HMMIO h = mmioOpenW(name.c_str(), nullptr, MMIO_READ);
    if (!h) return false;
    const bool ok = ReadWaveChunks(h, fmt, data);
    mmioClose(h, 0);
    return ok;
}

} // namespace

TWaveOut::TWaveOut(QObject* AOwner) : QObject(AOwner) {
    FActive = false;
    FDevsNum = waveOutGetNumDevs();
    FDevList = new QStringList;
    for (UINT i = 0; i < FDevsNum; ++i) {
        WAVEOUTCAPSW caps{};
        waveOutGetDevCapsW(i, &caps, sizeof(caps));
        FDevList->append(DeviceName(caps.szPname));
    }
    FWavHandle = 0;
    FDeviceID = 0;
    FCallback = 0;
    FInstance = 0;
    FFlags = WAVE_FORMAT_QUERY;
}

TWaveOut::~TWaveOut() {
    delete FDevList;
    FDevList = nullptr;
    if (FActive) {
        // A block still playing would keep the device from closing: stop it
        // first, so the device never outlives the buffer it reads.
        waveOutReset(FWavHandle);
        try {
            Close();
        } catch (const std::exception&) {
        }
    }
}

void TWaveOut::Check(MMRESULT Result) {
    FWavResult = Result;
    if (Result != MMSYSERR_NOERROR) throw Exception(WaveOutErrorText(Result));
}

bool TWaveOut::Queued() const {
    return std::atomic_ref<DWORD>(const_cast<DWORD&>(FWavHdr.dwFlags)).load() & WHDR_INQUEUE;
}

// An Open on an open component would leave the old handle open behind the new
// one, playing on: it is stopped and closed first.
void TWaveOut::CloseBeforeReopen() {
    if (!FActive) return;
    waveOutReset(FWavHandle);
    Close();
}

void TWaveOut::Open(TFNDrvCallBack ACallBack) {
    CloseBeforeReopen();
    if (ACallBack) {
        FCallback = reinterpret_cast<DWORD_PTR>(ACallBack);
        FFlags = CALLBACK_FUNCTION;
    }
    HWAVEOUT h = 0;
    Check(waveOutOpen(&h, FDeviceID, &FWavFmtEx, FCallback, FInstance, FFlags));
    if (FFlags & WAVE_FORMAT_QUERY) return; // only asked: nothing is open
    FWavHandle = h;
    FActive = true;
}

void TWaveOut::Open(std::uintptr_t hWnd) {
    CloseBeforeReopen();
    if (hWnd != 0) {
        FCallback = hWnd;
        FFlags = CALLBACK_WINDOW;
    }
    HWAVEOUT h = 0;
    Check(waveOutOpen(&h, WAVE_MAPPER, &FWavFmtEx, FCallback, FInstance, FFlags));
    if (FFlags & WAVE_FORMAT_QUERY) return;
    FWavHandle = h;
    FActive = true;
}

void TWaveOut::Close() {
    if (!FActive) return;
    Check(waveOutClose(FWavHandle));
    FActive = false;
    FWavHandle = 0;
}

void TWaveOut::Reset() {
    Check(waveOutReset(FWavHandle));
}

void TWaveOut::Restart() {
    Check(waveOutRestart(FWavHandle));
}

void TWaveOut::Pause() {
    Check(waveOutPause(FWavHandle));
}

std::int32_t TWaveOut::SendMsg(UINT AMsg, DWORD_PTR dw1, DWORD_PTR dw2) {
    return std::int32_t(waveOutMessage(FWavHandle, AMsg, dw1, dw2));
}

void TWaveOut::Write() {
    if (FBuf.empty()) return;
    UnPrepareHead();
    PrepareHead();
    Check(waveOutWrite(FWavHandle, &FWavHdr, sizeof(FWavHdr)));
}

void TWaveOut::PrepareHead() {
    Check(waveOutPrepareHeader(FWavHandle, &FWavHdr, sizeof(FWavHdr)));
}

void TWaveOut::UnPrepareHead() {
    Check(waveOutUnprepareHeader(FWavHandle, &FWavHdr, sizeof(FWavHdr)));
}

void TWaveOut::setFileName(const QString& Value) {
    // The device reads the block's buffer while it is queued: it must not go.
    if (Queued()) return;
    // The format and the samples change together, only when the whole file loaded.
    WAVEFORMATEX fmt{};
    std::vector<char> data;
    if (!ReadWaveFile(Value, fmt, data)) return;
    FWavFmtEx = fmt;
    FBuf.swap(data);
    FWavHdr = WAVEHDR{};
    FWavHdr.lpData = FBuf.data();
    FWavHdr.dwBufferLength = DWORD(FBuf.size());
    FWavHdr.dwLoops = 1;
}
