#include "widgets_wiring.h"

#include <QMetaObject>

#include "TarnelMain.h"

void connect_dial_to_window(TarnelMain& window) {
  TarnelMain* const target = &window;
  window.rotaryDial.state_changed.connect([target](bool new_state) {
    QMetaObject::invokeMethod(
        target, [target, new_state] { target->on_state_changed(new_state); }, Qt::QueuedConnection);
  });
  window.rotaryDial.value_changed.connect([target](int new_value) {
    QMetaObject::invokeMethod(
        target, [target, new_value] { target->on_value_changed(new_value); }, Qt::QueuedConnection);
  });
}
