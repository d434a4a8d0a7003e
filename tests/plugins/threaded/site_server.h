// A local stand-in for the sites: a server on 127.0.0.1 that the *.example names are routed to,
// a session of the kind the agent gives initSide, and what the server saw.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/inet/inet.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/support/local_http_server.h"

namespace qv::plugin::testing {

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string host;
  std::string content_type;
  std::string cookie;
  std::string body;
};

class SiteServer {
 public:
  // Routes: GET /page ("page body"), GET /cookie (sets sid=42), POST /form (answers
  // "got:" + body), GET /logout.php (held while hold_logouts() is in force).
  SiteServer();
  ~SiteServer();

  int port() const { return server_.port(); }
  // "www.tarvik.example:80:127.0.0.1:PORT,..." for the given hosts.
  std::string connect_to(const std::vector<std::string>& hosts) const;

  std::vector<SeenRequest> seen() const;
  size_t count(const std::string& path) const;

  // Logout requests wait in the server until release_logouts().
  void hold_logouts();
  void release_logouts();
  // Waits until a logout request has arrived (false after 10 s).
  bool wait_for_logout();

 private:
  void note(const httplib::Request& request);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenRequest> seen_;
  bool holding_ = false;
  // Last, so that it stops before what its handlers use goes away.
  qv::test::LocalHttpServer server_;
};

// A direct session with short time-outs, as the agent hands plug-ins one.
inet::Handle test_session();

}  // namespace qv::plugin::testing
