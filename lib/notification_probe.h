// Why the client library could not connect when the daemon is there: its
// connection needs a notification handle, and the daemon has 32. The probe
// asks the daemon the client library would reach (PIGPIO_ADDR, PIGPIO_PORT)
// for one itself, the same way, and lets it go at once. Internal to the
// library (hibDaemonWatch uses it); not installed.
#pragma once

#include <optional>

namespace hibrix {

// The daemon's negative answer to the request for a handle; nothing when no
// daemon answers within about a second, or when it gives a handle after all.
std::optional<int> notification_handle_refusal();

}  // namespace hibrix
