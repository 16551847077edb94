#include "app/uSingleInstance.h"

#include "platform/x11/uDisplayCheck.h"
#include "support/uException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// Why dir may not hold the name; empty when it is the user's own.
QString PrivateFolderProblem(const QString& dir) {
    struct stat st {};
    if (dir.isEmpty() || ::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("is missing");
    if (st.st_uid != ::getuid()) return QStringLiteral("is not owned by this user");
    if ((st.st_mode & 0777) != 0700) return QStringLiteral("is open to other users (not mode 0700)");
    return {};
}

bool IsSocket(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether a live instance holds the name at path.
bool NameHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    Release();
}

void TSingleInstance::Release() {
    FRaise = nullptr;
    delete FWatch;
    FWatch = nullptr;
    // The socket file goes while the lock is still held: once it is let go,
    // the next holder's socket may already lie at that path.
    if (FServer) FServer->close();
    delete FServer; // and the connections, its children
    FServer = nullptr;
    FOpen.clear();
    if (FLockFd >= 0) ::close(FLockFd);
    FLockFd = -1;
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
    // Qt's own choice (a folder of this user's under /tmp) only where the
    // session gives none; either must pass the same check.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (const QString problem = PrivateFolderProblem(dir); !problem.isEmpty()) {
        static bool told = false;
        if (!told)
            std::fprintf(
                stderr, "brindlet: %s\n",
                qPrintable(QStringLiteral("the runtime folder %1 %2: a later start will not find this one")
                               .arg(dir.isEmpty() ? QStringLiteral("(none)") : dir, problem)));
        told = true;
        return {};
    }
    return dir + QStringLiteral("/brindlet-%1-%2").arg(::getuid()).arg(DesktopKey());
}

bool TSingleInstance::Claim() {
    if (FLockFd >= 0) return true;
    FPath = ServerPath();
    if (FPath.isEmpty()) return false;
    // The lock file is never removed: one removed while another start has it
    // open would let a third take a new one beside it.
    const int fd = ::open(QFile::encodeName(FPath + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FLockFd = fd;
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
    StartListening();
    // A server that stopped (a failed accept closes it) or a socket file that
    // was removed is put back while this instance holds the name.
    FWatch = new QTimer(this);
    FWatch->setInterval(1000);
    connect(FWatch, &QTimer::timeout, this, [this] {
        if (!FServer->isListening() || !IsSocket(FPath)) StartListening();
    });
    FWatch->start();
    return true;
}

void TSingleInstance::StartListening() {
    FServer->close();
    // The lock says no live instance uses the name: whatever is there was left by one that ended.
    QLocalServer::removeServer(FPath);
    FServer->listen(FPath);
}

void TSingleInstance::SetRaise(std::function<void()> raise) {
    FRaise = std::move(raise);
}

bool TSingleInstance::Listen(std::function<void()> raise) {
    SetRaise(std::move(raise));
    return Claim();
}

bool TSingleInstance::HandOver(int timeoutMs) {
    const QString path = ServerPath();
    if (path.isEmpty()) return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(1, timeoutMs - clock.elapsed())); };
    QLocalSocket socket;
    // An instance that holds the name but has not begun to listen is waited for.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(left())) break;
        if (clock.elapsed() >= timeoutMs || !NameHeld(path)) return false;
        QThread::msleep(20);
    }
    // Only a process of this user counts: anyone else's answer is not believed.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid())
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(left())) return false;
    // Only an instance that answers counts: one whose window hangs cannot
    // play, and this start is better than none.
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 16 && clock.elapsed() < timeoutMs &&
           socket.waitForReadyRead(left()))
        reply += socket.readAll();
    return reply == kDone;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* s = FServer->nextPendingConnection()) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::getuid()) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // Room for the new one: idle clients never use up the descriptors.
        if (FOpen.size() >= kMaxConnections) {
            QLocalSocket* oldest = FOpen.takeFirst();
            oldest->abort();
            oldest->deleteLater();
        }
        FOpen.append(s);
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { FOpen.removeAll(s); });
        connect(s, &QLocalSocket::readyRead, this, [this, s] { Answer(s); });
        QTimer::singleShot(kIdleMs, s, [s] {
            s->abort();
            s->deleteLater();
        });
    }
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
