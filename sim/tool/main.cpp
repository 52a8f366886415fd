#include "pigsim/daemon.hpp"

int main(int argc, char** argv) { return pigsim::daemon_main(argc, argv); }
