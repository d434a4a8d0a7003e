/*
 * Serves every host a test names from one local HTTP server. The constructor registers a catch-all
 * GET and POST handler, starts the server and sets QUAVERLY_CONNECT_TO to its port. put stores a
 * handler under host and path. answer logs each request, then runs the stored handler or answers
 * 404. asked and count read that log. One mutex guards both the page map and the log, because
 * answer runs on behalf of the server while the test calls put, asked and count.
 */
#include "tests/plugins/resolution/support/page_site.h"

namespace qv::plugin::testing {
namespace {

std::string host_without_port(const std::string& host) {
  return host.substr(0, host.find(':'));
}

}  // namespace

PageSite::PageSite()
    : route("QUAVERLY_CONNECT_TO", [this] {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
          answer(request, response);
        };
        server_.routes().Get(".*", handler);
        server_.routes().Post(".*", handler);
        return "::127.0.0.1:" + std::to_string(server_.start());
      }().c_str()) {}

void PageSite::put(const std::string& host, const std::string& path, std::string body,
                   std::string content_type) {
  put(host, path,
      [body = std::move(body), content_type = std::move(content_type)](
          const httplib::Request&, httplib::Response& response) {
        response.set_content(body, content_type.c_str());
      });
}

void PageSite::put(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  pages_[{host, path}] = std::move(handler);
}

void PageSite::answer(const httplib::Request& request, httplib::Response& response) {
  const std::string host = host_without_port(request.get_header_value("Host"));
  // The handler is copied out under the lock and called after the lock is released, so a slow
  // handler (one that sleeps, say) does not hold up put, asked or other requests.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The log keeps the full target with its query, but the lookup uses only the path, so
    // "/watch/w3?x=1" finds the page put under "/watch/w3".
    asked_.push_back({request.method, host, request.target, request.body});
    const auto found = pages_.find({host, request.path});
    if (found != pages_.end()) handler = found->second;
  }
  if (handler) {
    handler(request, response);
  } else {
    response.status = 404;
    response.set_content("not here", "text/plain");
  }
}

std::vector<AskedPage> PageSite::asked() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can go through it while further requests are appended.
  return asked_;
}

int PageSite::count(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const AskedPage& page : asked_) {
    // The query is cut off before comparing, so "/watch/w3?x=1" counts toward "/watch/w3"; a
    // target without '?' is compared whole.
    if (page.host == host && page.target.substr(0, page.target.find('?')) == path) ++n;
  }
  return n;
}

}  // namespace qv::plugin::testing
