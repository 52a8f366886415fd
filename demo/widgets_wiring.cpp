#include "widgets_wiring.h"

#include <QLCDNumber>
#include <QMetaObject>

#include "TarnelMain.h"

void connect_dial_to_window(TarnelMain& window) {
  TarnelMain* const target = &window;
  window.rotaryDial.state_changed.connect([target](bool new_state) {
    QMetaObject::invokeMethod(
        target, [target, new_state] { target->on_state_changed(new_state); }, Qt::QueuedConnection);
  });
  // The form's number display, found by its name: it is the window's child
  // and goes with it, as do the calls queued for the window.
  QLCDNumber* const display = window.findChild<QLCDNumber*>("_display");
  window.rotaryDial.value_changed.connect([target, display](int new_value) {
    QMetaObject::invokeMethod(
        target,
        [target, display, new_value] {
          target->on_value_changed(new_value);
          if (display != nullptr) display->display(new_value);
        },
        Qt::QueuedConnection);
  });
}
