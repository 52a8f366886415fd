// A beeper (a passive sounder: it needs a square wave) playing a short tune.
//
// Wiring: GPIO 12 to the sounder's + lead, its - lead to ground (through a
// transistor for a loud one). The line is made an output; no pull.
//
// play_tone(hz, seconds) plays on a worker thread and returns at once;
// wait() waits until the tones under way have ended. The
// wave is made in software with a half period of whole milliseconds, so the
// pitch you hear is 1000 / (2 x half period) Hz: 440 Hz asked gives 500 Hz
// (less the time of the level writes), 220 Hz gives 250 Hz, and above 500 Hz
// the line toggles as fast as the writes go. play_tune() starts all its tones
// at once, so they sound together; for a melody, play the notes one by one.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/beeper
// On the simulator:    pigpiod-sim --board beeper.board --script beeper.script --vcd beeper.vcd:12 -- ./build/beeper
//
// Built with the whole project, the program is build/examples/beeper/beeper.
#include <iostream>
#include <string>

#include <hibbeeper.h>
#include <hibdaemonwatch.h>
#include <libhibrix.h>

struct Note {
  const char* name;
  double hz;
  double seconds;
};

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board beeper.board -- " +
                        std::string(argc > 0 ? argv[0] : "./beeper"));
  daemon.check();

  hibBeeper beeper(hibrix::bcm_t(12));
  const Note tune[] = {{"A4", 440, 0.1}, {"E4", 330, 0.1}, {"A3", 220, 0.1}, {"A2", 110, 0.2}};

  for (const Note& note : tune) {
    const int half_ms = hibBeeper::half_period_ms(note.hz);
    const int cycles = hibBeeper::cycle_count(note.hz, note.seconds);
    std::cout << note.name << ": " << note.hz << " Hz asked, ";
    if (half_ms > 0)
      std::cout << 1000 / (2 * half_ms) << " Hz sounds";
    else
      std::cout << "the line toggles as fast as it can";
    std::cout << ", " << cycles << " cycles" << std::endl;
    beeper.play_tone(note.hz, note.seconds);
    // The tone runs on its own thread: let it end, and rest, before the next.
    beeper.wait();
    hibrix::delay_millis(500);
  }
  std::cout << "done" << std::endl;
}
