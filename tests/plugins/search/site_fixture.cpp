/*
 * Serves the search tests from a local HTTP server. SearchSite starts it, answers every GET and
 * POST with the next page in order and logs each request under a mutex. route points
 * QUAVERLY_CONNECT_TO at the server's port.
 */
#include "tests/plugins/search/site_fixture.h"

namespace qv::plugin::testing {
namespace {

std::string start_and_route(qv::test::LocalHttpServer& server) {
  return "::127.0.0.1:" + std::to_string(server.start());
}

}  // namespace

SearchSite::SearchSite(std::vector<std::string> pages)
    : pages_(std::move(pages)),
      route("QUAVERLY_CONNECT_TO",
            [this] {
              const auto answer = [this](const httplib::Request& request,
                                         httplib::Response& response) {
                // The handler runs on the server's threads while asked() reads from the test
                // thread, so both take the mutex.
                std::lock_guard lock(mutex_);
                // The count before this push is the page index: the first request gets pages_[0],
                // and any request past the list gets an empty body.
                const size_t index = asked_.size();
                asked_.push_back({request.method, request.get_header_value("Host"), request.target,
                                  request.get_header_value("Content-Type"), request.body});
                response.set_content(index < pages_.size() ? pages_[index] : std::string(),
                                     "text/html; charset=utf-8");
              };
              server_.routes().Get(".*", answer);
              server_.routes().Post(".*", answer);
              // The temporary string returned here lives until route's constructor returns, so its
              // c_str stays valid for that call.
              return start_and_route(server_);
            }()
                .c_str()) {}

std::vector<AskedRequest> SearchSite::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace qv::plugin::testing
