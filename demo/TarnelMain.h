// The widget demo's main window: a lamp, a knob and a numeric display, with a
// rotary dial of its own on the console demo's dial A pins (switch 17, phase
// lines 27 and 22). The two handlers take a dial's state and count; the window
// connects neither of them itself.
#pragma once

#include <QMainWindow>

#include "hibrotarydial.h"
#include "ui_TarnelMain.h"

class TarnelMain : public QMainWindow, Ui_TarnelMain {
  Q_OBJECT

 public:
  explicit TarnelMain(QWidget* parent = nullptr);
  ~TarnelMain() override;

  // Both touch widgets, so they must run on the GUI thread: a dial emits its
  // signals on the daemon client's callback thread, and whoever connects the
  // two must hand each call over (see widgets_wiring.h).
  // Logs the state and shows it on the lamp: red while true, green while false.
  void on_state_changed(bool new_state);
  // Logs the count and turns the knob to it (clamped to the knob's 0-99).
  void on_value_changed(int new_value);

  hibRotaryDial rotaryDial;
};
