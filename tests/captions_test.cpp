// Nothing clipped, nothing overlapping, in Chinese and in English: the key
// settings form's captions fit their controls, a key's caption fits its key
// in every keyboard style, and octave dots stand apart from the digit and
// from each other. Each case also leaves a picture in the build's
// screenshots/ folder, to be looked at.
#include "app/uTranslation.h"
#include "keymap/uKeySet.h"
#include "support/uMainFixture.h"
#include "support/uPubFun.h"
#include "widgets/uPopup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Runs the main window in each language and compares the geometry of its real widgets with font
// metrics, so results depend on the fonts installed. The fixture installs the translation first,
// and a test then calls Open, so the window is built in that language. The tests bring up the
// form, the key styles or the about box, measure them and save a picture. The language is part of
// the picture's name, which keeps the runs from overwriting each other.
const QString kShots = QStringLiteral(BRINDLET_BINARY_DIR "/screenshots");

class Captions : public MainFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        SavedAppPath = AppPath;
        // AppPath is shared by the whole program, so it points to the build folder only while the
        // translations are looked up.
        AppPath = QStringLiteral(BRINDLET_BINARY_DIR "/"); // where translations/ is
        Language = InstallTranslations(QLocale(QString::fromLatin1(GetParam())));
        // Without this check the English run could pass on untranslated text. en_US must report
        // en, and zh_CN must report zh_CN.
        ASSERT_EQ(Language, QString::fromLatin1(GetParam()).left(2) == "en" ? "en" : "zh_CN");
        AppPath = SavedAppPath;
        QDir().mkpath(kShots);
    }
    // Translations outlive the window, so Chinese is put back for the tests that follow in the
    // same process.
    void TearDown() override { InstallTranslations(QLocale(QLocale::Chinese, QLocale::China)); }
    QString Shot(const char* what) const { return kShots + QStringLiteral("/%1-%2.png").arg(what, Language); }

    QString Language, SavedAppPath;
};

// The text a control shows.
QString TextOf(const QWidget* w) {
    // Check boxes, radio buttons and push buttons are all QAbstractButton. Any other kind of
    // control gives an empty string.
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

} // namespace

TEST_P(Captions, TheKeySettingsFormSaysWhatEachControlDoesAndNothingIsCut) {
    Open("Key Q R 0 C4\n");
    TPolygon* q = Key("Q");
    // The click goes to the native window, so Qt finds the widget under it as for a real mouse.
    // That is why the position is mapped to window coordinates.
    QTest::mouseClick(Window->windowHandle(), Qt::RightButton, {},
                      q->mapTo(Window.get(), q->rect().center()));
    TPopupWin* popup = Window->PopupWin();
    ASSERT_TRUE(popup->isVisible());
    // The cast is unchecked and relies on a right click on a key putting the settings form into
    // the popup.
    auto* form = static_cast<TKeySet*>(popup->Obj());
    const QList<QWidget*> controls{form->LkDown,  form->RadL,   form->RadR,    form->ChkAutoSave,
                                   form->LChenel, form->LTrans, form->ChkRise, form->ChkDrop,
                                   form->LkDot,   form->LTone,  form->LCefg,   form->bOk,
                                   form->bCancel};
    // Paired with controls by index: a control added to one list needs its name at the same place
    // in the other.
    const QStringList names{"LkDown",  "RadL",  "RadR",  "ChkAutoSave", "LChenel", "LTrans", "ChkRise",
                            "ChkDrop", "LkDot", "LTone", "LCefg",       "bOk",     "bCancel"};
    // Only direct children share the form's coordinates, which the geometry comparisons below
    // need.
    QList<QWidget*> all = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* c = controls[i];
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(c->objectName(), names[i]);
        EXPECT_NE(TextOf(c), names[i]) << "a caption, not the control's name";
        // The size hint is the width the control asks for with its present text and font; anything
        // narrower may cut the caption.
        EXPECT_GE(c->width(), c->sizeHint().width()) << TextOf(c).toStdString();
        EXPECT_TRUE(form->rect().contains(c->geometry()));
        for (QWidget* other : all)
            if (other != c && other->isVisible()) {
                EXPECT_FALSE(c->geometry().intersects(other->geometry()))
                    << TextOf(c).toStdString() << " overlaps " << other->metaObject()->className() << " "
                    << other->objectName().toStdString() << " " << TextOf(other).toStdString();
            }
    }
    ASSERT_TRUE(popup->grab().save(Shot("keyset")));
}

TEST_P(Captions, KeyCaptionsFitTheirKeysInEveryStyle) {
    // The delivered key map gives the keys their captions.
    QFile delivered(QStringLiteral(BRINDLET_SOURCE_DIR "/Brindlet.txt"));
    ASSERT_TRUE(delivered.open(QIODevice::ReadOnly));
    Open(delivered.readAll(), 0);
    for (int style = 0; style < 5; ++style) {
        Window->MKey1Click(Window->MKeys[style]);
        for (TPolygon* key : Window->KeyList()) {
            // Keys with octave dots are left to the dots test below.
            if (key->Caption().isEmpty() || key->kDot() != 0) continue;
            const TCaptionFit fit = key->CaptionFit();
            EXPECT_LE(QFontMetrics(fit.Font).horizontalAdvance(fit.Text), key->width() - 4)
                << "style " << style << ": " << key->kChar().toStdString() << " shows "
                << fit.Text.toStdString() << " at " << fit.Font.pixelSize() << " px";
            // A shortened text passes the width check just because it was shortened, so the
            // ellipsis is a failure of its own.
            if (fit.Text.contains(u'…'))
                ADD_FAILURE() << "style " << style << ": " << key->Caption().toStdString() << " cut to "
                              << fit.Text.toStdString();
        }
        // Index 2 is the third style, and the picture's name counts from 1.
        if (style == 2) {
            ASSERT_TRUE(Window->grab().save(Shot("style3")));
        }
    }
}

TEST_P(Captions, OctaveDotsStandApartFromTheDigitAndFromEachOther) {
    // Q four dots above, W three, E two; A four below, S three, D two.
    Open("Key Q R 0 C8\nKey W R 0 C7\nKey E R 0 C6\nKey A L 0 A0\nKey S L 0 C1\nKey D L 0 C2\n");
    for (const char* label : {"Q", "W", "E", "A", "S", "D"}) {
        TPolygon* key = Key(QString::fromLatin1(label));
        SCOPED_TRACE(label);
        // The number of dots is the distance from octave 4: C8 gives 4 above, C1 gives 3 below.
        ASSERT_NE(key->kDot(), 0);
        const TKeyPaintPlan p = key->PaintPlan();
        const QFontMetrics fm(key->CaptionFit().Font);
        // tightBoundingRect measures from the baseline, while CaptionY is the top of the text
        // line. With CaptionY 10 and an ascent of 12, the baseline lies at 22.
        const QRect digit =
            fm.tightBoundingRect(key->Caption()).translated(p.CaptionX, p.CaptionY + fm.ascent());
        for (int i = 0; i < p.DotCount; ++i) {
            const QRect dot(p.DotX, p.DotY[i], 2, 2);
            // The 2 by 2 dot is grown by one pixel on each side, so at least one free pixel must
            // remain around it.
            EXPECT_FALSE(dot.adjusted(-1, -1, 1, 1).intersects(digit)) << "dot " << i << " touches the digit";
            EXPECT_TRUE(key->rect().contains(dot)) << "dot " << i;
            if (i > 0) {
                // Dots are 2 pixels high, so tops at 3 and 7 leave rows 5 and 6 free.
                EXPECT_GE(std::abs(p.DotY[i] - p.DotY[i - 1]), 4) << "a gap between dots " << i - 1;
            }
        }
    }
    ASSERT_TRUE(Window->grab().save(Shot("dots")));
}

// GoogleTest expands the parameters when the run starts, so the TEST_P below is covered too.
INSTANTIATE_TEST_SUITE_P(Languages, Captions, ::testing::Values("zh_CN", "en_US"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

TEST_P(Captions, TheAboutBoxSaysWhatIsTrueHereAndWrapsNoLine) {
    Open("Key Q R 0 C4\n");
    // trigger() has to return while the box is open; a box that blocked here would stop the test.
    Window->MenuAbout->trigger();
    auto* box = Window->findChild<QMessageBox*>(QStringLiteral("AboutBox"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // This is the name Qt itself gives the label holding a message box's text.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(label);
    const QString text = box->text();
    EXPECT_FALSE(text.contains("None")) << text.toStdString();
    EXPECT_TRUE(text.contains("Linux")) << text.toStdString();
    // Each line on one line: the label is no taller than its lines.
    const int lines = int(text.count('\n')) + 1;
    // Five lines must stay below six line heights; one wrapped line would reach six.
    EXPECT_LT(label->height(), (lines + 1) * label->fontMetrics().lineSpacing()) << text.toStdString();
    ASSERT_TRUE(box->grab().save(Shot("about")));
    box->close();
}
