// hibrix-widgets: opens the widget demo's window with its dial live. Turning
// the dial on lines 27 and 22 moves the knob and changes the count in the
// number display; pressing its switch on line 17
// turns the lamp red, and pressing it again green. The dial's switch also
// writes its trace line to standard output, as in the console demo.
//
// Without a daemon, or when the daemon goes or stops answering, it ends with
// one line on standard output and status 1, as the console demo does: the
// watch asks the daemon on threads of its own, so the window's event loop
// never waits for it.
#include <QApplication>

#include "TarnelMain.h"
#include "hibdaemonwatch.h"
#include "widgets_wiring.h"

int main(int argc, char* argv[]) {
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or open the window on the simulated board: ./run widgets",
                        "end one of the daemon's other clients, then open the window again");
  daemon.check();  // before the window's dial makes its first request
  QApplication application(argc, argv);
  TarnelMain window(nullptr);
  connect_dial_to_window(window);
  window.show();
  return application.exec();
}
