/*
 * Lays out an 88-key piano on a panel and holds the note tables that share its row numbers.
 * BuildPiano takes the sizes from PianoGeometry once, then walks the rows in pitch order with a
 * running left edge that only white keys advance; black keys are hung on that edge. Each key gets
 * its note name, its tag and the caller's handlers, and the panel owns it. Since the sizes are
 * read at the start, the panel needs its final size before the call.
 */
#include "keys/uPiano.h"

#include <QFont>
#include <cmath>

const char* const NoteNames[PianoKeyCount] = {
    "A0",  "A#0", "B0",  "C1",  "C#1", "D1",  "D#1", "E1",  "F1",  "F#1", "G1",  "G#1", "A1",  "A#1", "B1",
    "C2",  "C#2", "D2",  "D#2", "E2",  "F2",  "F#2", "G2",  "G#2", "A2",  "A#2", "B2",  "C3",  "C#3", "D3",
    "D#3", "E3",  "F3",  "F#3", "G3",  "G#3", "A3",  "A#3", "B3",  "C4",  "C#4", "D4",  "D#4", "E4",  "F4",
    "F#4", "G4",  "G#4", "A4",  "A#4", "B4",  "C5",  "C#5", "D5",  "D#5", "E5",  "F5",  "F#5", "G5",  "G#5",
    "A5",  "A#5", "B5",  "C6",  "C#6", "D6",  "D#6", "E6",  "F6",  "F#6", "G6",  "G#6", "A6",  "A#6", "B6",
    "C7",  "C#7", "D7",  "D#7", "E7",  "F7",  "F#7", "G7",  "G#7", "A7",  "A#7", "B7",  "C8"};

const char* const NoteNumbered[PianoKeyCount] = {
    "6",  "6#", "7", "1",  "1#", "2",  "2#", "3",  "4", "4#", "5",  "5#", "6",  "6#", "7", "1",  "1#", "2",
    "2#", "3",  "4", "4#", "5",  "5#", "6",  "6#", "7", "1",  "1#", "2",  "2#", "3",  "4", "4#", "5",  "5#",
    "6",  "6#", "7", "1",  "1#", "2",  "2#", "3",  "4", "4#", "5",  "5#", "6",  "6#", "7", "1",  "1#", "2",
    "2#", "3",  "4", "4#", "5",  "5#", "6",  "6#", "7", "1",  "1#", "2",  "2#", "3",  "4", "4#", "5",  "5#",
    "6",  "6#", "7", "1",  "1#", "2",  "2#", "3",  "4", "4#", "5",  "5#", "6",  "6#", "7", "1"};

// The sign picks the side on which TPolygon draws the dots: negative below the digit, positive
// above. Magnitudes stay within 4, the most it draws.
const std::int8_t NoteDots[PianoKeyCount] = {
    -4, -4, -4, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,
    2,  2,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  4};

// Both ends are white and no two black keys are adjacent, so each black key has a white neighbour
// on either side, which its placement relies on.
const std::uint8_t PianoKeyKind[PianoKeyCount] = {
    0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0,
    1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1,
    0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0};

// Case matters and flats are not known: "A#0" gives 1, "Bb0" gives -1.
int NoteIndex(QStringView name) {
    for (int i = 0; i < PianoKeyCount; ++i)
        if (name == QLatin1StringView(NoteNames[i])) return i;
    return -1;
}

TPianoGeometry PianoGeometry(int clientWidth, int clientHeight) {
    TPianoGeometry g;
    // The added 1 is the column each white key shares with the next. A width of 1000 gives x =
    // 20.23, so W = 20, Bw = 15 and a step of 19; the 52 steps take 988 and L = 12 / 2 - 1 = 5.
    const float x = float(double(clientWidth) / 52.0 + 1.0);
    g.W = std::uint16_t(std::trunc(x));
    g.H = std::uint16_t(clientHeight);
    g.Bw = std::uint16_t(std::trunc(double(x) * 12.0 / 16.0));
    g.Bh = std::uint16_t(std::trunc(double(g.H * 96) / 144.0));
    // Neighbouring white keys share one pixel column; the row is centred.
    g.L = int(std::trunc(double(clientWidth - (g.W - 1) * 52) / 2.0)) - 1;
    return g;
}

namespace {
const char Letters[] =
    "AABCCDDEFFGGAABCCDDEFFGGAABCCDDEFFGGAABCCDDEFFGGAABCCDDEFFGGAABCCDDEFFGGAABCCDDEFFGGAABC";
const char Octaves[] =
    "0001111111111112222222222223333333333334444444444445555555555556666666666667777777777778";
// The extra 1 is the terminating zero of each string.
static_assert(sizeof(Letters) == PianoKeyCount + 1 && sizeof(Octaves) == PianoKeyCount + 1);
} // namespace

void BuildPiano(QWidget* APanel, QList<TPolygon*>* AList, const TMouseEventEx& AOnMouseDownEx,
                const TMouseEvent& AOnMouseUp) {
    const TPianoGeometry g = PianoGeometry(APanel->width(), APanel->height());
    int L = g.L;
    QList<TPolygon*> keys;
    keys.reserve(PianoKeyCount);
    for (int i = 0; i < PianoKeyCount; ++i) {
        auto* key = new TPolygon(APanel);
        key->setPenColor(KeyPenColor);
        key->setDownColor(clGray);
        key->setTag(i + 21);
        key->OnMouseDownEx = AOnMouseDownEx;
        key->OnMouseUp = AOnMouseUp;
        key->setLayout(tlBottom);
        QString tone{QLatin1Char(Letters[i])};
        if (PianoKeyKind[i] == 0) {
            key->setGeometry(L, 0, g.W, g.H);
            // With L = 5 and W = 20 the next white key starts at 24, the last column of this one;
            // a black key 15 wide then starts at 24 - 7 = 17.
            L += g.W - 1;
            // Each white key goes to the back: black keys stay above all of them.
            key->lower();
        } else {
            // Centred on the column shared by its two white neighbours.
            key->setGeometry(L - g.Bw / 2, 0, g.Bw, g.Bh);
            key->setUpColor(BlackKeyColor);
            QFont f = key->font();
            f.setFamily(QStringLiteral("Tahoma"));
            f.setPointSize(7);
            key->setFont(f);
            key->setFontColor(clWhite);
            tone += QLatin1Char('#');
        }
        // The order letter, sharp, octave matches NoteNames, so NoteIndex finds the row from
        // kTone.
        tone += QLatin1Char(Octaves[i]);
        key->setkTone(tone);
        // Last: the rectangle outline is taken from the final size.
        key->setPolygon(stRectangle);
        keys.append(key);
    }
    if (AList) *AList = keys;
}
