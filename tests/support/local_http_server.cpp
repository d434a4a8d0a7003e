#include "tests/support/local_http_server.h"

#include <chrono>

namespace qv::test {

LocalHttpServer::~LocalHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

int LocalHttpServer::start() {
  route_loopback_name();
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

std::u16string LocalHttpServer::base_url16() const {
  const std::string url = base_url();
  return std::u16string(url.begin(), url.end());
}

}  // namespace qv::test
