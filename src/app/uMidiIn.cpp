#include "app/uMidiIn.h"
#include "support/uMidiBytes.h"

#include "keys/uColor.h"

#include "platform/seq/uSeqPorts.h"
#include "platform/synth/uSynthEngine.h"

#include <QMetaObject>

namespace {

TColor HandColor(TKeyDown hand) {
    return hand == kdLeft ? clLeftHand : clRightHand;
}
} // namespace

namespace {

// The colour a note on channel shows: the hand of the computer key mapped to
// that piano key on that channel, else of the first mapped key on that
// channel; with neither, the piano key's own down colour. mapped receives that
// computer key when there is one for the very note.
TColor MidiInColor(const QList<TPolygon*>& keys, const TPolygon* piano, int channel, TPolygon** mapped) {
    if (mapped) *mapped = nullptr;
    const TPolygon* first = nullptr;
    for (TPolygon* key : keys) {
        if (!key || key->kDown() == kdNone || !key->Data() || (key->Chenel() & 0x0F) != channel) continue;
        if (key->Data() == piano) {
            if (mapped) *mapped = key;
            return HandColor(key->kDown());
        }
        if (!first) first = key;
    }
    return first ? HandColor(first->kDown()) : piano->DownColor();
}

} // namespace

TMidiIn::TMidiIn(TSynthEngine& engine, const QList<TPolygon*>& keys, const QList<TPolygon*>& piano,
                 TSend send, QObject* parent)
    : QObject(parent), FEngine(engine), FKeys(keys), FPiano(piano), FSend(std::move(send)) {}

TMidiIn::~TMidiIn() {
    FEngine.SetRepeater(nullptr);
    FPorts.reset();
}

void TMidiIn::Start(std::unique_ptr<TSequencer> sequencer, bool ownThread) {
    FEngine.SetRepeater(nullptr);
    FPorts.reset();
    if (!sequencer) return;
    QPointer<TMidiIn> self(this);
    FPorts = std::make_unique<TSeqPorts>(
        std::move(sequencer),
        [self](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
            // On the ports' thread: the window's part runs on its own thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, s, d1, d2] {
                    if (self) self->Take(s, d1, d2);
                },
                Qt::QueuedConnection);
        },
        ownThread);
    FEngine.SetRepeater(FPorts.get());
}

void TMidiIn::Take(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    if (FSend) FSend(status, d1, d2);
    const int ch = MidiChannel(status);
    switch (MidiKind(status)) {
    case MIDI_NOTE_ON:
        if (d2 != 0) {
            Light(ch, d1);
            break;
        }
        [[fallthrough]];
    case MIDI_NOTE_OFF:
        Dark(ch, d1);
        break;
    case MIDI_CONTROL_CHANGE:
        if (d1 == CC_ALL_SOUND_OFF || d1 == CC_ALL_NOTES_OFF)
            for (int n = 0; n < 128; ++n)
                Dark(ch, n);
        break;
    default:
        break;
    }
}

void TMidiIn::Light(int channel, int note) {
    const int index = note - 21;
    if (index < 0 || index >= FPiano.size() || !FPiano[index]) return;
    TLit& lit = FLit[std::size_t(channel * 128 + note)];
    if (lit.Count++ > 0) return; // a repeated note on keeps the light it has
    TPolygon* piano = FPiano[index];
    TPolygon* mapped = nullptr;
    const TColor c = MidiInColor(FKeys, piano, channel, &mapped);
    lit.Key = mapped;
    if (FPianoLit[std::size_t(note)]++ == 0) FPianoWas[std::size_t(note)] = piano->BrushColor();
    piano->setBrushColor(c);
    if (mapped) {
        lit.KeyWas = mapped->BrushColor();
        mapped->setBrushColor(c);
    }
}

void TMidiIn::Dark(int channel, int note) {
    TLit& lit = FLit[std::size_t(channel * 128 + note)];
    if (lit.Count == 0) return;
    // One note off ends the note, however often it was struck.
    lit.Count = 0;
    const int index = note - 21;
    if (--FPianoLit[std::size_t(note)] == 0) Restore(FPiano[index], FPianoWas[std::size_t(note)]);
    if (lit.Key) Restore(lit.Key, lit.KeyWas);
    lit.Key = nullptr;
}

void TMidiIn::Restore(TPolygon* key, TColor was) {
    // A key the player holds gets back the colour it had when it was lit.
    key->setBrushColor(key->IsUp() ? key->UpColor() : was);
}

void TMidiIn::Unlight() {
    for (int ch = 0; ch < 16; ++ch)
        for (int n = 0; n < 128; ++n)
            Dark(ch, n);
}
