#include "support/uException.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <utility>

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

QPointer<QWidget>& Owner() {
    static QPointer<QWidget> owner;
    return owner;
}

// The owner's own way of telling, empty for boxes.
TExceptionSink& OwnerReports() {
    static TExceptionSink reports;
    return reports;
}

void OpenBox(const QString& text) {
    QWidget* owner = Owner() ? Owner().data() : QApplication::activeWindow();
    // The program's name, in the language shown.
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::translate("TMain", "珑弦软件"), text,
                                QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("ExceptionBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QObject::destroyed, [text] { Showing().remove(text); });
    // Not modal: a modal box would keep the window from being closed (Qt turns
    // a window manager's close away from a window a modal one blocks), and
    // QMessageBox makes itself modal unless told otherwise.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

TExceptionSink SetExceptionSink(TExceptionSink sink) {
    return std::exchange(Sink(), std::move(sink));
}

void SetExceptionOwner(QWidget* owner, TExceptionSink reports) {
    Owner() = owner;
    OwnerReports() = owner ? std::move(reports) : TExceptionSink();
}

void ShowException(const QString& text) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (OwnerReports() && Owner()) {
        OwnerReports()(text);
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
    if (auto* ex = dynamic_cast<const Exception*>(&e))
        ShowException(ex->Message());
    else
        ShowException(QString::fromLocal8Bit(e.what()));
}
