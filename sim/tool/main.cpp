/*
 * Hands the command line and start_web_page to daemon_main, whose result becomes the exit status.
 */
#include "pigsim/daemon.hpp"
#include "pigsim/web_page.hpp"

int main(int argc, char** argv) { return pigd::sim::daemon_main(argc, argv, pigd::sim::start_web_page); }
