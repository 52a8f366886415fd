#include "cdev_options.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "pigd/command_options.hpp"

namespace pigd::cdev {

namespace {

using Option = CommandOption<CdevOptions>;

bool all_digits(const std::string& v, size_t most) {
  return !v.empty() && v.size() <= most && v.find_first_not_of("0123456789") == std::string::npos;
}

std::string non_empty(std::string& target, const std::string& v, const char* what) {
  if (v.empty()) return std::string("empty ") + what;
  target = v;
  return "";
}

const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"--addr", nullptr, "ADDR", "address to listen on (default 0.0.0.0, every interface)",
       [](CdevOptions& o, const std::string& v) { return non_empty(o.address, v, "address"); }},
      {"--localhost", "-l", nullptr, "listen on 127.0.0.1 only",
       [](CdevOptions& o, const std::string&) -> std::string {
         o.address = "127.0.0.1";
         return "";
       }},
      {"--port", "-p", "PORT", "port to listen on (default 8888; 0 picks a free port)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         if (!all_digits(v, 5) || std::strtoul(v.c_str(), nullptr, 10) > 65535)
           return "bad port '" + v + "' (want 0-65535; 0 picks a free port)";
         o.port = uint16_t(std::strtoul(v.c_str(), nullptr, 10));
         return "";
       }},
      {"--chip", nullptr, "NAME|PATH",
       "the GPIO chip of the header: a path, a name (gpiochip4) or a label (default: the first chip labelled "
       "pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835)",
       [](CdevOptions& o, const std::string& v) { return non_empty(o.chip, v, "chip name"); }},
      {"--pwmchip", nullptr, "N",
       "hardware PWM (HP) on /sys/class/pwm/pwmchipN (default 0; on a Pi 5 often another number)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         if (!all_digits(v, 4)) return "'" + v + "' is not a PWM chip number (pwmchipN: N, 0 or more)";
         o.pwm_chip = unsigned(std::strtoul(v.c_str(), nullptr, 10));
         return "";
       }},
      {"--pwm-line", nullptr, "LINE=CHIP:CHANNEL",
       "PWM, servo pulses and HP on LINE run on /sys/class/pwm/pwmchipCHIP/pwmCHANNEL, which drives it (again "
       "for more lines; default: the lines the pin controller shows muxed to a PWM chip)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         unsigned gpio = 0;
         PwmRoute route;
         std::string error;
         if (!parse_pwm_route(v, gpio, route, error)) return error;
         o.pwm_lines[gpio] = route;
         return "";
       }},
      {"--pipes", nullptr, "DIR", "make NO's notification FIFOs DIR/pigpioN (the daemon's is /dev; default: none)",
       [](CdevOptions& o, const std::string& v) { return non_empty(o.pipe_directory, v, "directory name"); }},
      {"--files", nullptr, "DIR", "the file commands see DIR as / (default /)",
       [](CdevOptions& o, const std::string& v) { return non_empty(o.file_root, v, "directory name"); }},
      {"--permits", nullptr, "FILE", "the file commands' permits file (default: DIR/opt/pigpio/access)",
       [](CdevOptions& o, const std::string& v) { return non_empty(o.permits_file, v, "file name"); }},
      {"--user-mask", "-x", "MASK", "the lines a client may change, bit n for gpio n (default: the board's)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         // strtoull would take "-1" as every bit; a mask names gpio 0-53 only.
         char* end = nullptr;
         errno = 0;
         const unsigned long long mask = std::strtoull(v.c_str(), &end, 0);
         if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end != '\0' || errno == ERANGE ||
             (mask >> 54) != 0)
           return "'" + v + "' is not a mask of gpio 0-53 such as 0x0FFFFFFC";
         o.user_mask = mask;
         o.user_mask_given = true;
         return "";
       }},
      {"--spin", nullptr, "US",
       "the timing thread spins the last US microseconds before a PWM, servo or trigger edge instead of "
       "sleeping (default 50, at most 2000)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         if (!all_digits(v, 4) || std::strtoul(v.c_str(), nullptr, 10) > OutputTiming::kMaxSpinUs)
           return "'" + v + "' is not a spin time (0-2000 microseconds)";
         o.timing.spin_us = unsigned(std::strtoul(v.c_str(), nullptr, 10));
         return "";
       }},
      {"--max-lag", nullptr, "MS",
       "a PWM or servo train more than MS milliseconds behind skips whole periods (default 100)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         if (!all_digits(v, 5) || std::strtoul(v.c_str(), nullptr, 10) < 1)
           return "'" + v + "' is not a lag (1-99999 milliseconds)";
         o.timing.max_lag_us = uint64_t(std::strtoul(v.c_str(), nullptr, 10)) * 1000;
         return "";
       }},
      {"--realtime", nullptr, nullptr,
       "run the timing thread at real-time priority with the memory locked, where the system allows",
       [](CdevOptions& o, const std::string&) -> std::string {
         o.timing.realtime = true;
         return "";
       }},
      {"--max-clients", nullptr, "N", "connections at once, beyond which more are refused (default 256)",
       [](CdevOptions& o, const std::string& v) -> std::string {
         if (!all_digits(v, 6) || std::strtoul(v.c_str(), nullptr, 10) < 1)
           return "'" + v + "' is not a number of connections (1 or more)";
         o.max_clients = int(std::strtoul(v.c_str(), nullptr, 10));
         return "";
       }},
      {"--version", nullptr, nullptr, "print the version and the daemon version it reports, and exit",
       [](CdevOptions& o, const std::string&) -> std::string {
         o.version = true;
         return "";
       }},
      {"--help", "-h", nullptr, "show this help and exit",
       [](CdevOptions& o, const std::string&) -> std::string {
         o.help = true;
         return "";
       }},
  };
  return table;
}

}  // namespace

bool parse_cdev_options(const std::vector<std::string>& args, CdevOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a long name takes its value after '='.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    if (!take_option(find_option(options(), arg.substr(0, equals)), args, i, equals, o, error)) return false;
  }
  return true;
}

std::string cdev_usage() {
  const std::string text =
      "usage: pigpiod-cdev [options]\n"
      "The GPIO daemon's socket protocol over the kernel's GPIO character device, I2C, SPI and serial devices.\n"
      "options:\n";
  return text + options_help(options(), 26) +
         "exit status:\n"
         "  0  stopped by SIGINT, SIGTERM or SIGHUP, or --help, --version\n"
         "  2  it could not start: bad options, a folder or permits file that is not one, no GPIO chip,\n"
         "     an address or port it cannot listen on\n";
}

}  // namespace pigd::cdev
