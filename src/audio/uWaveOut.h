#pragma once
// TWaveOut: loads a whole RIFF WAVE file into memory and plays it on a wave
// output device as one block.
//
// Use: create with an owner, setFileName (loads the file), Open with a window
// handle (the device's notifications go to that window), then Write.
// Device failures raise Exception with the system's text for the result.
//
// Loading starts from an all-zero format record and fills it from the file's
// "fmt " chunk, taking the first 18 bytes of a longer one (an extensible
// one, which the device then refuses). The format, the samples and the header
// change only when the whole file loaded: after a failed load all three are
// still those of the last good file (or nothing: an all-zero format, which the
// device refuses), never a new format over old samples or a released buffer. While
// the block is queued on the device no file is loaded at all. A chunk larger
// than what is left of the file fails the load before anything is allocated.
//
// An Open with neither a callback nor a window only asks the device whether
// it plays the format: it opens nothing, so Active stays false. An Open on an
// open component first stops and closes the handle it had.

#include "platform/winmm/uMmio.h"
#include "platform/winmm/uWaveOutAlsa.h"

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <vector>

using TFNDrvCallBack = LPDRVCALLBACK;

class TWaveOut : public QObject {
public:
    explicit TWaveOut(QObject* AOwner = nullptr); // Create: opens nothing, loads nothing
    ~TWaveOut() override;                         // Destroy: stops and closes the device if open

    void Open(TFNDrvCallBack ACallBack);
    // On the wave mapper; a nonzero hWnd (a QWidget's winId()) selects CALLBACK_WINDOW.
    void Open(std::uintptr_t hWnd);
    void Close();
    void Reset();
    void Restart();
    void Pause();
    std::int32_t SendMsg(UINT AMsg, DWORD_PTR dw1, DWORD_PTR dw2);
    // Queues the whole loaded data chunk as one block; nothing when nothing is loaded.
    void Write();
    void PrepareHead();
    void UnPrepareHead();

    bool Active() const { return FActive; }
    // Loads the file; a file that does not load raises nothing.
    void setFileName(const QString& Value);

    // Read-only views for tests.
    UINT DevsNum() const { return FDevsNum; }
    const QStringList& DevList() const { return *FDevList; }
    HWAVEOUT WavHandle() const { return FWavHandle; }
    DWORD Flags() const { return FFlags; }
    MMRESULT WavResult() const { return FWavResult; }
    const WAVEFORMATEX& WavFmtEx() const { return FWavFmtEx; }
    const WAVEHDR& WavHdr() const { return FWavHdr; }
    const std::vector<char>& Buf() const { return FBuf; }

private:
    void Check(MMRESULT Result);
    bool Queued() const;
    void CloseBeforeReopen();

    UINT FDevsNum = 0;
    QStringList* FDevList = nullptr;
    HWAVEOUT FWavHandle = 0;
    UINT FDeviceID = 0;
    DWORD_PTR FCallback = 0;
    DWORD_PTR FInstance = 0;
    DWORD FFlags = WAVE_FORMAT_QUERY;
    MMRESULT FWavResult = MMSYSERR_NOERROR;
    bool FActive = false;
    WAVEFORMATEX FWavFmtEx{};
    WAVEHDR FWavHdr{};
    std::vector<char> FBuf;
};

// The system's text for an MMRESULT, or "发生未知错误！" when it has none.
QString WaveOutErrorText(MMRESULT Code);

// Reads the format and the data chunk of an opened RIFF WAVE file: true when
// both were read whole. On false, fmt and data may hold part of what was read.
bool ReadWaveChunks(HMMIO h, WAVEFORMATEX& fmt, std::vector<char>& data);
