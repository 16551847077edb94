// The program block.
#include "app/uMain.h"
#include "support/uPubFun.h"

#include <QApplication>

int main(int argc, char** argv) {
    InitPubFun();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlet"));
    QApplication::setApplicationDisplayName(QStringLiteral("珑弦软件"));
    TMain Main;
    Main.show();
    return app.exec();
}
