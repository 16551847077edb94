/*
 * Answers Qt's accessibility queries about TPolygon keys. Once installed, KeyFactory hands Qt a
 * TKeyAccessible, which works out name and state from the key at the moment it is asked and keeps
 * no copy of them. A key is taken as a lock lamp first, then as a piano key, and otherwise as a
 * computer key. A press action is replayed as a simulated mouse click.
 */
#include "keys/uKeyAccessible.h"

#include "keys/uKeyboard.h"
#include "keys/uPolygon.h"
#include "platform/base/uVirtualKeys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QStringList>

namespace {

bool IsPianoKey(const TPolygon* key) {
    return key->kCode() == 255 && key->Tag() >= 21 && key->Tag() <= 108;
}

const char* LampName(const TPolygon* key) {
    switch (LampLockKey(key)) {
    case VK_NUMLOCK:
        return "Num Lock";
    case VK_CAPITAL:
        return "Caps Lock";
    case VK_SCROLL:
        return "Scroll Lock";
    default:
        return nullptr;
    }
}

class TKeyAccessible : public QAccessibleWidget {
public:
    // The role is fixed here, while text() and state() ask LampName again on every call; a lamp
    // has to be in its lamp pointer before its interface is created, or it keeps the button role.
    explicit TKeyAccessible(TPolygon* key)
        : QAccessibleWidget(key, LampName(key) ? QAccessible::CheckBox : QAccessible::Button) {}

    TPolygon* Key() const { return static_cast<TPolygon*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // A name the program gave the widget wins.
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? KeyAccessibleName(Key()) : own;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        if (LampName(Key())) {
            s.checked = Key()->Tag() != 0;
        } else {
            // Held down: pressed, and checked, which screen readers announce.
            s.pressed = !Key()->IsUp();
            s.checked = s.pressed;
        }
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        // A click, as the mouse gives it: down and up in the key's middle.
        TPolygon* key = Key();
        const int x = key->width() / 2, y = key->height() / 2;
        key->SimMouseDown(Qt::LeftButton, x, y);
        key->SimMouseUp(Qt::LeftButton, x, y);
    }
};

// Qt tries the object's class name and then those of its base classes, so a class derived from
// TPolygon gets here too; null lets Qt go on looking.
QAccessibleInterface* KeyFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TPolygon") && object && object->isWidgetType())
        return new TKeyAccessible(static_cast<TPolygon*>(object));
    return nullptr;
}

} // namespace

void InstallKeyAccessible() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(KeyFactory);
}

QString SpokenNoteName(const QString& tone) {
    QString s = tone;
    s.replace(QLatin1Char('#'), QChar(0x266F));
    // Only a lower-case b after the letter is a flat; upper-case B is a note.
    if (s.size() > 1 && s[1] == QLatin1Char('b')) s[1] = QChar(0x266D);
    return s;
}

QString KeyAccessibleName(const TPolygon* key) {
    if (const char* lamp = LampName(key)) return QString::fromLatin1(lamp);
    if (IsPianoKey(key)) return SpokenNoteName(key->kTone());
    QStringList parts;
    if (!key->kChar().isEmpty()) parts << key->kChar();
    // A key that plays: the digit of numbered notation it shows, its note and its hand.
    if (const TPolygon* piano = key->Data()) {
        if (!key->Caption().isEmpty())
            parts << QString(key->Caption()).replace(QLatin1Char('#'), QChar(0x266F));
        // The note is the linked piano key's, not the key's own kTone: with a transposition of 2,
        // TKeySet links a key noted C4 to D4, and D4 is read.
        parts << SpokenNoteName(piano->kTone());
        if (key->kDown() == kdLeft) parts << QCoreApplication::translate("KeyAccessible", "左手");
        if (key->kDown() == kdRight) parts << QCoreApplication::translate("KeyAccessible", "右手");
        // Channel 0 is left unsaid; the others are read as stored, without adding 1.
        if (key->Chenel() > 0)
            parts << QCoreApplication::translate("KeyAccessible", "通道 %1").arg(key->Chenel());
    }
    return parts.join(QStringLiteral(", "));
}
