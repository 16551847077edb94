#include "app/uMain.h"

TMain::TMain(QWidget* parent) : QMainWindow(parent) { setWindowTitle(QStringLiteral("珑弦软件")); }

TMain::~TMain() = default;
