/*
 * Gives screen readers an interface for each action that a menu or menu bar shows, with its
 * caption cleaned up as a name. InstallMenuAccessible registers a factory with Qt, which finds the
 * action's owning widget and wraps the two in an item. The item stores no text or state: every
 * query reads the action and its owner as they are at that moment. Parent and submenu are looked
 * up through QAccessible again, which ties the item into the tree.
 */
#include "widgets/uMenuAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>

namespace {

// The menu or menu bar that shows the action.
QWidget* OwnerOf(QAction* action) {
    // The first match wins, so an action shown in two menus is described by its place in the first
    // one listed. Other widgets that hold the action are passed over.
    for (QObject* o : action->associatedObjects())
        if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) return static_cast<QWidget*>(o);
    return nullptr;
}

// One item of a menu or of the menu bar, as Qt's own item shows it, with the
// caption read as a name.
class TMenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TMenuItemAccessible(QWidget* owner, QAction* action) : FOwner(owner), FAction(action) {}

    // Both are guarded pointers: the interface can outlive the action or the widget, so the
    // methods check for null before using either.
    bool isValid() const override { return FAction && FOwner; }
    QObject* object() const override { return FAction; }
    QWindow* window() const override { return FOwner ? FOwner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FOwner); }
    int childCount() const override { return FAction && FAction->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0 && FAction && FAction->menu())
            return QAccessible::queryAccessibleInterface(FAction->menu());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return c && FAction && c->object() == FAction->menu() ? 0 : -1;
    }
    // The point is in screen coordinates, like rect(); the only child that can be hit is the
    // submenu.
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* c = child(0);
        return c && c->rect().contains(x, y) ? c : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!FAction) return {};
        switch (t) {
        case QAccessible::Name:
            return MenuAccessibleName(FAction->text());
        case QAccessible::Description:
            // A tool tip of its own; the one Qt makes from the caption says nothing more.
            return FAction->toolTip() != FAction->iconText() ? FAction->toolTip() : QString();
        // The first key found wins: a real shortcut, then the key named by the property, then the
        // mnemonic marked in the caption.
        case QAccessible::Accelerator:
            if (!FAction->shortcut().isEmpty()) return FAction->shortcut().toString(QKeySequence::NativeText);
            if (const QString key = FAction->property(kMenuKeyProperty).toString(); !key.isEmpty())
                return key;
            return QKeySequence::mnemonic(FAction->text()).toString(QKeySequence::NativeText);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // actionGeometry is relative to the owner, while accessibility wants screen coordinates, hence
    // the shift by the owner's origin.
    QRect rect() const override {
        if (auto* bar = qobject_cast<QMenuBar*>(FOwner.data()))
            return bar->actionGeometry(FAction).translated(bar->mapToGlobal(QPoint(0, 0)));
        if (auto* menu = qobject_cast<QMenu*>(FOwner.data()))
            return menu->actionGeometry(FAction).translated(menu->mapToGlobal(QPoint(0, 0)));
        return {};
    }
    QAccessible::Role role() const override {
        return FAction && FAction->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!FAction || !FOwner) return s;
        if (!FOwner->isVisible() || !FAction->isVisible()) s.invisible = true;
        if (auto* menu = qobject_cast<QMenu*>(FOwner.data()); menu && menu->activeAction() == FAction)
            s.focused = true;
        if (auto* bar = qobject_cast<QMenuBar*>(FOwner.data()); bar && bar->activeAction() == FAction)
            s.focused = true;
        if (FAction->isSeparator() || !FAction->isEnabled()) s.disabled = true;
        if (FAction->isCheckable()) s.checkable = true;
        if (FAction->isChecked()) s.checked = true;
        return s;
    }

    // The cast matters: the action interface is the second base, so its address differs from that
    // of the object, and a plain this turned into void* would point to the wrong part.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        if (!FAction || FAction->isSeparator()) return {};
        return {FAction->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!FAction || !FAction->isEnabled()) return;
        if (name == pressAction()) {
            FAction->trigger();
        } else if (name == showMenuAction() && FAction->menu()) {
            // Showing the menu works as a toggle: an open submenu is hidden, a closed one is
            // opened by making its item the active one in the owner.
            if (FAction->menu()->isVisible())
                FAction->menu()->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(FOwner.data()))
                bar->setActiveAction(FAction);
            else if (auto* menu = qobject_cast<QMenu*>(FOwner.data()))
                menu->setActiveAction(FAction);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> FOwner;
    QPointer<QAction> FAction;
};

// Returning null leaves the object to Qt's other factories, as happens for an action that no menu
// or menu bar holds.
QAccessibleInterface* MenuItemFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QAction")) return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    QWidget* owner = action ? OwnerOf(action) : nullptr;
    return owner ? new TMenuItemAccessible(owner, action) : nullptr;
}

} // namespace

void InstallMenuAccessible() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(MenuItemFactory);
}

QString MenuAccessibleName(const QString& caption) {
    QString s;
    s.reserve(caption.size());
    // A pair of marks is consumed together, so the scan goes left to right: "A&&&B" gives "&" for
    // the first two, drops the third and reads "A&B". A mark at the very end has no partner and is
    // dropped.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) {
            s += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
            s += QLatin1Char('&');
            ++i;
        }
    }
    // This comes before the bracket replacements: with runs cut to one space, removing a single
    // space inside each bracket is enough.
    s = s.simplified();
    // Nor inside the full-width brackets a caption wraps a name in ("乐器【平台钢琴 】").
    s.replace(QStringLiteral(" \u3011"), QStringLiteral("\u3011"));
    s.replace(QStringLiteral("\u3010 "), QStringLiteral("\u3010"));
    return s;
}
