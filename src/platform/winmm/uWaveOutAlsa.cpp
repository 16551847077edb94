/*
 * Plays queued blocks of samples on ALSA's default device, with one playing thread for each open
 * handle. The callers' threads change the queue and a few flags under the handle's Lock and wake
 * that thread; Play does the rest, writing small chunks, working out what has been heard and
 * handing blocks back as they finish. From the thread's start until it is joined, ALSA is called
 * for the handle on that thread alone. A block is prepared, written, waited for and unprepared in
 * that order, and waveOutClose refuses a handle whose queue is not empty.
 */
#include "platform/winmm/uWaveOutAlsa.h"

#include "platform/winmm/uMmErrorText.h"
#include "platform/winmm/uMmSystem.h" // midiOutGetErrorTextW: the general codes

#include <QCoreApplication>
#include <QWidget>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kLatencyUs = 100000; // ALSA's buffer: long enough for a busy machine
constexpr int kChunkMs = 10;            // copied out of a block at a time

// An application may poll dwFlags while the playing thread sets WHDR_DONE, hence the atomic access
// to a plain field of the caller's record.
std::atomic_ref<DWORD> Flags(WAVEHDR* h) {
    return std::atomic_ref<DWORD>(h->dwFlags);
}

// ALSA's sample format for a format record, or UNKNOWN when it does not play.
snd_pcm_format_t AlsaFormat(const WAVEFORMATEX& f) {
    if (f.nChannels < 1 || f.nChannels > 8 || f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 768000)
        return SND_PCM_FORMAT_UNKNOWN;
    // 16-bit stereo must come with nBlockAlign 2 * 2 = 4. A format that gets through the whole
    // function has a frame of at least one byte, so the later divisions by FrameBytes never meet a
    // zero.
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8) || f.wBitsPerSample % 8 != 0)
        return SND_PCM_FORMAT_UNKNOWN;
    if (f.wFormatTag == WAVE_FORMAT_PCM) {
        switch (f.wBitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        case 32:
            return SND_PCM_FORMAT_S32_LE;
        }
    } else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (f.wBitsPerSample == 32) return SND_PCM_FORMAT_FLOAT_LE;
        if (f.wBitsPerSample == 64) return SND_PCM_FORMAT_FLOAT64_LE;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

// Points at the caller's header and copies neither it nor its samples, so both must stay in place
// until WHDR_DONE.
struct TBlock {
    WAVEHDR* Hdr;
    std::int64_t Start = -1; // frame of the stream where its first byte went, -1 until then
};

struct TWaveHandle {
    HWAVEOUT Handle = 0;
    snd_pcm_t* Pcm = nullptr;
    int FrameBytes = 0;
    int Rate = 0;
    snd_pcm_sframes_t BufferFrames = 0;
    DWORD_PTR Callback = 0;
    DWORD_PTR Instance = 0;
    DWORD Type = CALLBACK_NULL;

    std::mutex Lock; // the fields below, and the flags of queued headers
    std::condition_variable Wake;
    std::deque<TBlock> Blocks; // queued and not yet heard, in order
    // Index in Blocks of the next block to write; those before it are completely written.
    // WriteOffset is a byte offset into that block and stays on a frame boundary.
    std::size_t WriteBlock = 0;
    DWORD WriteOffset = 0;
    std::int64_t Written = 0; // frames handed to ALSA
    bool Paused = false;
    bool PauseApplied = false;
    bool DropNow = false;
    bool Quit = false;
    std::thread Player;

    TWaveHandle() = default;
    TWaveHandle(const TWaveHandle&) = delete;
    TWaveHandle& operator=(const TWaveHandle&) = delete;
    // A handle still open when the program ends goes with the table: its thread
    // is stopped and joined (a joinable thread destroyed ends the program with
    // an abort) and its device closed.
    ~TWaveHandle() {
        if (Player.joinable()) {
            {
                std::lock_guard lock(Lock);
                Quit = true;
            }
            Wake.notify_all();
            Player.join();
        }
        if (Pcm) snd_pcm_close(Pcm);
    }

    void Notify(UINT msg, WAVEHDR* hdr) const;
    void Play();
    std::int64_t Heard();
    void Rewind(std::int64_t frame);
    void Drop();
};

std::mutex gTableLock;
std::map<HWAVEOUT, std::unique_ptr<TWaveHandle>> gHandles;
std::int64_t gSerial = 0x200;

// The lock covers the lookup alone. The pointer is good only until waveOutClose, so no other call
// may be under way on a handle that is being closed.
TWaveHandle* Find(HWAVEOUT h) {
    std::lock_guard lock(gTableLock);
    auto it = gHandles.find(h);
    return it == gHandles.end() ? nullptr : it->second.get();
}

void TWaveHandle::Notify(UINT msg, WAVEHDR* hdr) const {
    if (Type == CALLBACK_FUNCTION && Callback) {
        reinterpret_cast<LPDRVCALLBACK>(Callback)(HDRVR(Handle), msg, Instance, DWORD_PTR(hdr), 0);
    } else if (Type == CALLBACK_WINDOW && Callback && QCoreApplication::instance()) {
        // The event is delivered later, on the application object's thread, so the lambda carries
        // copies of what it needs. The window is looked up only then: one that has closed
        // meanwhile gets nothing.
        const WId window = WId(Callback);
        const HWAVEOUT handle = Handle;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, msg, handle, hdr] {
                if (QWidget* w = QWidget::find(window)) {
                    TWaveOutMessage m(msg, handle, hdr);
                    QCoreApplication::sendEvent(w, &m);
                }
            },
            Qt::QueuedConnection);
    }
}

// Frames heard so far: what was written less what ALSA still holds. Playing thread only.
std::int64_t TWaveHandle::Heard() {
    // Written is read without Lock, as only this thread changes it. With 5000 frames written, a
    // delay of 1000 and a buffer of 4410 frames of which 4000 are free, at most 410 can still be
    // waiting, so 4590 count as heard.
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(Pcm, &delay) < 0 || delay < 0) delay = 0; // run dry: all of it is heard
    // PulseAudio's plug-in goes on reporting a delay once it has run dry;
    // what is still in the buffer bounds it.
    const snd_pcm_sframes_t avail = snd_pcm_avail(Pcm);
    if (avail < 0 || snd_pcm_state(Pcm) == SND_PCM_STATE_XRUN)
        delay = 0;
    else
        delay = std::min<snd_pcm_sframes_t>(delay, std::max<snd_pcm_sframes_t>(0, BufferFrames - avail));
    return std::max<std::int64_t>(0, Written - delay);
}

// Goes back to a frame already written but not heard, so that it is written
// again later. Called with Lock held.
void TWaveHandle::Rewind(std::int64_t frame) {
    // With 4-byte frames, block A at 0 and block B at 1000, each 1000 frames long, going back to
    // frame 1200 passes A, which ended at 1000, and stops in B: WriteBlock 1, WriteOffset 200 * 4
    // = 800. B keeps its Start, because its beginning was heard; the blocks after it lose theirs.
    Written = frame;
    WriteBlock = Blocks.size();
    WriteOffset = 0;
    for (std::size_t i = 0; i < Blocks.size(); ++i) {
        TBlock& b = Blocks[i];
        if (WriteBlock < Blocks.size()) {
            b.Start = -1; // after the new write position: to be written again
            continue;
        }
        if (b.Start < 0) {
            WriteBlock = i;
            continue;
        }
        const std::int64_t frames = b.Hdr->dwBufferLength / FrameBytes;
        if (frame < b.Start + frames) {
            WriteBlock = i;
            WriteOffset = DWORD(std::clamp<std::int64_t>(frame - b.Start, 0, frames) * FrameBytes);
        }
    }
}

void TWaveHandle::Drop() {
    snd_pcm_drop(Pcm);
    snd_pcm_prepare(Pcm);
}

void TWaveHandle::Play() {
    std::vector<char> chunk(std::size_t(Rate * kChunkMs / 1000 + 1) * std::size_t(FrameBytes));
    // Lock is held through the loop except around ALSA calls and notifications, which may block or
    // come back into these functions. After each such gap the queue and the flags may have
    // changed.
    std::unique_lock lock(Lock);
    while (!Quit) {
        if (DropNow) {
            DropNow = false;
            lock.unlock();
            Drop();
            lock.lock();
            Written = 0;
            continue;
        }
        if (Paused) {
            if (!PauseApplied) {
                lock.unlock();
                // Asked before Drop, which empties the buffer that the delay is measured from. The
                // frames dropped unheard are written again after waveOutRestart.
                const std::int64_t heard = Heard();
                Drop();
                lock.lock();
                Rewind(heard);
                PauseApplied = true;
            }
            Wake.wait(lock);
            continue;
        }
        // Blocks heard to their end are done.
        std::vector<WAVEHDR*> done;
        if (!Blocks.empty() && Blocks.front().Start >= 0) {
            lock.unlock();
            const std::int64_t heard = Heard();
            lock.lock();
            // The queue is tested afresh, since a reset may have emptied it while the lock was
            // open. WriteBlock > 0 means that the front block is completely written, and keeps the
            // decrement below from wrapping. A block at frame 0 with 4000 bytes of 4-byte frames
            // is done once 1000 frames are heard.
            while (!Blocks.empty() && WriteBlock > 0 && Blocks.front().Start >= 0 &&
                   Blocks.front().Start + Blocks.front().Hdr->dwBufferLength / FrameBytes <= heard) {
                WAVEHDR* h = Blocks.front().Hdr;
                Flags(h).store((Flags(h).load() & ~WHDR_INQUEUE) | WHDR_DONE);
                done.push_back(h);
                Blocks.pop_front();
                --WriteBlock;
            }
        }
        if (!done.empty()) {
            // Released so that the callback can queue the next block with waveOutWrite. It must
            // not call waveOutClose, which would join the very thread it runs on. The headers are
            // not read again here, as their owner may already be reusing them.
            lock.unlock();
            for (WAVEHDR* h : done)
                Notify(WOM_DONE, h);
            lock.lock();
            continue;
        }
        if (WriteBlock < Blocks.size()) {
            TBlock& b = Blocks[WriteBlock];
            if (b.Start < 0) b.Start = Written - WriteOffset / FrameBytes;
            // Only whole frames play: of 10 bytes in 4-byte frames, 8 are written and 2 left out.
            // An empty block gives n = 0 and is passed at once.
            const DWORD left = b.Hdr->dwBufferLength / FrameBytes * FrameBytes - WriteOffset;
            const DWORD n = std::min<DWORD>(left, DWORD(chunk.size()) / FrameBytes * FrameBytes);
            // Copied while Lock is held, because once it is released a reset may give the samples
            // back to their owner.
            std::memcpy(chunk.data(), b.Hdr->lpData + WriteOffset, n);
            WriteOffset += n;
            if (WriteOffset >= b.Hdr->dwBufferLength / FrameBytes * FrameBytes) {
                ++WriteBlock;
                WriteOffset = 0;
            }
            lock.unlock();
            snd_pcm_uframes_t frames = n / FrameBytes;
            const char* p = chunk.data();
            while (frames > 0) {
                // Waits while ALSA's buffer is full, which is why Lock is released first. An error
                // that could be recovered counts as 0 frames, so the same samples are tried again.
                snd_pcm_sframes_t w = snd_pcm_writei(Pcm, p, frames);
                if (w < 0) w = snd_pcm_recover(Pcm, int(w), 1) < 0 ? -1 : 0;
                if (w < 0) break; // the device is gone: what is left of the chunk is lost
                frames -= snd_pcm_uframes_t(w);
                p += w * FrameBytes;
            }
            // ALSA waits for a full buffer before it starts; a short block would never play.
            if (snd_pcm_state(Pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(Pcm);
            lock.lock();
            // Counts the whole chunk even if part of it was lost, to keep step with WriteBlock and
            // WriteOffset, which moved on before the write.
            Written += n / FrameBytes;
            continue;
        }
        if (!Blocks.empty()) {
            // Everything is written: wait for it to be heard.
            Wake.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        Wake.wait(lock);
    }
}

const TErrorText kWaveErrorTexts[] = {
    {WAVERR_BADFORMAT, QT_TRANSLATE_NOOP("MMSystem", "试图以不支持的波形格式打开。")},
    {WAVERR_STILLPLAYING, QT_TRANSLATE_NOOP("MMSystem", "波形设备仍在播放。请等它播放完毕或重置后再试。")},
    {WAVERR_UNPREPARED, QT_TRANSLATE_NOOP("MMSystem", "波形缓冲区头尚未准备。请先准备缓冲区头。")},
    {WAVERR_SYNC, QT_TRANSLATE_NOOP("MMSystem", "设备是同步的，但打开时没有允许同步。")},
};

const char16_t kDeviceName[] = u"ALSA default";

MMRESULT CheckHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (!Find(hwo)) return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

} // namespace

QEvent::Type TWaveOutMessage::EventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

UINT waveOutGetNumDevs() {
    return 1;
}

MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc) {
    if (!pwoc) return MMSYSERR_INVALPARAM;
    if (uDeviceID != 0 && uDeviceID != WAVE_MAPPER && !Find(HWAVEOUT(uDeviceID))) return MMSYSERR_BADDEVICEID;
    WAVEOUTCAPSW caps{};
    caps.wMid = 0xFFFF; // MM_UNMAPPED
    caps.wPid = 0xFFFF;
    caps.vDriverVersion = 0x0100;
    std::copy(std::begin(kDeviceName), std::end(kDeviceName), caps.szPname);
    caps.dwFormats = 0x000FFFFF; // every classic rate, size and channel count
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_SAMPLEACCURATE;
    std::memcpy(pwoc, &caps, std::min<std::size_t>(cbwoc, sizeof(caps)));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
    const DWORD type = fdwOpen & CALLBACK_TYPEMASK;
    if ((fdwOpen & ~(CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED)) != 0 ||
        (type != CALLBACK_NULL && type != CALLBACK_WINDOW && type != CALLBACK_FUNCTION))
        return MMSYSERR_INVALFLAG;
    if (uDeviceID != 0 && uDeviceID != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!pwfx) return MMSYSERR_INVALPARAM;
    const WAVEFORMATEX f = *pwfx; // 18 bytes, never more
    const snd_pcm_format_t format = AlsaFormat(f);
    if (format == SND_PCM_FORMAT_UNKNOWN) return WAVERR_BADFORMAT;
    // A query ends here, judged by AlsaFormat alone: no device is opened, and phwo may be null.
    if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!phwo) return MMSYSERR_INVALPARAM;
    if (type == CALLBACK_FUNCTION && !dwCallback) return MMSYSERR_INVALPARAM;

    auto h = std::make_unique<TWaveHandle>();
    if (int e = snd_pcm_open(&h->Pcm, "default", SND_PCM_STREAM_PLAYBACK, 0); e < 0) {
        h->Pcm = nullptr;
        return e == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    if (snd_pcm_set_params(h->Pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels, f.nSamplesPerSec, 1,
                           kLatencyUs) < 0)
        return WAVERR_BADFORMAT; // the handle closes its device as it goes
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(h->Pcm, &buffer, &period);
    h->BufferFrames = snd_pcm_sframes_t(buffer);
    h->FrameBytes = f.nBlockAlign;
    h->Rate = int(f.nSamplesPerSec);
    h->Callback = dwCallback;
    h->Instance = dwInstance;
    h->Type = type;
    // The table takes ownership below, but the record itself does not move, so this pointer stays
    // valid for the thread.
    TWaveHandle* p = h.get();
    {
        std::lock_guard lock(gTableLock);
        h->Handle = HWAVEOUT(gSerial++);
        gHandles.emplace(h->Handle, std::move(h));
    }
    p->Player = std::thread([p] { p->Play(); });
    *phwo = p->Handle;
    p->Notify(WOM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    TWaveHandle* h = Find(hwo);
    if (!h) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(h->Lock);
        if (!h->Blocks.empty()) return WAVERR_STILLPLAYING;
        h->Quit = true;
    }
    h->Wake.notify_all();
    // Joined before the device closes, since Play may still be inside an ALSA call. Pcm is then
    // cleared so that the destructor does not close it a second time.
    h->Player.join();
    snd_pcm_close(h->Pcm);
    h->Pcm = nullptr;
    // Taken out of the table, but destroyed only after the callback and with gTableLock released:
    // during WOM_CLOSE the handle is already unknown, and the function may open another.
    std::unique_ptr<TWaveHandle> gone;
    {
        std::lock_guard lock(gTableLock);
        auto it = gHandles.find(hwo);
        gone = std::move(it->second);
        gHandles.erase(it);
    }
    gone->Notify(WOM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (MMRESULT r = CheckHeader(hwo, pwh, cbwh)) return r;
    if (!pwh->lpData) return MMSYSERR_INVALPARAM;
    if (Flags(pwh).load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    Flags(pwh).fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (MMRESULT r = CheckHeader(hwo, pwh, cbwh)) return r;
    TWaveHandle* h = Find(hwo);
    std::lock_guard lock(h->Lock);
    if (Flags(pwh).load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    Flags(pwh).fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (MMRESULT r = CheckHeader(hwo, pwh, cbwh)) return r;
    TWaveHandle* h = Find(hwo);
    {
        // One lock over the test and the push, so two threads cannot queue the same header twice.
        // WHDR_DONE is cleared, or a poller would take the last round's flag for this one's.
        std::lock_guard lock(h->Lock);
        const DWORD flags = Flags(pwh).load();
        if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        Flags(pwh).store((flags & ~WHDR_DONE) | WHDR_INQUEUE);
        h->Blocks.push_back(TBlock{pwh});
    }
    h->Wake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    TWaveHandle* h = Find(hwo);
    if (!h) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(h->Lock);
        // A second pause changes nothing; clearing PauseApplied again would make the playing
        // thread drop and rewind once more.
        if (!h->Paused) {
            h->Paused = true;
            h->PauseApplied = false;
        }
    }
    h->Wake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    TWaveHandle* h = Find(hwo);
    if (!h) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(h->Lock);
        h->Paused = false;
    }
    h->Wake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    TWaveHandle* h = Find(hwo);
    if (!h) return MMSYSERR_INVALHANDLE;
    std::deque<TBlock> done;
    {
        std::lock_guard lock(h->Lock);
        // Every queued block comes back as done, heard or not. The blocks are moved out under Lock
        // and reported after its release, on the calling thread; ALSA's own buffer is left to the
        // playing thread, through DropNow.
        done.swap(h->Blocks);
        for (const TBlock& b : done)
            Flags(b.Hdr).store((Flags(b.Hdr).load() & ~WHDR_INQUEUE) | WHDR_DONE);
        h->WriteBlock = 0;
        h->WriteOffset = 0;
        h->DropNow = true;
    }
    h->Wake.notify_all();
    for (const TBlock& b : done)
        h->Notify(WOM_DONE, b.Hdr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutMessage(HWAVEOUT hwo, UINT, DWORD_PTR, DWORD_PTR) {
    return Find(hwo) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetErrorTextW(MMRESULT mmrError, LPWSTR pszText, UINT cchText) {
    // The general codes read as they do for MIDI; the MIDI-only ones are not wave errors.
    if (mmrError <= MMSYSERR_LASTERROR) return midiOutGetErrorTextW(mmrError, pszText, cchText);
    return CopyErrorText(kWaveErrorTexts, mmrError, pszText, cchText);
}
