// A local web for page resolutions: every host name routed to one server on 127.0.0.1 that
// answers each request with whatever the test put up for its host and path (404 otherwise),
// and keeps what it was asked.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/plugin_test_support.h"
#include "tests/support/local_http_server.h"

namespace qv::plugin::testing {

struct AskedPage {
  std::string method;
  std::string host;    // without a port
  std::string target;  // path and query as sent
  std::string body;    // of a POST
};

class PageSite {
 public:
  PageSite();

  // The answer for GET or POST of host + path (the query is not part of the key): a body, or a
  // handler that fills the whole response. Later puts replace earlier ones.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void put(const std::string& host, const std::string& path, std::string body,
           std::string content_type = "text/html; charset=utf-8");
  void put(const std::string& host, const std::string& path, Handler handler);

  std::vector<AskedPage> asked() const;
  // How often host + path was asked for.
  int count(const std::string& host, const std::string& path) const;

 private:
  void answer(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> pages_;
  std::vector<AskedPage> asked_;
  qv::test::LocalHttpServer server_;

 public:
  // Declared after the server: it needs the port.
  ScopedEnv route;
};

}  // namespace qv::plugin::testing
