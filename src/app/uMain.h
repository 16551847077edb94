#pragma once
// The main window.

#include <QMainWindow>
#include <cstdint>

class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    // Press / release the first computer key carrying this virtual-key code.
    void SendKeyDown(std::uint8_t Vk_Code);
    void SendKeyUp(std::uint8_t Vk_Code);
};

// The main window once it exists, nullptr before and after; the keyboard hook
// ignores events while it is nullptr.
extern TMain* Main;
