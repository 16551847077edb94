#include "app/uMain.h"

TMain* Main = nullptr;

TMain::TMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("珑弦软件"));
    Main = this;
}

TMain::~TMain() {
    if (Main == this) Main = nullptr;
}

void TMain::SendKeyDown(std::uint8_t) {}

void TMain::SendKeyUp(std::uint8_t) {}
