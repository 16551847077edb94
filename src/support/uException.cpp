#include "support/uException.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

TExceptionSink& Sink() {
    static TExceptionSink sink;
    return sink;
}

// Texts that are queued or on screen now.
QSet<QString>& Showing() {
    static QSet<QString> texts;
    return texts;
}

void OpenBox(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QObject::destroyed, [text] { Showing().remove(text); });
    box->open();
}

} // namespace

void SetExceptionSink(TExceptionSink sink) { Sink() = std::move(sink); }

void ShowException(const QString& text) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (Showing().contains(text)) return;
    Showing().insert(text);
    if (!QApplication::instance()) return;
    QTimer::singleShot(0, QApplication::instance(), [text] { OpenBox(text); });
}

QString UnknownErrorText() {
    return QCoreApplication::translate("Exception", "发生未知错误！");
}

void ShowException(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e)) ShowException(ex->Message());
    else ShowException(QString::fromLocal8Bit(e.what()));
}
