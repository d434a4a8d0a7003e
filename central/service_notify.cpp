/*
 * Sends systemd notify lines through sd_notify; the reload message carries the CLOCK_MONOTONIC
 * time that systemd's notify protocol pairs with RELOADING=1.
 */
#include "central/service_notify.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <string>

namespace qv::central {
namespace {

void notify(const std::string& state) {
  // A zero first argument leaves NOTIFY_SOCKET in the environment, so later notifications still
  // reach systemd.
  sd_notify(0, state.c_str());
}

}  // namespace

void notify_ready(std::string_view status) {
  notify("READY=1\nSTATUS=" + std::string(status));
}

void notify_reloading() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Microseconds are formed from seconds and nanoseconds: 12 s and 345678901 ns give 12345678.
  const long long microseconds =
      static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  notify("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(microseconds));
}

void notify_stopping() {
  notify("STOPPING=1");
}

void notify_status(std::string_view status) {
  notify("STATUS=" + std::string(status));
}

}  // namespace qv::central
