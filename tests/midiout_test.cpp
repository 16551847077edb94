// The MIDI output component and the device layer under it: the messages that
// reach device 0, the texts raised, handles, and device 0 without a SoundFont
// or an audio output. Device 0 runs offline here (no sound server needed).

#include "audio/uMidiOut.h"
#include "platform/base/uDeviceName.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutPorts.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Stands for "nothing was raised" in comparisons; being non-empty, it also differs from an
// exception with an empty message.
const QString kNoException = QStringLiteral("(no exception)");

// Turns a raised Exception into its text, so that a test compares one string for both outcomes.
// Another exception type is not caught here and fails the test through the framework.
QString Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return kNoException;
}

// The text through the C interface, with a buffer of the largest size; a code without a text fails
// the test here, so this is for known codes.
QString SystemText(MMRESULT code) {
    char16_t buffer[MAXERRORLENGTH] = {};
    EXPECT_EQ(midiOutGetErrorTextW(code, buffer, MAXERRORLENGTH), MMSYSERR_NOERROR);
    return QString::fromUtf16(buffer);
}

// Offline means that no thread plays the device: sound exists only when a test calls Render. Tests
// that need other settings start from this copy and hand it to SetSettings before they open the
// device.
TSynthSettings OfflineSettings() {
    TSynthSettings s;
    s.Offline = true;
    s.SoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"); // small: quick to load
    return s;
}

// The Engine member is built before SetUp runs, so device 0 already exists when SetUp opens it,
// and it is still there when a test's own components are destroyed at the end of the test body.
class MidiOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device volume outlives a handle: start every test from full volume.
        HMIDIOUT h = 0;
        // The volume is set through a handle, so the device is opened briefly. It must be closed
        // again, because device 0 takes one open at a time and the test itself wants to open it.
        ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        midiOutSetVolume(h, 0xFFFFFFFF);
        midiOutClose(h);
    }

    TSynthEngine Engine{OfflineSettings()}; // device 0 while the test runs
};

// ---- the device layer ----------------------------------------------------

TEST_F(MidiOutTest, ErrorTextsForEveryCodeAndNoneForOthers) {
    struct Case {
        MMRESULT code;
        const char16_t* text;
    };
    const Case cases[] = {
        {MMSYSERR_NOERROR, u"没有错误。"},
        {MMSYSERR_ERROR, u"发生未指定的错误。"},
        {MMSYSERR_BADDEVICEID, u"设备标识符超出范围。"},
        {MMSYSERR_NOTENABLED, u"驱动程序未启用。"},
        {MMSYSERR_ALLOCATED, u"指定的设备已被占用。请等它空闲后再试。"},
        {MMSYSERR_INVALHANDLE, u"指定的设备句柄无效。"},
        {MMSYSERR_NODRIVER, u"系统中没有安装驱动程序。"},
        {MMSYSERR_NOMEM, u"内存不足，无法完成此操作。"},
        {MMSYSERR_NOTSUPPORTED, u"设备不支持此功能。"},
        {MMSYSERR_BADERRNUM, u"错误代码超出系统定义的范围。"},
        {MMSYSERR_INVALFLAG, u"传给系统函数的标志无效。"},
        {MMSYSERR_INVALPARAM, u"传给系统函数的参数无效。"},
        {MMSYSERR_HANDLEBUSY, u"指定的句柄正被另一线程使用。"},
        {MMSYSERR_INVALIDALIAS, u"指定的别名不存在。"},
        {MMSYSERR_BADDB, u"设置数据库出错。"},
        {MMSYSERR_KEYNOTFOUND, u"找不到指定的设置项。"},
        {MMSYSERR_READERROR, u"读取设置时出错。"},
        {MMSYSERR_WRITEERROR, u"写入设置时出错。"},
        {MMSYSERR_DELETEERROR, u"删除设置时出错。"},
        {MMSYSERR_VALNOTFOUND, u"找不到指定的设置值。"},
        {MMSYSERR_NODRIVERCB, u"驱动程序没有回调。"},
        {MMSYSERR_MOREDATA, u"还有更多数据。"},
        {MIDIERR_UNPREPARED, u"MIDI 缓冲区头尚未准备。请先准备缓冲区头。"},
        {MIDIERR_STILLPLAYING, u"MIDI 设备仍在播放。请等它播放完毕或重置后再试。"},
        {MIDIERR_NOMAP, u"没有 MIDI 映射。"},
        {MIDIERR_NOTREADY, u"MIDI 端口没有响应。请检查设备是否已连接并已打开。"},
        {MIDIERR_NODEVICE, u"当前 MIDI 设置所指的设备不存在。"},
        {MIDIERR_INVALIDSETUP, u"MIDI 设置已损坏。"},
        {MIDIERR_BADOPENMODE, u"所请求的打开方式无效。"},
        {MIDIERR_DONT_CONTINUE, u"缓冲区已处理完，无需继续。"},
    };
    // Both ways to a text are checked, the C call and the component's function, so that they
    // cannot drift apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SystemText(c.code), QString::fromUtf16(c.text));
        EXPECT_EQ(MidiOutErrorText(c.code), QString::fromUtf16(c.text));
    }
    // The edges of the two code ranges: 22 follows the last general code, 63 comes just before the
    // first MIDI code and 72 follows the last one. The C call reports these as bad numbers, while
    // the component's function falls back to one general text.
    for (MMRESULT unknown : {22u, 63u, 72u, 0xFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(unknown);
        char16_t buffer[8] = {u'x'};
        EXPECT_EQ(midiOutGetErrorTextW(unknown, buffer, 8), MMSYSERR_BADERRNUM);
        EXPECT_EQ(MidiOutErrorText(unknown), QStringLiteral("发生未知错误！"));
    }
}

// Four units hold three characters and the closing zero, so the text is cut to its first three.
// The buffer starts full of x, so a missing zero would show. A null buffer or a size of 0 is
// refused even though the code is known.
TEST_F(MidiOutTest, ErrorTextIsCutToTheBufferWithItsZero) {
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(midiOutGetErrorTextW(MMSYSERR_INVALHANDLE, buffer, 4), MMSYSERR_NOERROR);
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral("指定的"));
    EXPECT_EQ(midiOutGetErrorTextW(MMSYSERR_INVALHANDLE, nullptr, 4), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutGetErrorTextW(MMSYSERR_INVALHANDLE, buffer, 0), MMSYSERR_INVALPARAM);
}

TEST_F(MidiOutTest, UnknownAndClosedHandlesAreRejectedByEveryCall) {
    HMIDIOUT closed = 0;
    ASSERT_EQ(midiOutOpen(&closed, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(closed), MMSYSERR_NOERROR);
    // A handle opened after the close must not revive the old value.
    HMIDIOUT live = 0;
    ASSERT_EQ(midiOutOpen(&live, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Were a handle's value used again, a caller still holding the closed one would reach the new
    // owner's device.
    EXPECT_NE(live, closed);

    MIDIHDR hdr{};
    char data[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof(data);
    // Marked as prepared by hand, with valid data, so that LongMsg has no other reason to refuse
    // than the handle.
    hdr.dwFlags = MHDR_PREPARED;
    DWORD volume = 0;
    UINT id = 0;
    WORD patches[MIDIPATCHSIZE] = {};
    // Each call gets arguments that are good apart from the handle, so the result shows that the
    // handle was looked at. The names go into the trace, as a failing lambda would not tell which
    // call it was.
    const std::vector<std::pair<const char*, std::function<MMRESULT(HMIDIOUT)>>> calls = {
        {"ShortMsg", [](HMIDIOUT h) { return midiOutShortMsg(h, 0x00643C90); }},
        {"LongMsg", [&](HMIDIOUT h) { return midiOutLongMsg(h, &hdr, sizeof(hdr)); }},
        {"PrepareHeader", [&](HMIDIOUT h) { return midiOutPrepareHeader(h, &hdr, sizeof(hdr)); }},
        {"UnprepareHeader", [&](HMIDIOUT h) { return midiOutUnprepareHeader(h, &hdr, sizeof(hdr)); }},
        {"Reset", [](HMIDIOUT h) { return midiOutReset(h); }},
        {"GetVolume", [&](HMIDIOUT h) { return midiOutGetVolume(h, &volume); }},
        {"SetVolume", [](HMIDIOUT h) { return midiOutSetVolume(h, 0); }},
        {"GetID", [&](HMIDIOUT h) { return midiOutGetID(h, &id); }},
        {"Message", [](HMIDIOUT h) { return midiOutMessage(h, 0, 0, 0); }},
        {"CachePatches", [&](HMIDIOUT h) { return midiOutCachePatches(h, 0, patches, MIDI_CACHE_ALL); }},
        {"CacheDrumPatches",
         [&](HMIDIOUT h) { return midiOutCacheDrumPatches(h, 0, patches, MIDI_CACHE_ALL); }},
        {"Close", [](HMIDIOUT h) { return midiOutClose(h); }},
    };
    TMidiRecorder recorder;
    // Zero, -1, a handle that was once good, and two values near a live one. The last two show
    // that a lookup compares the whole value and does not settle for a near match, which could
    // close or play someone else's device.
    for (HMIDIOUT bad : {HMIDIOUT(0), HMIDIOUT(-1), closed, live + 1, live + 32}) {
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(bad));
            EXPECT_EQ(call(bad), MMSYSERR_INVALHANDLE);
        }
    }
    // A refused call must not have reached the device on its way to the error; the close that
    // follows then shows that none of the bad handles closed the live one.
    EXPECT_TRUE(recorder.Entries.isEmpty());
    EXPECT_EQ(midiOutClose(live), MMSYSERR_NOERROR);
}

TEST_F(MidiOutTest, DeviceZeroIsTheSynthesizerAndOthersAreSequencerPorts) {
    const UINT n = midiOutGetNumDevs();
    ASSERT_GE(n, 1u); // device 0 exists without any sequencer
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(QString::fromUtf16(caps.szPname), QStringLiteral("Brindlet GM 合成器"));
    EXPECT_EQ(MidiOutDeviceDescription(0), QStringLiteral("Brindlet GM 合成器 (FluidSynth)"));
    EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
    EXPECT_EQ(caps.wChannelMask, 0xFFFF);
    EXPECT_EQ(caps.dwSupport, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_CACHE);
    // Runs zero times on a machine without a sequencer, so the number of ports is not a condition
    // of this test. The last unit must be zero, because readers of the record rely on an end
    // inside the array.
    for (UINT i = 1; i < n; ++i) {
        ASSERT_EQ(midiOutGetDevCapsW(i, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        EXPECT_EQ(caps.szPname[MAXPNAMELEN - 1], 0) << "name of device " << i << " has no end";
    }
    // Devices are numbered from 0, so n is the first number past the end.
    EXPECT_EQ(midiOutGetDevCapsW(n, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutGetDevCapsW(0, nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);

    // A short record receives its first bytes only.
    MIDIOUTCAPSW part{};
    part.wTechnology = 0x5555;
    // The first 8 bytes are the maker, product and driver version fields, which come before the
    // name. The name therefore stays zero and wTechnology keeps the marker 0x5555; a copy of the
    // full record would overwrite both.
    ASSERT_EQ(midiOutGetDevCapsW(0, &part, 8), MMSYSERR_NOERROR);
    EXPECT_EQ(part.szPname[0], 0);
    EXPECT_EQ(part.wTechnology, 0x5555);
}

// A name that fills the whole record has no zero: it ends with the array.
// A sound from the engine alone, no device table; and the device table opens
// the newest engine alive, the one before again once it has gone.
TEST(SynthEngine, PlaysAloneAndTheNewestAliveIsDeviceZero) {
    // The loudest sample of the left channel over 4800 frames, or -1 when the engine has nothing
    // open to render. A real peak is at least 0, so silence and "closed" can be told apart.
    const auto peak = [](TSynthEngine& e) {
        std::vector<float> l(4800), r(l.size());
        if (!e.Render(l.data(), r.data(), int(l.size()))) return -1.0f;
        float m = 0;
        for (float v : l)
            m = std::max(m, std::abs(v));
        return m;
    };
    TSynthEngine outer(OfflineSettings());
    {
        TMidiResult result = TMidiResult::NoDevice;
        // The returned object is the open device: destroying it at the end of this block closes
        // it, with no call needed. The result starts as NoDevice so that a value left unwritten
        // would fail the check.
        std::unique_ptr<TMidiDevice> alone = outer.Open(result);
        ASSERT_EQ(result, TMidiResult::Ok);
        ASSERT_FALSE(outer.SoundFontFile().isEmpty()) << outer.Warning().toStdString();
        alone->ShortMsg(0x90, 69, 100);
        EXPECT_GT(peak(outer), 0.01f) << "A4 sounds";
        TMidiResult second = TMidiResult::Ok;
        // The refused open gives back no object and must leave the first device as it was. Here
        // too the result starts from the opposite value.
        EXPECT_EQ(outer.Open(second), nullptr);
        EXPECT_EQ(second, TMidiResult::Allocated) << "one open at a time";
    }
    EXPECT_EQ(peak(outer), -1.0f) << "closed: nothing renders";

    HMIDIOUT h = 0;
    {
        TSynthEngine inner(OfflineSettings());
        // Which engine is device 0 is settled by age: the younger one takes over while it lives,
        // although the older one still exists.
        EXPECT_EQ(&TSynthEngine::Device0(), &inner);
        ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_GE(peak(inner), 0.0f) << "opened on the newest engine";
        // The handle opened the inner engine, so the outer one has no open device and renders
        // nothing.
        EXPECT_EQ(peak(outer), -1.0f);
        // Closed before the block ends, since the handle leads to the inner engine, which is
        // destroyed there.
        midiOutClose(h);
    }
    EXPECT_EQ(&TSynthEngine::Device0(), &outer);
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_GE(peak(outer), 0.0f) << "the one before is device 0 again";
    midiOutClose(h);
}

// The After array lies directly behind the name: a reader that looked for a zero beyond the array
// would return 35 characters, with three y at the end, instead of 32. Setting unit 3 to zero then
// gives the ordinary case, where the x behind it are ignored.
TEST(DeviceName, EndsAtTheFirstZeroOrAtTheEndOfTheArray) {
    struct {
        WCHAR Name[MAXPNAMELEN];
        WCHAR After[4] = {u'y', u'y', u'y', 0};
    } caps;
    std::fill(std::begin(caps.Name), std::end(caps.Name), u'x');
    EXPECT_EQ(DeviceName(caps.Name), QString(MAXPNAMELEN, u'x'));
    caps.Name[3] = 0;
    EXPECT_EQ(DeviceName(caps.Name), QStringLiteral("xxx"));
}

// A name too long for the record is cut between characters, never inside one.
TEST(DeviceName, ALongNameIsCutBetweenCharacters) {
    const QString face = QString::fromUcs4(U"\U0001F3B9"); // two UTF-16 units
    const struct {
        const char* name;
        QString full, cut;
    } cases[] = {
        {"fits", QString(31, u'a'), QString(31, u'a')},
        {"plain", QString(40, u'a'), QString(30, u'a') + u'…'},
        {"a pair across the cut", QString(29, u'a') + face + QString(5, u'b'), QString(29, u'a') + u'…'},
        {"a pair before the cut", QString(28, u'a') + face + QString(5, u'b'),
         QString(28, u'a') + face + u'…'},
    };
    for (const auto& c : cases) {
        const QString got = DevCapsName(c.full);
        EXPECT_EQ(got.toStdString(), c.cut.toStdString()) << c.name;
        EXPECT_LE(got.size(), MAXPNAMELEN - 1) << c.name;
        // Half a pair left at the cut would make the text invalid, even when its length is right.
        EXPECT_TRUE(got.isValidUtf16()) << c.name;
    }
}

// The refused opens come first and share one h, which must still be 0 after them: a failed open
// writes no handle. CALLBACK_FUNCTION is a valid flag, but is refused without a function to call,
// hence a parameter error and not a flag error.
TEST_F(MidiOutTest, OpenChecksDeviceFlagsAndExclusiveUse) {
    HMIDIOUT h = 0;
    EXPECT_EQ(midiOutOpen(&h, midiOutGetNumDevs(), 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, 0x1), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutOpen(nullptr, 0, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(h, 0);

    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    HMIDIOUT second = 0;
    // The handle variable differs, so this refusal comes from the device being in use; after the
    // close below the same open succeeds.
    EXPECT_EQ(midiOutOpen(&second, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // Starts at 99 because the expected answer is 0, which an untouched zero could not prove.
    UINT id = 99;
    EXPECT_EQ(midiOutGetID(h, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&second, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(second), MMSYSERR_NOERROR);
}

// What the callback heard, in order. Instance holds the value of the latest call.
struct TCallbackLog {
    std::vector<std::pair<UINT, DWORD_PTR>> Calls; // message, dw1
    DWORD_PTR Instance = 0;
};
// The callback is a plain function and cannot capture, so it finds its log here. The pointer has
// to be set before the open and stay until the close has returned, as both call back and
// RecordCallback uses it unchecked.
TCallbackLog* gCallbackLog = nullptr;
void RecordCallback(HDRVR, UINT msg, DWORD_PTR instance, DWORD_PTR dw1, DWORD_PTR) {
    gCallbackLog->Calls.push_back({msg, dw1});
    gCallbackLog->Instance = instance;
}

TEST_F(MidiOutTest, FunctionCallbackHearsOpenDoneAndClose) {
    TCallbackLog log;
    gCallbackLog = &log;
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&RecordCallback), 0xC0FFEE, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    char data[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)}; // GM system on
    MIDIHDR hdr{};
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof(data);
    // Refused before anything is sent, so this adds no call to the log: exactly one MOM_DONE is
    // expected below, from the send after the preparation.
    EXPECT_EQ(midiOutLongMsg(h, &hdr, sizeof(hdr)), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    // The buffer is finished when the send returns, so it can be unprepared at once without
    // waiting for the callback.
    EXPECT_TRUE(hdr.dwFlags & MHDR_DONE);
    EXPECT_EQ(midiOutUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    EXPECT_FALSE(hdr.dwFlags & MHDR_PREPARED);
    // Closing calls back once more, which is why the log pointer is cleared after it.
    ASSERT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    gCallbackLog = nullptr;
    // MOM_DONE carries the address of the finished header, which tells a caller with several
    // buffers which one is free; open and close carry 0.
    const std::vector<std::pair<UINT, DWORD_PTR>> expected = {
        {MOM_OPEN, 0}, {MOM_DONE, DWORD_PTR(&hdr)}, {MOM_CLOSE, 0}};
    EXPECT_EQ(log.Calls, expected);
    EXPECT_EQ(log.Instance, 0xC0FFEEu);
}

// The second buffer sends 90 3C 64, then 3E 64 under the same status, then 80 3C 00. The last two
// are refused: a SysEx needs its F7 and a note on needs two data bytes.
TEST_F(MidiOutTest, LongBufferCarriesSysExAndChannelMessages) {
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    struct Case {
        std::vector<unsigned char> bytes;
        MMRESULT result;
    };
    const Case cases[] = {
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, MMSYSERR_NOERROR},
        {{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x80, 0x3C, 0x00}, MMSYSERR_NOERROR}, // running status inside
        {{0xF0, 0x7E, 0x7F}, MMSYSERR_INVALPARAM},                            // no end
        {{0x90, 0x3C}, MMSYSERR_INVALPARAM},                                  // cut short
    };
    for (const Case& c : cases) {
        std::vector<char> data(c.bytes.begin(), c.bytes.end());
        MIDIHDR hdr{};
        hdr.lpData = data.data();
        hdr.dwBufferLength = DWORD(data.size());
        // Every buffer is prepared before it is sent, so an error from the send is about its bytes
        // and not about the missing preparation.
        ASSERT_EQ(midiOutPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutLongMsg(h, &hdr, sizeof(hdr)), c.result)
            << int(c.bytes[0]) << " len " << data.size();
    }
    MIDIHDR small{};
    char one = char(0xF8);
    small.lpData = &one;
    small.dwBufferLength = 1;
    // The caller's size for the header is checked: one byte too few is refused, though the pointer
    // and the data are good.
    EXPECT_EQ(midiOutPrepareHeader(h, &small, sizeof(small) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// The array has one word per patch, with a bit for each of the 16 channels, so 0xFFFF means that a
// patch is ready on all of them. The refused calls each change one argument: no array, bank 128
// (the highest is 127) and no action at all.
TEST_F(MidiOutTest, PatchCachingAndDriverMessages) {
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    WORD patches[MIDIPATCHSIZE] = {};
    EXPECT_EQ(midiOutCachePatches(h, 0, patches, MIDI_CACHE_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(patches[0], 0xFFFF);
    EXPECT_EQ(patches[MIDIPATCHSIZE - 1], 0xFFFF);
    EXPECT_EQ(midiOutCacheDrumPatches(h, 0, patches, MIDI_CACHE_ALL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutCachePatches(h, 0, nullptr, MIDI_CACHE_ALL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutCachePatches(h, 128, patches, MIDI_CACHE_ALL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutCachePatches(h, 0, patches, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutMessage(h, 0x100, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(MidiOutTest, WithoutSoundFontTheDeviceOpensSilentlyAndSaysWhatIsMissing) {
    TSynthSettings s = OfflineSettings();
    s.SoundFont = QStringLiteral("/nonexistent/piano.sf2");
    // Without the search no other SoundFont can stand in for the missing one, so the device has to
    // stay silent.
    s.SearchSoundFonts = false;
    Engine.SetSettings(s);
    // The missing file is already told before the device is opened, so a user can be warned
    // without playing anything.
    const QString before = Engine.Warning();
    EXPECT_TRUE(before.contains(QStringLiteral("/nonexistent/piano.sf2"))) << before.toStdString();

    TMidiOut m;
    m.Open();
    m.setStress(100);
    // Keys 21 to 108 are the 88 keys of a piano. None may raise: a player without a SoundFont gets
    // silence and a warning, not an error per key.
    for (std::uint8_t key = 21; key <= 108; ++key)
        EXPECT_EQ(Raised([&] { m.SendShort(key); }), kNoException);
    std::vector<float> l(4800), r(4800);
    // Render succeeds because the device is open, unlike on a closed engine; what it delivers is
    // then checked for silence sample by sample.
    ASSERT_TRUE(Engine.Render(l.data(), r.data(), 4800));
    for (float v : l)
        ASSERT_LT(std::abs(v), 1e-6f); // the effects' noise floor, no notes
    const QString w = Engine.Warning();
    EXPECT_TRUE(w.contains(QStringLiteral("/nonexistent/piano.sf2"))) << w.toStdString();
    EXPECT_TRUE(w.contains(QStringLiteral("fluid-soundfont-gm"))) << w.toStdString();
    EXPECT_TRUE(Engine.SoundFontFile().isEmpty());
}

// The named file exists but is plain text, so being there is not enough. The search keeps its
// default here, which lets another SoundFont take its place while the warning still names the
// refused file.
TEST_F(MidiOutTest, AFileThatIsNoSoundFontIsReportedAndTheNextOneUsed) {
    const QString notAFont = QStringLiteral(BRINDLET_SOURCE_DIR "/Brindlet.txt");
    TSynthSettings s = OfflineSettings();
    s.SoundFont = notAFont;
    Engine.SetSettings(s);
    TMidiOut m;
    m.Open();
    EXPECT_FALSE(Engine.SoundFontFile().isEmpty());
    EXPECT_NE(Engine.SoundFontFile(), notAFont);
    EXPECT_TRUE(Engine.Warning().contains(notAFont)) << Engine.Warning().toStdString();
}

// A SoundFont the user named that is a folder, or is not there, is told the
// same way whether the option or the environment named it; the next one plays.
TEST_F(MidiOutTest, ANamedSoundFontThatIsNoFileIsToldWhicheverWayItWasNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.path() + "/gone.sf2";
    const struct {
        const char* name;
        QString option, env;
    } cases[] = {{"option, folder", dir.path(), {}},
                 {"environment, folder", {}, dir.path()},
                 {"environment, missing", {}, missing}};
    // Kept to be put back at the end. A null array means that the variable was not set, which
    // differs from set but empty, so the two are restored differently.
    const QByteArray savedEnv = qgetenv("BRINDLET_SOUNDFONT");
    for (const auto& c : cases) {
        TSynthSettings s = OfflineSettings();
        s.SoundFont = c.option;
        s.SearchSoundFonts = true;
        Engine.SetSettings(s);
        // Set after SetSettings, so the environment has to be read later than that. For the option
        // case the value is empty, which must not count as a named SoundFont.
        qputenv("BRINDLET_SOUNDFONT", QFile::encodeName(c.env));
        {
            // Lives for one case: its destruction closes device 0, so that the next case's open
            // finds it free and looks for the SoundFont again.
            TMidiOut m;
            m.Open();
            EXPECT_FALSE(Engine.SoundFontFile().isEmpty()) << c.name;
            const QString named = c.option.isEmpty() ? c.env : c.option;
            // Compared by its beginning, as the name of the SoundFont used instead follows and
            // depends on the machine.
            EXPECT_TRUE(
                Engine.Warning().startsWith(QStringLiteral("没有找到指定的音色库 %1，改用 ").arg(named)))
                << c.name << ": " << Engine.Warning().toStdString();
        }
    }
    if (savedEnv.isNull())
        qunsetenv("BRINDLET_SOUNDFONT");
    else
        qputenv("BRINDLET_SOUNDFONT", savedEnv);
}

// The first driver exists, but its server address leads nowhere, so it fails also on a machine
// with a running sound server; the second is unknown. The warning must give a reason for each.
TEST_F(MidiOutTest, WithoutAudioOutputTheDeviceOpensAndNamesTheDriversTried) {
    TSynthSettings s = OfflineSettings();
    s.Offline = false;
    s.Drivers = {QStringLiteral("pulseaudio"), QStringLiteral("nosuchdriver")};
    Engine.SetSettings(s);
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    {
        TMidiOut m;
        m.Open();
        // The calls run while the output may still be opening, so they show that notes and program
        // changes neither wait for it nor raise when it fails.
        EXPECT_EQ(Raised([&] {
                      m.SendShort(60);
                      m.StopShort(60);
                      m.setTimbre(5);
                  }),
                  kNoException);
        // Without this wait the driver and the warning would be read before the attempts have
        // ended. The driver's name is empty afterwards because none could be used.
        ASSERT_TRUE(Engine.WaitOutput(5000)) << "the output is opened in the background";
        EXPECT_TRUE(Engine.AudioDriver().isEmpty());
        const QString w = Engine.Warning();
        EXPECT_TRUE(w.contains(QStringLiteral("pulseaudio："))) << w.toStdString();
        EXPECT_TRUE(w.contains(QStringLiteral("nosuchdriver："))) << w.toStdString();
        EXPECT_TRUE(w.contains(QStringLiteral("无法打开声音输出"))) << w.toStdString();
    }
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST_F(MidiOutTest, ASoundFontThatFailsInTheBackgroundIsToldOnceWhenItFails) {
    // Looks like a SoundFont, so the open does not turn it away; only the
    // load, on its own thread, finds out.
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/broken.sf2");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Twelve header bytes: the RIFF mark, a little-endian size of 16 and the SoundFont mark. The
    // length is given because the zeros inside would end the string early. The 64 letters behind
    // it are no valid content, so the load fails.
    f.write(QByteArray("RIFF\x10\x00\x00\x00sfbk", 12) + QByteArray(64, 'x'));
    f.close();
    TSynthSettings s = OfflineSettings();
    s.Offline = false;
    s.Drivers = {};
    s.SoundFont = broken;
    s.SearchSoundFonts = false;
    Engine.SetSettings(s);
    // Atomic because the listener can be called from a background thread while the test reads the
    // count.
    std::atomic<int> told{0};
    Engine.SetWarningListener([&] { ++told; });
    {
        TMidiOut m;
        m.Open();
        EXPECT_EQ(Raised([&] {
                      m.SendShort(60);
                      m.StopShort(60);
                  }),
                  kNoException)
            << "a note before the SoundFont";
        // Both waits are needed before counting: the SoundFont and the output fail independently,
        // and one report might still be on its way. With an empty driver list the output fails
        // too, which makes the second report.
        ASSERT_TRUE(Engine.WaitLoaded(5000));
        ASSERT_TRUE(Engine.WaitOutput(5000));
        EXPECT_EQ(told, 2) << "once for the SoundFont, once for the output (none set)";
        const QString w = Engine.Warning();
        EXPECT_TRUE(w.contains(broken)) << w.toStdString();
        EXPECT_TRUE(Engine.SoundFontFile().isEmpty());
    }
    // The listener refers to the local counter, which is gone before the fixture's engine is, so
    // it is taken away here.
    Engine.SetWarningListener({});
}

// The counterpart to the tests above: with a good SoundFont and offline rendering the warning is
// empty, so a warning there comes from what those tests changed.
TEST_F(MidiOutTest, CompleteDeviceHasNoWarning) {
    TMidiOut m;
    m.Open();
    EXPECT_EQ(Engine.Warning(), QString());
    EXPECT_EQ(Engine.SoundFontFile(), QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
}

// ---- the component ---------------------------------------------------------

TEST_F(MidiOutTest, CreateListsTheDevicesAndOpensNothing) {
    TMidiOut m;
    EXPECT_EQ(m.DevsNum(), midiOutGetNumDevs());
    ASSERT_EQ(m.DevList().size(), qsizetype(m.DevsNum()));
    EXPECT_EQ(m.DevList()[0], QStringLiteral("Brindlet GM 合成器"));
    EXPECT_FALSE(m.Active());
    EXPECT_EQ(m.MidHandle(), 0);
    EXPECT_EQ(m.Stress(), 127);
    EXPECT_EQ(m.Chenel(), 0);
    EXPECT_EQ(m.Timbre(), 0);
    EXPECT_EQ(m.dwFlags(), CALLBACK_NULL);
    EXPECT_EQ(m.dwCallback(), 0u);
    // Nothing is open: device 0 is free for someone else.
    HMIDIOUT h = 0;
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiOutClose(h);
}

// The low byte is the status with the channel, then key, then stress: channel 2, key 60, stress
// 100 give 0x92, 0x3C, 0x64, so 0x00643C92. The note off differs only in its status and keeps the
// stress. Out of range, channel 0x2A becomes 0xA and key 200 becomes 0x7F.
TEST_F(MidiOutTest, PackedMessagesReachTheDevice) {
    struct Case {
        TChenel chenel;
        std::uint8_t key;
        TStress stress;
        DWORD on, off;
    };
    const Case cases[] = {
        {2, 60, 100, 0x00643C92, 0x00643C82},
        {0, 21, 127, 0x007F1590, 0x007F1580},
        {15, 108, 1, 0x00016C9F, 0x00016C8F},
        {9, 36, 0, 0x00002499, 0x00002489}, // velocity 0 goes out unchanged
        // Out of range: the channel keeps its low nibble, data bytes stop at 127,
        // so no value turns a note into another kind of message.
        {16, 60, 100, 0x00643C90, 0x00643C80},
        {0x2A, 60, 100, 0x00643C9A, 0x00643C8A},
        {0, 200, 100, 0x00647F90, 0x00647F80},
        {0, 60, 200, 0x007F3C90, 0x007F3C80},
        {255, 255, 255, 0x007F7F9F, 0x007F7F8F},
    };
    TMidiOut m;
    m.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "chenel " << int(c.chenel) << " key " << int(c.key) << " stress " << int(c.stress));
        // One recorder per case, so that the two messages expected are the only ones in it.
        TMidiRecorder recorder;
        m.setChenel(c.chenel);
        m.setStress(c.stress);
        m.SendShort(c.key);
        m.StopShort(c.key);
        EXPECT_EQ(recorder.Shorts(), (QList<DWORD>{c.on, c.off}));
        EXPECT_EQ(m.Chenel(), c.chenel); // stored as given
    }
}

TEST_F(MidiOutTest, ProgramChangeOnTheCurrentChannelAndOnlyWhenItChanges) {
    TMidiOut m;
    m.Open();
    TMidiRecorder recorder;
    // A program change has one data byte: 24 is 0x18 and the status on channel 0 is 0xC0, so
    // 0x18C0 with the upper bytes zero.
    m.setTimbre(24);
    EXPECT_EQ(recorder.Shorts(), (QList<DWORD>{0x000018C0}));
    recorder.Clear();
    m.setChenel(3);
    // The component compares with its one stored program, not with one per channel, so channel 3
    // gets nothing here and the change to 0 is the first it receives.
    m.setTimbre(24); // same value: nothing, even on another channel
    EXPECT_TRUE(recorder.Shorts().isEmpty());
    m.setTimbre(0);
    m.setTimbre(200); // out of range: the highest program, not a malformed byte
    EXPECT_EQ(recorder.Shorts(), (QList<DWORD>{0x000000C3, 0x00007FC3}));
    // The limit applies to what is sent; the stored value stays 200, and later calls are compared
    // with that.
    EXPECT_EQ(m.Timbre(), 200);
}

TEST_F(MidiOutTest, RawShortMessageGoesOutAsGivenAndNeverRaises) {
    TMidiOut m;
    // Without an open device this overload reports through MidResult alone, unlike the note calls,
    // which raise.
    EXPECT_EQ(Raised([&] { m.SendShort(7, 0x90, 0x3C, 0x64); }), kNoException);
    EXPECT_EQ(m.MidResult(), MMSYSERR_INVALHANDLE);
    m.Open();
    TMidiRecorder recorder;
    int fired = 0;
    m.setOnCommand([&](TMidiOut*, std::uint32_t) { ++fired; });
    // The caller's status byte carries the channel itself: 0xB0, 0x07, 0x64 go out as 0x006407B0
    // and 0xE1 stays on channel 1. Nothing is limited or mixed in from the component, and
    // OnCommand is not called.
    m.SendShort(0, 0xB0, 0x07, 0x64);
    m.SendShort(0, 0xE1, 0x00, 0x40);
    EXPECT_EQ(recorder.Shorts(), (QList<DWORD>{0x006407B0, 0x004000E1}));
    EXPECT_EQ(m.MidResult(), MMSYSERR_NOERROR);
    EXPECT_EQ(fired, 0);
}

TEST_F(MidiOutTest, NoteAndProgramCallsOnAClosedComponentRaiseAndSendNothing) {
    const QString openFirst = QStringLiteral("请 Open 后使用");
    TMidiOut m;
    TMidiRecorder recorder;
    int fired = 0;
    m.setOnCommand([&](TMidiOut*, std::uint32_t) { ++fired; });
    EXPECT_EQ(Raised([&] { m.SendShort(60); }), openFirst);
    EXPECT_EQ(Raised([&] { m.StopShort(60); }), openFirst);
    EXPECT_EQ(Raised([&] { m.setTimbre(24); }), openFirst);
    // The new program is stored before the check for an open device. So the same value after Open
    // counts as unchanged and sends nothing, and the device is not told of the program chosen
    // while it was closed.
    EXPECT_EQ(m.Timbre(), 24); // kept although it raised
    EXPECT_EQ(fired, 0);
    m.Open();
    EXPECT_EQ(Raised([&] { m.setTimbre(24); }), kNoException); // the same value again: nothing
    m.Close();
    EXPECT_EQ(Raised([&] { m.SendShort(60); }), openFirst);
    // The recorder was there from the start, so this also shows that Open does not send the stored
    // program by itself.
    EXPECT_TRUE(recorder.Entries.isEmpty());
}

TEST_F(MidiOutTest, OnCommandFiresOncePerNoteOnBeforeAFailureRaises) {
    TMidiOut m;
    m.Open();
    std::vector<std::pair<TMidiOut*, std::uint32_t>> events;
    m.setOnCommand([&](TMidiOut* sender, std::uint32_t value) { events.push_back({sender, value}); });
    m.setChenel(2);
    m.setStress(100);
    m.SendShort(60);
    m.StopShort(60);
    m.setTimbre(1);
    // One event for three calls: the note off and the program change do not fire it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, &m);
    EXPECT_EQ(events[0].second, 0x00643C92u);

    // The device goes away under the component: the send fails after the event.
    ASSERT_EQ(midiOutClose(m.MidHandle()), MMSYSERR_NOERROR);
    EXPECT_EQ(Raised([&] { m.SendShort(62); }), QStringLiteral("指定的设备句柄无效。"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second, 0x00643E92u);
    EXPECT_EQ(m.MidResult(), MMSYSERR_INVALHANDLE);
}

// Device 0 takes one open at a time, so the second Open has to close the first handle before
// asking for a new one, or it would be refused. The new handle has another value, and a copy of
// the old one no longer works.
TEST_F(MidiOutTest, OpenAgainGivesBackTheFirstDevice) {
    TMidiOut m;
    m.Open();
    const HMIDIOUT first = m.MidHandle();
    m.Open();
    EXPECT_TRUE(m.Active());
    EXPECT_NE(m.MidHandle(), first);
    DWORD v = 0;
    EXPECT_EQ(midiOutGetVolume(first, &v), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutGetVolume(m.MidHandle(), &v), MMSYSERR_NOERROR);
    m.Close();
    HMIDIOUT h = 0; // nothing left open
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiOutClose(h);
}

TEST_F(MidiOutTest, CloseAndTheCallsAfterIt) {
    TMidiOut m;
    EXPECT_EQ(Raised([&] { m.Close(); }), kNoException); // never opened: nothing
    m.Open();
    const HMIDIOUT h = m.MidHandle();
    m.Close();
    EXPECT_FALSE(m.Active());
    // A closed component is therefore recognised by Active, not by a zero handle. Handle values
    // are not given out again, so the calls below reach the device layer and are refused there.
    EXPECT_EQ(m.MidHandle(), h); // keeps the closed handle's value
    EXPECT_EQ(Raised([&] { m.Close(); }), kNoException);
    const QString bad = QStringLiteral("指定的设备句柄无效。");
    EXPECT_EQ(Raised([&] { m.Reset(); }), bad);
    EXPECT_EQ(Raised([&] { m.SendMsg(0, 0, 0); }), bad);
    // The null array would be an error as well, but the handle is checked first, so its text is
    // the one raised.
    EXPECT_EQ(Raised([&] { m.CachePatches(0, nullptr, MIDI_CACHE_ALL); }), bad);
    // Volume and device number have their own shorter texts, which is why this one lacks the full
    // stop and the wording of the calls above.
    EXPECT_EQ(Raised([&] { m.VolL(); }), QStringLiteral("设备句柄无效"));
    EXPECT_EQ(Raised([&] { m.setVolR(1); }), QStringLiteral("设备句柄无效"));
    EXPECT_EQ(Raised([&] { m.GetDeviceID(); }), QStringLiteral("设备句柄无效"));
}

// DevsNum is one past the last device. GetDevice refuses that and -1 alike, so a list index of
// "nothing chosen" ends in a clear text. The open by hand further down also shows that
// GetDevice(0) left nothing open.
TEST_F(MidiOutTest, FailedOpenRaisesTheSystemTextAndStaysInactive) {
    TMidiOut m;
    m.setuDeviceID(m.DevsNum());
    EXPECT_EQ(Raised([&] { m.Open(); }), QStringLiteral("设备标识符超出范围。"));
    EXPECT_FALSE(m.Active());
    EXPECT_EQ(m.MidResult(), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(Raised([&] { m.GetDevice(int(m.DevsNum())); }), QStringLiteral("设备标识符超出范围。"));
    EXPECT_EQ(Raised([&] { m.GetDevice(-1); }), QStringLiteral("设备标识符超出范围。"));
    EXPECT_EQ(Raised([&] { m.GetDevice(0); }), kNoException);

    // Device 0 held elsewhere.
    HMIDIOUT other = 0;
    ASSERT_EQ(midiOutOpen(&other, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Back to a valid number, so that the failure now comes from the device being held and not
    // from the number.
    m.setuDeviceID(0);
    EXPECT_EQ(Raised([&] { m.Open(); }), QStringLiteral("指定的设备已被占用。请等它空闲后再试。"));
    EXPECT_FALSE(m.Active());
    midiOutClose(other);
}

TEST_F(MidiOutTest, OpenWithCallbackOrWindowSetsTheOpenMode) {
    TCallbackLog log;
    gCallbackLog = &log;
    {
        TMidiOut m;
        m.setdwInstance(42);
        m.Open(&RecordCallback);
        EXPECT_EQ(m.dwFlags(), CALLBACK_FUNCTION);
        EXPECT_EQ(m.dwCallback(), DWORD_PTR(&RecordCallback));
        m.Close();
        m.Open(); // nil keeps the callback given before
        EXPECT_EQ(m.dwFlags(), CALLBACK_FUNCTION);
        m.Close();
        // The argument's type chooses the overload: an integer is a window, a function pointer a
        // callback. A zero of that type keeps the window given before, so it does not go back to
        // opening without a callback.
        m.Open(std::uintptr_t(0x1234));
        EXPECT_EQ(m.dwFlags(), CALLBACK_WINDOW);
        EXPECT_EQ(m.dwCallback(), 0x1234u);
        m.Open(std::uintptr_t(0)); // 0 keeps the window
        EXPECT_EQ(m.dwFlags(), CALLBACK_WINDOW);
    }
    gCallbackLog = nullptr;
    // The two window opens add nothing to the log, since the function is not called in that mode.
    // The instance value given before the first open is passed to the function unchanged.
    ASSERT_EQ(log.Calls.size(), 4u); // two opens and two closes with the function
    EXPECT_EQ(log.Calls[0].first, MOM_OPEN);
    EXPECT_EQ(log.Instance, 42u);
}

TEST_F(MidiOutTest, VolumeHalvesAndTheirTexts) {
    TMidiOut m;
    m.Open();
    // Set through the C call, so the component does not know of it. The left volume is the low
    // word, 0x5678, and the right one the high word, 0x1234. The recorder starts after this, so
    // the value is not among those it lists.
    ASSERT_EQ(midiOutSetVolume(m.MidHandle(), 0x12345678), MMSYSERR_NOERROR);
    EXPECT_EQ(m.VolL(), 0x5678);
    EXPECT_EQ(m.VolR(), 0x1234);
    TMidiRecorder recorder;
    // FVolume starts full and reading does not update it: the right half sent is $FFFF.
    m.setVolL(0x1000);
    EXPECT_EQ(recorder.Values(TMidiEventKind::Volume), (QList<DWORD>{0xFFFF1000}));
    // The left half set just before is kept: 0x0200 in the high word and 0x1000 in the low one
    // give 0x02001000.
    m.setVolR(0x0200);
    EXPECT_EQ(recorder.Values(TMidiEventKind::Volume), (QList<DWORD>{0xFFFF1000, 0x02001000}));
    EXPECT_EQ(m.VolL(), 0x1000);
    EXPECT_EQ(m.VolR(), 0x0200);

    struct Case {
        MMRESULT code;
        const char16_t* text;
    };
    // The volume texts know three codes; others, such as MMSYSERR_NOMEM, share the unknown text,
    // and no error gives an empty one.
    const Case cases[] = {{MMSYSERR_INVALHANDLE, u"设备句柄无效"}, {MMSYSERR_NODRIVER, u"没有安装驱动程序"},
                          {MMSYSERR_NOTSUPPORTED, u"设备不支持"},  {MMSYSERR_ERROR, u"未知错误"},
                          {MMSYSERR_NOMEM, u"未知错误"},           {MMSYSERR_NOERROR, u""}};
    for (const Case& c : cases)
        EXPECT_EQ(MidiOutVolumeErrorText(c.code), QString::fromUtf16(c.text)) << c.code;
}

TEST_F(MidiOutTest, ResetLongMessagesAndDeviceIdThroughTheComponent) {
    TMidiOut m;
    m.Open();
    EXPECT_EQ(m.GetDeviceID(), 0u);
    TMidiRecorder recorder;
    m.Reset();
    EXPECT_EQ(recorder.Values(TMidiEventKind::Reset).size(), 1);

    char data[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    MIDIHDR hdr{};
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof(data);
    // The refused buffer leaves no entry, so exactly one long message is counted below, the one
    // sent after the preparation.
    EXPECT_EQ(Raised([&] { m.SendLong(&hdr); }), QStringLiteral("MIDI 缓冲区头尚未准备。请先准备缓冲区头。"));
    m.PrepareHeader(&hdr);
    m.SendLong(&hdr);
    m.UnprepareHeader(&hdr);
    ASSERT_EQ(recorder.Values(TMidiEventKind::Long).size(), 1);
    // The bytes are compared whole, the closing F7 included, so the buffer must arrive neither cut
    // nor changed.
    EXPECT_EQ(recorder.Entries.last().Data, QByteArray(data, sizeof(data)));
    EXPECT_EQ(Raised([&] { m.SendMsg(0x100, 0, 0); }), QStringLiteral("设备不支持此功能。"));
    WORD patches[MIDIPATCHSIZE] = {};
    EXPECT_EQ(Raised([&] { m.CachePatches(0, patches, MIDI_CACHE_ALL); }), kNoException);
    // 99 is none of the cache actions; the component raises the device layer's text for it and
    // does not check the value in words of its own.
    EXPECT_EQ(Raised([&] { m.CacheDrumPatches(0, patches, 99); }),
              QStringLiteral("传给系统函数的参数无效。"));
}

TEST_F(MidiOutTest, DestroyClosesTheDeviceAlsoThroughTheOwner) {
    HMIDIOUT handle = 0;
    {
        // The owner deletes its children when it goes, and that alone must close the device:
        // nothing here calls Close, so the handle would stay valid and the device occupied
        // otherwise.
        auto owner = std::make_unique<QObject>();
        auto* m = new TMidiOut(owner.get());
        m->Open();
        handle = m->MidHandle();
    }
    UINT id = 0;
    EXPECT_EQ(midiOutGetID(handle, &id), MMSYSERR_INVALHANDLE);
    HMIDIOUT h = 0;
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiOutClose(h);

    // Destroy after the device was closed behind its back must not raise.
    auto m = std::make_unique<TMidiOut>();
    m->Open();
    midiOutClose(m->MidHandle());
    // Its close meets a handle that is already invalid. A destructor that let that error out as an
    // exception would end the program, so it has to be swallowed there.
    EXPECT_NO_THROW(m.reset());
}

} // namespace
