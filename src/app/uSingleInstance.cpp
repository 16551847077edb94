#include "app/uSingleInstance.h"

#include "platform/x11/uDisplayCheck.h"
#include "support/uException.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QByteArray kRaise = "raise\n"; // bring the window to the front
const QByteArray kDone = "ok\n";

// The display's host and number: ":0", "unix:0" and ":0.1" are one desktop.
QString XDisplayKey(QString display) {
    const qsizetype colon = display.lastIndexOf(u':');
    QString host = colon >= 0 ? display.left(colon) : QString();
    QString number = colon >= 0 ? display.mid(colon + 1) : display;
    number = number.section(u'.', 0, 0);
    if (host == QLatin1String("unix") || host == QLatin1String("localhost")) host.clear();
    return host + u'_' + number;
}

} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close(); // removes the socket file
}

QString TSingleInstance::DesktopKey() {
    const QString platform = FirstQtPlatform(QCoreApplication::arguments());
    QString key;
    if (platform == QLatin1String("xcb"))
        key = QStringLiteral("x") + XDisplayKey(qEnvironmentVariable("DISPLAY"));
    else if (platform == QLatin1String("wayland"))
        key = QStringLiteral("w_") + qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    else
        key = platform;
    // A file name: anything but letters, digits, '-' and '_' becomes '_'.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    return key.replace(unsafe, QStringLiteral("_"));
}

QString TSingleInstance::ServerPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/brindlet-%1-%2").arg(::getuid()).arg(DesktopKey());
}

bool TSingleInstance::HandOver(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // Only an instance that answers counts: one whose window hangs cannot
    // play, and this start is better than none.
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 16 && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    return reply == kDone;
}

bool TSingleInstance::Listen(std::function<void()> raise) {
    FRaise = std::move(raise);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = ServerPath();
    // A live instance takes connections even while its window is busy; a
    // socket left by one that crashed refuses them. Qt's listen would put a
    // new socket in the place of either, so it is asked first.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(path);
    if (!FServer->listen(path)) return false;
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = FServer->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] { Answer(s); });
        }
    });
    return true;
}

void TSingleInstance::Answer(QLocalSocket* s) {
    if (!s->canReadLine()) {
        if (s->bytesAvailable() > 64) s->disconnectFromServer(); // no request of ours is that long
        return;
    }
    const QByteArray request = s->readLine();
    if (request == kRaise) {
        if (FRaise) Guarded([&] { FRaise(); });
        s->write(kDone);
    }
    s->disconnectFromServer();
}
