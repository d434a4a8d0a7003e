/*
 * Runs the local site for the threaded plug-in tests. Each route handler records its request
 * through note(), which appends to seen_ under mutex_ and wakes changed_; seen(), count() and
 * wait_for_logout() read that list under the same mutex. The logout handler waits on changed_
 * while holding_ is set, so hold_logouts() must come before the request, and release_logouts()
 * lets it answer. connect_to() builds a host-to-port route list, and test_session() opens the
 * session the tests hand to plug-ins.
 */
#include "tests/plugins/threaded/site_server.h"

#include <chrono>

namespace qv::plugin::testing {

SiteServer::SiteServer() {
  httplib::Server& routes = server_.routes();
  routes.Get("/page", [this](const httplib::Request& request, httplib::Response& response) {
    note(request);
    response.set_content("page body", "text/html");
  });
  routes.Get("/cookie", [this](const httplib::Request& request, httplib::Response& response) {
    note(request);
    response.set_header("Set-Cookie", "sid=42; Path=/");
    response.set_content("ok", "text/plain");
  });
  routes.Post("/form", [this](const httplib::Request& request, httplib::Response& response) {
    note(request);
    response.set_content("got:" + request.body, "text/plain");
  });
  routes.Get("/logout.php", [this](const httplib::Request& request, httplib::Response& response) {
    // The request is noted before the handler waits, so wait_for_logout() sees it while it is
    // still held.
    note(request);
    std::unique_lock lock(mutex_);
    // Waits at most 10 s, so a held request that is never released still answers.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !holding_; });
    response.set_content("bye", "text/plain");
  });
  // Started only once every route is in place.
  server_.start();
}

SiteServer::~SiteServer() {
  // Lets held logout handlers finish before server_, the last member and so the first destroyed,
  // is stopped.
  release_logouts();
}

std::string SiteServer::connect_to(const std::vector<std::string>& hosts) const {
  std::string map;
  for (const std::string& host : hosts) {
    if (!map.empty()) map += ",";
    map += host + ":80:127.0.0.1:" + std::to_string(port());
  }
  return map;
}

void SiteServer::note(const httplib::Request& request) {
  SeenRequest seen{request.method,
                   request.path,
                   request.get_header_value("Host"),
                   request.get_header_value("Content-Type"),
                   request.get_header_value("Cookie"),
                   request.body};
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  // Notified after the lock is released; wakes both held logout handlers and wait_for_logout().
  changed_.notify_all();
}

std::vector<SeenRequest> SiteServer::seen() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without the lock.
  return seen_;
}

size_t SiteServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  // The comparison adds 1 for each request with this exact path.
  for (const SeenRequest& request : seen_) n += request.path == path;
  return n;
}

void SiteServer::hold_logouts() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void SiteServer::release_logouts() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

bool SiteServer::wait_for_logout() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] {
    for (const SeenRequest& request : seen_) {
      if (request.path == "/logout.php") return true;
    }
    return false;
  });
}

inet::Handle test_session() {
  inet::Handle session = inet::open(u"QuaverlyTest/1.0", inet::kDirect);
  EXPECT_TRUE(session);
  if (session) qinet_set_timeouts(session.get(), 5000, 10000);
  return session;
}

}  // namespace qv::plugin::testing
