// The window's debug messages carry the category "default" and no file, line
// or function, in every build type: without this, debug builds record them.
#undef QT_MESSAGELOGCONTEXT
#ifndef QT_NO_MESSAGELOGCONTEXT
#define QT_NO_MESSAGELOGCONTEXT
#endif

#include "TarnelMain.h"

#include <QDebug>

TarnelMain::TarnelMain(QWidget* parent)
    : QMainWindow(parent), rotaryDial(hibrix::bcm_t(17), hibrix::bcm_t(27), hibrix::bcm_t(22)) {
  setupUi(this);

  // The form's lamp is a plain button, and a button that is not checkable
  // ignores setChecked. Made checkable, it shows the icon's on image (red)
  // while checked. It is an indicator of the dial's state only: a click or a
  // key press must not flip it, or it would show a state the dial does not
  // have, so it takes neither mouse events nor the keyboard focus.
  _LED->setCheckable(true);
  _LED->setAttribute(Qt::WA_TransparentForMouseEvents);
  _LED->setFocusPolicy(Qt::NoFocus);
}

TarnelMain::~TarnelMain() = default;

void TarnelMain::on_state_changed(bool new_state) {
  qDebug() << "onStateChanged: " << new_state;
  _LED->setChecked(new_state);
}

void TarnelMain::on_value_changed(int new_value) {
  qDebug() << "on_value_changed: " << new_value;
  _dial->setValue(new_value);
}
