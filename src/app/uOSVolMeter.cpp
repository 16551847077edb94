#include "app/uOSVolMeter.h"

#include "audio/uAudioVol.h"
#include "support/uException.h"
#include "widgets/uMeterGate.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QWidget>

TOSVolMeter::TOSVolMeter(QWidget* Window, QWidget* Client, const QRect& Geometry)
    : FWindow(Window), FClient(Client), FGeometry(Geometry) {
    // Connecting waits for the server, which may not answer: not on this thread.
    FOpener = QThread::create([this] {
        try {
            InitOSVolume();
            FOpened = true;
        } catch (const std::exception&) {
        }
    });
    connect(FOpener, &QThread::finished, this, [this] { Guarded([&] { Opened(); }); });
    FOpener->start(QThread::LowPriority);
}

TOSVolMeter::~TOSVolMeter() {
    if (FOpener) {
        FOpener->wait(); // at most the meter's own time-out
        delete FOpener;
        FOpener = nullptr;
    }
    FListener.reset(); // before the gate it calls
    delete FGate;
    FGate = nullptr;
    delete FTime;
    FTime = nullptr;
    delete FBar;
    FBar = nullptr;
}

void TOSVolMeter::Opened() {
    if (!FOpened || FBar) return;
    // An 8-pixel bar along the bottom edge that drags the window like the background.
    FBar = new QProgressBar(FClient);
    FBar->setObjectName(QStringLiteral("OSVolBar"));
    FBar->setRange(0, 65535);
    FBar->setValue(0); // silence, not Qt's "no value yet" (-1), which a screen reader would read
    FBar->setOrientation(Qt::Horizontal);
    FBar->setTextVisible(false);
    FBar->setAccessibleName(QCoreApplication::translate("TMain", "输出电平"));
    FBar->setGeometry(FGeometry);
    FBar->setVisible(true);
    FBar->installEventFilter(FWindow);
    FTime = new QTimer(this);
    FTime->setInterval(14);
    connect(FTime, &QTimer::timeout, this, [this] { Guarded([&] { TimeTimer(); }); });
    FGate = new TMeterGate(
        FWindow, FTime, [this] { TimeTimer(); }, false);
    FListener = std::make_unique<TOSVolumeListener>(
        [gate = FGate](bool sounding) { gate->SetSoundingLater(sounding); });
    FGate->SetSoundingLater(OSVolumeSounding());
}

void TOSVolMeter::TimeTimer() {
    FBar->setValue(GetOSVolume()); // repaints only when the value changes
}
