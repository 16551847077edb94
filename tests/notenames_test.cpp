// With 显示音名 checked every piano key shows its whole note name: a black
// key writes it down the key, one character a line, measured in the pixels
// it paints (at the screen's scale: ctest runs this at 1x and at 2x); the
// white keys keep theirs on one line. Each run leaves a picture in the
// build's screenshots/ folder, to be looked at.
#include "support/uMainFixture.h"

#include <QDir>
#include <QImage>
#include <QWindow>

namespace {

const QString kShots = QStringLiteral(BRINDLET_BINARY_DIR "/screenshots");

// Where the caption's ink (near white on the near-black key) lies in the
// key's picture, in pixels, looked for inside its outline (margin pixels wide).
QRect InkOf(const QImage& img, int margin) {
    QRect box;
    for (int y = margin; y < img.height() - margin; ++y)
        for (int x = margin; x < img.width() - margin; ++x)
            if (qGray(img.pixel(x, y)) > 160) box |= QRect(x, y, 1, 1);
    return box;
}

using NoteNames = MainFixture;

TEST_F(NoteNames, EveryBlackKeyShowsItsWholeNameDownTheKey) {
    Open("Key Q R 0 C4\n");
    Window->MenuPiano->trigger();
    ASSERT_TRUE(Window->MenuPiano->isChecked());
    const qreal scale = Window->devicePixelRatioF();
    int black = 0;
    for (TPolygon* key : Window->PianoList()) {
        const TCaptionFit fit = key->CaptionFit();
        SCOPED_TRACE(key->kTone().toStdString());
        EXPECT_FALSE(fit.Text.contains(u'…'));
        EXPECT_EQ(fit.Text, key->kTone());
        if (!key->kTone().contains('#')) {
            EXPECT_FALSE(fit.Stacked) << "a white key keeps its name on one line";
            continue;
        }
        ++black;
        EXPECT_TRUE(fit.Stacked);
        // What the key paints: a column of characters, all inside the key.
        const QImage img = key->grab().toImage();
        const int margin = int(scale); // the outline: one logical pixel
        const QRect ink = InkOf(img, margin);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.height(), 2 * ink.width()) << "written down the key";
        // Clear of the outline on every side: nothing of it is cut off.
        EXPECT_GT(ink.left(), margin);
        EXPECT_LT(ink.right(), img.width() - 1 - margin);
        EXPECT_GT(ink.top(), margin);
        EXPECT_LT(ink.bottom(), img.height() - 1 - margin);
        if (black == 1)
            std::printf(
                "at %.0fx a black key is %d x %d pixels; \"%s\" in %d px type, ink %d x %d at (%d, %d)\n",
                scale, img.width(), img.height(), qPrintable(fit.Text), fit.Font.pixelSize(), ink.width(),
                ink.height(), ink.left(), ink.top());
    }
    EXPECT_EQ(black, 36);
    QDir().mkpath(kShots);
    ASSERT_TRUE(Window->grab().save(kShots + QStringLiteral("/notenames-%1x.png").arg(scale)));
}

} // namespace
