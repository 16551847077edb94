// Loading RIFF WAVE files into TWaveOut, and what the component does without
// a device: the chunk rules, damaged files, and the header after a failed load.

#include "audio/uWaveOut.h"
#include "support/uException.h"
#include "support/uRiffBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The 40 bytes of an extensible format: 18 of WAVEFORMATEX, then 22 more.
std::string FmtExtensible() {
    // The extension size 22 counts what follows it: 2 + 4 + 16 bytes. The literal holds NUL bytes,
    // so its length 16 is passed explicitly; without it the string would end after the first byte
    // and the chunk would come out 15 bytes short.
    return Le16(0xFFFE) + Le16(2) + Le32(48000) + Le32(192000) + Le16(4) + Le16(16) + Le16(22) + Le16(16) +
           Le32(3) + std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
}
// Twenty different bytes, so a buffer filled from a wrong offset compares unequal. The count is
// even, so a data chunk holding them needs no pad byte.
const std::string kSamples = "0123456789abcdefghij";

struct TLoaded {
    bool Ok;
    WAVEFORMATEX Fmt;
    std::vector<char> Data;
    bool RecordOverrun; // bytes written past the 18-byte record
};

// The handle is given the string's own memory, so the string has to outlive it: both callers keep
// theirs until after mmioClose. The const_cast only satisfies the field's type, as the handle is
// opened for reading. Closing it is left to the caller.
HMMIO OpenMem(const std::string& bytes) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = const_cast<char*>(bytes.data());
    info.cchBuffer = LONG(bytes.size());
    return mmioOpenW(nullptr, &info, MMIO_READ);
}

TLoaded LoadFromMemory(const std::string& bytes) {
    // Guard starts right behind the 18-byte record. A reader that copied a whole 40-byte format
    // chunk into Fmt would spill 22 bytes into it, which its 32 bytes can hold without damage to
    // the rest of the stack.
    struct {
        WAVEFORMATEX Fmt;
        unsigned char Guard[32];
    } record;
    // The pattern covers Fmt as well as Guard. A 16-byte format chunk carries no cbSize, so the 0
    // the table expects there has to be stored by the reader; left alone, the field would read
    // 0x5555.
    std::memset(&record, 0x55, sizeof record);
    HMMIO h = OpenMem(bytes);
    EXPECT_NE(h, nullptr);
    // Zeroed first, because RecordOverrun is only ever OR-ed into below.
    TLoaded r{};
    r.Ok = ReadWaveChunks(h, record.Fmt, r.Data);
    mmioClose(h, 0);
    // Copied after a refusal too, when it may still hold the fill pattern; the fields mean
    // something only if Ok is true.
    r.Fmt = record.Fmt;
    for (unsigned char g : record.Guard)
        r.RecordOverrun |= g != 0x55;
    return r;
}

TEST(RiffReader, LoadsWhatRiffAllowsAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        std::size_t dataSize;
        std::uint16_t cbSize;
    };
    const std::string plain = Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples));
    // Each row gives the bytes, whether they load, then the expected data size and cbSize. A third
    // argument to Chunk states a false size. The cut at 12 + 8 + 10 keeps the RIFF header, the
    // chunk header and 10 of 16 format bytes; the cut of 5 leaves 15 samples under a header that
    // promises 20.
    const Case cases[] = {
        {"plain PCM, 16-byte fmt", plain, true, 20, 0},
        {"LIST before fmt, another chunk between fmt and data",
         Riff(Chunk("LIST", "INFO" + Chunk("ISFT", "ab")) + Chunk("fmt ", Fmt16()) + Chunk("junk", "xyzw") +
              Chunk("data", kSamples)),
         true, 20, 0},
        {"odd-sized chunk before data is padded",
         Riff(Chunk("fmt ", Fmt16()) + Chunk("odd ", "abc") + Chunk("data", kSamples)), true, 20, 0},
        {"odd-sized data", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", "abcdefg")), true, 7, 0},
        {"extensible 40-byte fmt: its first 18 bytes",
         Riff(Chunk("fmt ", FmtExtensible()) + Chunk("data", kSamples)), true, 20, 22},
        {"data before fmt", Riff(Chunk("data", kSamples) + Chunk("fmt ", Fmt16())), false, 0, 0},
        {"no data", Riff(Chunk("fmt ", Fmt16())), false, 0, 0},
        {"no fmt", Riff(Chunk("data", kSamples)), false, 0, 0},
        {"not WAVE", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples), "AVI "), false, 0, 0},
        {"not RIFF", "RIFX" + plain.substr(4), false, 0, 0},
        {"empty file", "", false, 0, 0},
        {"truncated in the RIFF header", plain.substr(0, 10), false, 0, 0},
        {"truncated in fmt", plain.substr(0, 12 + 8 + 10), false, 0, 0},
        {"truncated in data", plain.substr(0, plain.size() - 5), false, 0, 0},
        {"data size past the end", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples, 0xFFFFFFF0)), false,
         0, 0},
        {"fmt size past the end", Riff(Chunk("fmt ", Fmt16(), 0x7FFFFFF0) + Chunk("data", kSamples)), false,
         0, 0},
    };
    // The checks are EXPECT, not ASSERT, so one bad row does not hide those after it; c.what names
    // the row in each message.
    for (const Case& c : cases) {
        const TLoaded r = LoadFromMemory(c.bytes);
        EXPECT_EQ(r.Ok, c.loads) << c.what;
        EXPECT_FALSE(r.RecordOverrun) << c.what << ": written past the format record";
        if (!c.loads) {
            // Nothing the file cannot hold is ever allocated.
            EXPECT_LE(r.Data.capacity(), c.bytes.size()) << c.what;
            continue;
        }
        EXPECT_EQ(r.Data.size(), c.dataSize) << c.what;
        // Copies: the record is packed, and a reference to its fields may be misaligned.
        const auto cbSize = r.Fmt.cbSize;
        const auto rate = r.Fmt.nSamplesPerSec;
        EXPECT_EQ(cbSize, c.cbSize) << c.what;
        // cbSize also tells which format the row used: 22 comes from FmtExtensible at 48000 Hz, 0
        // from Fmt16 with its default of 8000 Hz.
        EXPECT_EQ(rate, c.cbSize ? 48000u : 8000u) << c.what;
    }
}

TEST(RiffReader, DescendsAndAscendsChunksByTheirPaddedSizes) {
    // Offsets in these 46 bytes: the RIFF header takes 0 to 11, the odd chunk 12 to 23 (8 header,
    // 3 data, 1 pad), the LIST header starts at 24 and its INFO type at 32. ISFT starts at 36, its
    // single byte is at 44 and its pad byte at 45.
    const std::string bytes = Riff(Chunk("odd ", "abc") + Chunk("LIST", "INFO" + Chunk("ISFT", "x")));
    HMMIO h = OpenMem(bytes);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{}, list{}, isft{}, missing{};
    // MMIO_TOUPPER turns the lower-case text into the WAVE code stored in the file; without the
    // flag the search would not match.
    riff.fccType = mmioStringToFOURCCW(u"wave", MMIO_TOUPPER);
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    // For a RIFF or LIST chunk the data offset points at the form type, which comes straight after
    // the 8-byte header, not at the first subchunk.
    EXPECT_EQ(riff.dwDataOffset, 8u);
    list.fccType = mmioStringToFOURCCW(u"INFO", 0);
    ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), MMSYSERR_NOERROR);
    EXPECT_EQ(list.dwDataOffset, 12u + 8 + 4 + 8) << "past the odd chunk and its pad byte";
    // With no search flag the next chunk is taken whatever its id, hence the check of ckid
    // afterwards.
    ASSERT_EQ(mmioDescend(h, &isft, &list, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(isft.ckid, mmioStringToFOURCCW(u"ISFT", 0));
    EXPECT_EQ(isft.cksize, 1u);
    ASSERT_EQ(mmioAscend(h, &isft, 0), MMSYSERR_NOERROR);
    // A seek by 0 from the current place only reports the position: 44 + 1 + 1 pad = 46, the end
    // of the file.
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), LONG(bytes.size())) << "the pad byte belongs to the chunk";
    // The search is bounded by its parent, and the position is already at the end of the LIST, so
    // nothing is left to find.
    missing.ckid = mmioStringToFOURCCW(u"data", 0);
    EXPECT_EQ(mmioDescend(h, &missing, &list, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Text shorter than four characters is filled up with spaces, as chunk ids are.
    EXPECT_EQ(mmioStringToFOURCCW(u"fmt", 0), mmioFOURCC('f', 'm', 't', ' '));
    mmioClose(h, 0);
}

// Each test gets its own fixture and so its own empty directory, removed with its files when the
// test ends.
class WaveFile : public ::testing::Test {
protected:
    QString Write(const char* name, const std::string& bytes) {
        const QString path = FDir.filePath(QString::fromLatin1(name));
        // The QFile is local, so it is flushed and closed on return, before the component opens
        // the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    QTemporaryDir FDir;
};

TEST_F(WaveFile, AFailedLoadLeavesTheHeaderOnTheLastGoodBuffer) {
    TWaveOut wave;
    EXPECT_EQ(wave.DevsNum(), 1u);
    EXPECT_EQ(wave.DevList(), QStringList{QStringLiteral("ALSA default")});
    EXPECT_EQ(wave.Flags(), WAVE_FORMAT_QUERY);
    wave.Write(); // nothing loaded: nothing happens, no device needed

    // Two channels at 44100 Hz, unlike the 8000 Hz of the default Fmt16 in short.wav below, so a
    // format taken over from the failed load would show.
    wave.setFileName(Write("good.wav", Riff(Chunk("fmt ", Fmt16(2, 44100)) + Chunk("data", kSamples))));
    ASSERT_EQ(wave.Buf().size(), 20u);
    EXPECT_EQ(std::string(wave.Buf().data(), 20), kSamples);
    // Read by value (+): the record is packed, so its fields may be misaligned for a reference.
    EXPECT_EQ(+wave.WavFmtEx().nChannels, 2);
    EXPECT_EQ(+wave.WavFmtEx().nSamplesPerSec, 44100u);
    EXPECT_EQ(+wave.WavFmtEx().cbSize, 0);
    EXPECT_EQ(wave.WavHdr().lpData, wave.Buf().data());
    EXPECT_EQ(wave.WavHdr().dwBufferLength, 20u);
    EXPECT_EQ(wave.WavHdr().dwLoops, 1u);
    // No flag set: loading alone neither prepares nor queues the header.
    EXPECT_EQ(wave.WavHdr().dwFlags, 0u);

    // A failed load changes nothing: the old samples stay with their own format,
    // and the header on them, whether it failed after the new format (a data
    // chunk cut short) or before it (no RIFF file, no file).
    const auto keptTheGoodOne = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(wave.WavHdr().lpData, wave.Buf().data());
        EXPECT_EQ(wave.WavHdr().dwBufferLength, wave.Buf().size());
        EXPECT_EQ(std::string(wave.Buf().data(), 20), kSamples);
        EXPECT_EQ(+wave.WavFmtEx().nChannels, 2) << "the samples would play in another file's format";
        EXPECT_EQ(+wave.WavFmtEx().nSamplesPerSec, 44100u);
    };
    // The headers and the format take 12 + 24 + 8 = 44 bytes, so a cut at 50 leaves the format
    // whole and 6 of the 20 sample bytes: the load fails only after a valid format has been read.
    wave.setFileName(
        Write("short.wav", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples)).substr(0, 50)));
    keptTheGoodOne("data chunk cut short");
    wave.setFileName(Write("text.wav", "hello"));
    keptTheGoodOne("no RIFF file");
    wave.setFileName(FDir.filePath("missing.wav"));
    keptTheGoodOne("no file");
}

TEST_F(WaveFile, WithNothingLoadedTheFormatIsAllZeroAndOpeningSaysSo) {
    TWaveOut wave;
    wave.setFileName(Write("text.wav", "hello"));
    // This file has a readable format but too little data, so its format must not stay behind in
    // the component without samples.
    wave.setFileName(
        Write("short.wav", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples)).substr(0, 50)));
    EXPECT_TRUE(wave.Buf().empty());
    const WAVEFORMATEX zero{};
    // A bytewise comparison works because the packed record has no padding that could differ.
    EXPECT_EQ(std::memcmp(&wave.WavFmtEx(), &zero, sizeof zero), 0);
    // Caught by hand rather than with EXPECT_THROW, since the message and the stored result are
    // checked too.
    try {
        wave.Open(std::uintptr_t(0));
        ADD_FAILURE() << "opened with no format";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), WaveOutErrorText(WAVERR_BADFORMAT));
        EXPECT_EQ(wave.WavResult(), WAVERR_BADFORMAT);
    }
    EXPECT_FALSE(wave.Active());
}

TEST_F(WaveFile, AnOpenWithoutCallbackOnlyAsksAndAnExtensibleFormatIsRefused) {
    TWaveOut wave;
    wave.setFileName(Write("good.wav", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", kSamples))));
    wave.Open(std::uintptr_t(0)); // WAVE_FORMAT_QUERY: the device accepts the format
    EXPECT_EQ(wave.WavResult(), MMSYSERR_NOERROR);
    EXPECT_FALSE(wave.Active()) << "a query opens nothing";
    EXPECT_EQ(wave.WavHandle(), 0);
    wave.Close(); // nothing to close

    wave.setFileName(Write("ext.wav", Riff(Chunk("fmt ", FmtExtensible()) + Chunk("data", kSamples))));
    EXPECT_EQ(+wave.WavFmtEx().wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // The same call succeeded above with the plain PCM file, so the format alone makes the
    // difference: an extensible file loads, and is refused only on opening.
    EXPECT_THROW(wave.Open(std::uintptr_t(0)), Exception);
    EXPECT_EQ(wave.WavResult(), WAVERR_BADFORMAT);
}

TEST(WaveOutErrors, TextsForWaveAndGeneralCodes) {
    EXPECT_EQ(WaveOutErrorText(WAVERR_STILLPLAYING),
              QStringLiteral("波形设备仍在播放。请等它播放完毕或重置后再试。"));
    EXPECT_EQ(WaveOutErrorText(MMSYSERR_INVALHANDLE), QStringLiteral("指定的设备句柄无效。"));
    EXPECT_EQ(WaveOutErrorText(64), QStringLiteral("发生未知错误！")) << "a MIDI code is no wave error";
    EXPECT_EQ(WaveOutErrorText(999), QStringLiteral("发生未知错误！"));
}

} // namespace
