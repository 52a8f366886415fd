// hibrix-widgets: opens the widget demo's window with its dial live. Turning
// the dial on lines 27 and 22 moves the knob and changes the count in the
// number display; pressing its switch on line 17
// turns the lamp red, and pressing it again green. The dial's switch also
// writes its trace line to standard output, as in the console demo.
#include <QApplication>

#include "TarnelMain.h"
#include "widgets_wiring.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TarnelMain window(nullptr);
  connect_dial_to_window(window);
  window.show();
  return application.exec();
}
