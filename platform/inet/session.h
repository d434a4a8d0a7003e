// A session: user agent, proxy choice, time-outs and the cookie store its requests share.
#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/inet/handles.h"

namespace qv::inet {

enum class Access { FromEnvironment = 0, Direct = 1, NamedProxy = 3 };

inline constexpr uint32_t kDefaultConnectMs = 30000;
inline constexpr uint32_t kDefaultStallMs = 60000;

// libcurl's process-wide set-up, done once whichever thread comes first.
void init_curl_once();

class Session : public qinet {
 public:
  static constexpr Kind kKind = Kind::Session;

  // Null when the access kind is unknown, a named proxy is missing, or curl refuses.
  static std::shared_ptr<Session> create(std::string agent, int access, std::string proxy);
  ~Session() override;

  void set_timeouts(uint32_t connect_ms, uint32_t stall_ms);
  uint32_t connect_ms() const { return connect_ms_.load(std::memory_order_relaxed); }
  uint32_t stall_ms() const { return stall_ms_.load(std::memory_order_relaxed); }

  // Puts the session's user agent, proxy choice and cookie store on an easy handle.
  void apply(CURL* easy) const;

  // Whether its requests may go through a proxy (a named one, or one the environment names):
  // the address a connection is made to may then be the proxy's, not the host's.
  bool may_use_proxy() const;

 private:
  Session(std::string agent, Access access, std::string proxy);
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  const std::string agent_;
  const Access access_;
  const std::string proxy_;
  std::atomic<uint32_t> connect_ms_{kDefaultConnectMs};
  std::atomic<uint32_t> stall_ms_{kDefaultStallMs};
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace qv::inet
