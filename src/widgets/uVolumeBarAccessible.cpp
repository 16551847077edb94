/*
 * Presents the volume bar to assistive technology as one slider with a readable and settable
 * value. Once installed, the factory is asked by Qt for an interface to an object and answers for
 * the bar's class; the interface keeps no state and reads the bar on each call.
 */
#include "widgets/uVolumeBarAccessible.h"

#include "support/uException.h"
#include "widgets/uVolumeBar.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class TVolumeBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TVolumeBarAccessible(TVolumeBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    TVolumeBar* Bar() const { return static_cast<TVolumeBar*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    // The inner slider and the value window stay hidden from a screen reader, which would
    // otherwise meet a second slider counting from the top.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(Bar()->Value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Bar()->Value(); }
    void setCurrentValue(const QVariant& value) override {
        // As a wheel notch would: the handler's errors are shown, never thrown past here.
        Guarded([&] { Bar()->setValue(value.toInt()); });
    }
    // Value is Max − Position, so it runs from 0 to Max − Min: with Min 20 and Max 100, 0 to 80.
    QVariant maximumValue() const override { return Bar()->Max() - Bar()->Min(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* VolumeBarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TVolumeBar") && object && object->isWidgetType())
        return new TVolumeBarAccessible(static_cast<TVolumeBar*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallVolumeBarAccessible() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(VolumeBarFactory);
}
