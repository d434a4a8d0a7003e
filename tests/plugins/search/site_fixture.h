// A local site for the searches: every *.example name routed to one server on 127.0.0.1 that
// answers the n-th request with the n-th of its pages (an empty body once they run out) and
// keeps what it was asked.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/plugins/plugin_test_support.h"
#include "tests/support/local_http_server.h"

namespace qv::plugin::testing {

struct AskedRequest {
  std::string method;
  std::string host;
  std::string target;  // path and query as sent
  std::string content_type;
  std::string body;
};

class SearchSite {
 public:
  explicit SearchSite(std::vector<std::string> pages);

  std::vector<AskedRequest> asked() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pages_;
  std::vector<AskedRequest> asked_;
  qv::test::LocalHttpServer server_;

 public:
  // Declared after the server: it needs the port.
  ScopedEnv route;
};

}  // namespace qv::plugin::testing
