// pigpiod-cdev: the daemon's socket server over the kernel backend. It runs
// until SIGINT, SIGTERM or SIGHUP. Its exit statuses are in its --help.
#include <sys/stat.h>

#include <iostream>
#include <mutex>

#include "cdev_options.hpp"
#include "pigcdev/kernel_backend.hpp"
#include "pigcdev/kernel_devices.hpp"
#include "pigd/file_kind.hpp"
#include "pigd/server.hpp"
#include "pigd/stop_signals.hpp"

namespace {

constexpr const char* kVersion = "1.0";

void say(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::cerr << "pigpiod-cdev: " << line << std::endl;
}

int serve(const pigd::cdev::CdevOptions& options) {
  const pigd::StopSignals stop_signals;

  pigd::cdev::KernelDevices devices;
  std::string error;
  if (!pigd::cdev::open_kernel_devices(options.chip, options.pwm_chip, devices, error, options.pwm_lines)) {
    say(error);
    return 2;
  }
  devices.log = say;
  devices.timing = options.timing;
  int status = 0;
  {
    pigd::cdev::KernelBackend backend(std::move(devices));
    backend.set_pipe_directory(options.pipe_directory);
    if (options.user_mask_given) backend.set_user_mask(options.user_mask);
    backend.files().set_permits_file(options.permits_file);
    if (!backend.files().set_root(options.file_root)) {
      say("--files: cannot open the directory " + options.file_root);
      return 2;
    }
    pigd::Server server(backend, options.address, options.port);
    server.limit_connections(options.max_clients, say);
    if (!server.ok()) {
      say(server.error());
      status = 2;
    } else {
      std::cout << "pigpiod-cdev: listening on " << options.address << ":" << server.port() << std::endl;
      stop_signals.wait();
      server.stop();
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  pigd::cdev::CdevOptions options;
  std::string error;
  if (!pigd::cdev::parse_cdev_options(args, options, error)) {
    std::cerr << "pigpiod-cdev: " << error << "\nTry 'pigpiod-cdev --help'." << std::endl;
    return 2;
  }
  if (options.help) {
    std::cout << pigd::cdev::cdev_usage() << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << "pigpiod-cdev " << kVersion << " (reports daemon version " << pigd::kDaemonVersion << ")"
              << std::endl;
    return 0;
  }
  for (const std::string& directory : {options.pipe_directory, options.file_root}) {
    struct stat info {};
    if (!directory.empty() && (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      std::cerr << "pigpiod-cdev: " << directory << " is not a directory" << std::endl;
      return 2;
    }
  }
  struct stat permits {};
  if (!options.permits_file.empty() && ::stat(options.permits_file.c_str(), &permits) == 0) {
    const std::string problem = pigd::not_regular_file(permits.st_mode);
    if (!problem.empty()) {
      std::cerr << "pigpiod-cdev: --permits: " << options.permits_file << ": " << problem << std::endl;
      return 2;
    }
  }
  return serve(options);
}
