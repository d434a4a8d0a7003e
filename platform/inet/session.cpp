/*
 * Creates sessions, sets up curl easy handles from them, and serializes curl's access to the
 * cookie store they share. create checks the access kind, runs curl's global set-up once, and
 * hands out a session only when its share handle was set up; apply must then run on each easy
 * handle of its requests. The share's lock callbacks find the session through the user data
 * pointer and lock one mutex per curl_lock_data kind.
 */
#include "platform/inet/session.h"

#include <cstdlib>

namespace qv::inet {
namespace {

// The variables curl takes a proxy from.
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  // Threads arriving while the first runs curl_global_init wait until it ends; its result is not
  // checked.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::shared_ptr<Session> Session::create(std::string agent, int access, std::string proxy) {
  if (access != static_cast<int>(Access::FromEnvironment) &&
      access != static_cast<int>(Access::Direct) &&
      access != static_cast<int>(Access::NamedProxy)) {
    // Access 2 and every other value is refused.
    return nullptr;
  }
  if (access == static_cast<int>(Access::NamedProxy) && proxy.empty()) return nullptr;
  init_curl_once();
  // new rather than make_shared, because the constructor is private.
  std::shared_ptr<Session> s(
      new Session(std::move(agent), static_cast<Access>(access), std::move(proxy)));
  // A session whose share could not be set up is dropped here, so every session returned has a
  // share.
  return s->share_ ? s : nullptr;
}

Session::Session(std::string agent, Access access, std::string proxy)
    : qinet(kKind), agent_(std::move(agent)), access_(access), proxy_(std::move(proxy)) {
  share_ = curl_share_init();
  if (!share_) return;
  // The && chain stops at the first failing call, and any failure frees the share so that create
  // returns null; only cookies are shared.
  bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Session::lock) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Session::unlock) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

Session::~Session() {
  // Every request holds its session, so no easy handle uses the share any more.
  if (share_) curl_share_cleanup(share_);
}

void Session::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // The array has CURL_LOCK_DATA_LAST mutexes, one for each data kind; shared and exclusive access
  // take the same exclusive lock.
  static_cast<Session*>(self)->locks_.at(data).lock();
}

void Session::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Session*>(self)->locks_.at(data).unlock();
}

void Session::set_timeouts(uint32_t connect_ms, uint32_t stall_ms) {
  // Relaxed order: the two values are independent, and requests only read them when they start.
  connect_ms_.store(connect_ms ? connect_ms : kDefaultConnectMs, std::memory_order_relaxed);
  stall_ms_.store(stall_ms ? stall_ms : kDefaultStallMs, std::memory_order_relaxed);
}

void Session::apply(CURL* easy) const {
  // With an empty agent no User-Agent option is set.
  if (!agent_.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent_.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing loaded
  switch (access_) {
    case Access::FromEnvironment:
      break;  // curl reads http_proxy, no_proxy and the like
    case Access::Direct:
      curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
      break;
    case Access::NamedProxy:
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");  // every host goes through it
      break;
  }
}

// For FromEnvironment it ignores no_proxy, so a host the environment exempts still counts as
// possibly proxied.
bool Session::may_use_proxy() const {
  if (access_ == Access::NamedProxy) return true;
  if (access_ == Access::Direct) return false;
  for (const char* name : kProxyVariables) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value && *value) return true;
  }
  return false;
}

}  // namespace qv::inet
