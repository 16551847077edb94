// What a screen reader finds in the window, walked through Qt's accessibility
// tree as a reader walks it: every key a named button with its pressed state,
// the lamps named by their locks, the bars named sliders with values, menu
// names without mnemonic marks.
// The key and bar names are also written to the build's accessible-tree.txt.
#include "keys/uKeyboard.h"
#include "platform/x11/uX11KeyHook.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "widgets/uVolumeBar.h"

#include <QAccessible>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTextStream>
#include <functional>

namespace {

QByteArray DeliveredKeyMap() {
    QFile f(QStringLiteral(BRINDLET_SOURCE_DIR "/Brindlet.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every interface below root, depth first, as a reader walks it.
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit,
          int depth = 0) {
    if (!root || depth > 40) return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        Walk(root->child(i), visit, depth + 1);
}

QString NameOf(QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
}

// The note names of the 88 keys as they are read, made here from the pitch
// classes: the sharp is the musical sign, which a reader does not call "number".
QStringList SpokenPianoNames() {
    static const char* const kPitch[12] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    QStringList out;
    for (int m = 21; m <= 108; ++m)
        out << QString::fromUtf8(kPitch[m % 12]) + QString::number(m / 12 - 1);
    return out;
}

using Accessible = MainFixture;

TEST_F(Accessible, EveryKeyIsANamedButtonAndTheBarsAreNamedSliders) {
    Open(DeliveredKeyMap(), 0);
    QStringList keys, pianos, sliders;
    Walk(QAccessible::queryAccessibleInterface(Window.get()), [&](QAccessibleInterface* a) {
        QObject* o = a->object();
        if (o && o->parent() == Window->SheetKeyWidget()) keys << a->text(QAccessible::Name);
        if (o && o->parent() == Window->PianoPanel()) {
            EXPECT_EQ(a->role(), QAccessible::Button);
            pianos << a->text(QAccessible::Name);
        }
        if (a->role() == QAccessible::Slider) {
            ASSERT_NE(a->valueInterface(), nullptr);
            sliders << a->text(QAccessible::Name) + QStringLiteral(" = ") +
                           a->valueInterface()->currentValue().toString();
        }
    });
    // 104 keys and the three lamps; the piano in pitch order.
    EXPECT_EQ(keys.size(), 107);
    EXPECT_EQ(pianos.size(), 88);
    const QStringList spoken = SpokenPianoNames();
    for (int i = 0; i < 88; ++i) {
        EXPECT_EQ(NameOf(Window->PianoList()[i]), spoken[i]);
        EXPECT_TRUE(pianos.contains(spoken[i])) << spoken[i].toStdString();
    }
    for (const QString& k : keys)
        EXPECT_FALSE(k.isEmpty());

    // What each kind of key is called: its label, the numbered-notation digit
    // it shows, the note it plays and the hand; a key that plays nothing by
    // its label; a lamp by its lock.
    const struct {
        const char* Label;
        const char* Name;
    } kNames[] = {
        {"Q", "Q, 1, C4, 右手"},       {"Z", "Z, 1, C2, 左手"},       {"1", "1, 1, C5, 右手"},
        {"F10", "F10, 6♯, A♯5, 右手"}, {"Num0", "Num0, 6, A3, 右手"}, {"Esc", "Esc"},
        {"Space", "Space, 延音踏板"},  {"ShiftR", "ShiftR"},          {"CapsLock", "CapsLock"},
    };
    for (const auto& n : kNames) {
        TPolygon* key = nullptr;
        for (TPolygon* k : Window->KeyList())
            if (k->kChar() == QString::fromUtf8(n.Label)) key = k;
        ASSERT_NE(key, nullptr) << n.Label;
        EXPECT_EQ(NameOf(key), QString::fromUtf8(n.Name));
        EXPECT_TRUE(keys.contains(QString::fromUtf8(n.Name))) << n.Name;
    }
    EXPECT_EQ(NameOf(NumLockLamp), "Num Lock");
    EXPECT_EQ(NameOf(CapsLockLamp), "Caps Lock");
    EXPECT_EQ(NameOf(ScrollLockLamp), "Scroll Lock");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(CapsLockLamp)->role(), QAccessible::CheckBox);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(CapsLockLamp)->state().checked, CapsLockLamp->Tag() != 0);

    // The bars by their names, valued as they show (the top end the largest).
    EXPECT_EQ(sliders,
              (QStringList{QString::fromUtf8("左音量 = %1").arg(Window->VolumeL()->Value()),
                           QString::fromUtf8("右音量 = %1").arg(Window->VolumeR()->Value()),
                           QString::fromUtf8("左手力度 = 100"), QString::fromUtf8("右手力度 = 120")}));
    // A reader sets a bar as the user would.
    QAccessible::queryAccessibleInterface(Window->StressL())->valueInterface()->setCurrentValue(64);
    EXPECT_EQ(Window->StressL()->Value(), 64);

    QFile out(QStringLiteral(BRINDLET_BINARY_DIR "/accessible-tree.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream s(&out);
    s << "computer keys and lamps (" << keys.size() << "):\n  " << keys.join(QStringLiteral("\n  "))
      << "\npiano keys (" << pianos.size() << "):\n  " << pianos.join(QStringLiteral(" ")) << "\nsliders:\n  "
      << sliders.join(QStringLiteral("\n  ")) << '\n';
}

TEST_F(Accessible, AKeyHeldIsPressedAndChecked) {
    Open(DeliveredKeyMap(), 0);
    TPolygon* q = Key(QStringLiteral("Q"));
    TPolygon* c4 = Piano("C4");
    QAccessibleInterface* qa = QAccessible::queryAccessibleInterface(q);
    QAccessibleInterface* ca = QAccessible::queryAccessibleInterface(c4);
    EXPECT_TRUE(qa->state().checkable);
    // From the keyboard, through the hook as the X source reports it; then the mouse.
    KeyHookDispatch({'Q', 0x10, false}, true, 0);
    EXPECT_TRUE(qa->state().pressed && qa->state().checked);
    EXPECT_TRUE(ca->state().pressed && ca->state().checked);
    KeyHookDispatch({'Q', 0x10, false}, false, 0);
    EXPECT_FALSE(qa->state().pressed || ca->state().pressed || qa->state().checked);
    Press(c4);
    EXPECT_TRUE(ca->state().pressed);
    Release(c4);
    EXPECT_FALSE(ca->state().pressed);
}

TEST_F(Accessible, MenuNamesHaveNoMnemonicMarksWhileTheCaptionsStayAsBuilt) {
    Open(DeliveredKeyMap(), 0);
    EXPECT_EQ(Window->MenuVstiPlugin->title(), QString::fromUtf8("音源插件&"));
    QStringList names;
    Walk(QAccessible::queryAccessibleInterface(Window->menuBar()), [&](QAccessibleInterface* a) {
        if (a->role() != QAccessible::MenuItem) return;
        const QString name = a->text(QAccessible::Name);
        names << name;
        EXPECT_FALSE(name.contains(QLatin1Char('&'))) << name.toStdString();
        EXPECT_EQ(name, name.simplified()) << name.toStdString();
    });
    for (const char* expected :
         {"音源插件", "曲调", "钢琴", "特殊音效", "1 平台钢琴", "41 小提琴", "C", "C#(bD)", "键盘1"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected))) << expected;
    // The captions themselves, as they are built.
    QMenu* piano = Window->MenuInstruments->actions().first()->menu();
    EXPECT_EQ(piano->title(), QString::fromUtf8("钢琴&"));
    EXPECT_EQ(piano->actions().first()->text(), QString::fromUtf8("  1 &平台钢琴 "));
    EXPECT_EQ(Window->MenuGamut->actions().first()->text(), QString::fromUtf8(" &C"));
    // Each top menu tells the key that opens it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Window->MenuGamut->menuAction())
                  ->text(QAccessible::Accelerator),
              QStringLiteral("Alt+K"));
}

} // namespace
