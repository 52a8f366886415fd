/*
 * Runs the simulator daemon, giving it the web page's start function.
 */
#include "pigsim/daemon.hpp"
#include "pigsim/web_page.hpp"

int main(int argc, char** argv) { return pigsim::daemon_main(argc, argv, pigsim::start_web_page); }
