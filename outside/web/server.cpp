/*
 * Sends every GET, POST and OPTIONS request, whatever its path, to handle(), which matches the
 * lower-cased Host name against kHosts and answers 404 when no site serves it. A non-empty log
 * callback gets one line per request. bind() must come before run(), and connect_to() reports the
 * port bind() stored.
 */
#include "outside/web/server.h"

#include <algorithm>

#include "outside/web/hosts.h"

namespace qv::web {

std::string host_name(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host[0] == '[') host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

Server::Server(Catalog catalog, std::function<void(const std::string&)> log)
    : catalog_(std::move(catalog)), log_(std::move(log)) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  http_.Get(".*", handler);
  http_.Post(".*", handler);
  http_.Options(".*", handler);
  if (log_) {
    http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      log_(req.method + " " + host_name(req) + " " + req.path + " " + std::to_string(res.status));
    });
  }
}

void Server::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string host = host_name(req);
  for (const Host& h : kHosts) {
    if (h.name == host && h.serve(catalog_, req, res)) return;
  }
  res.status = 404;
  res.set_content("<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n",
                  "text/html; charset=utf-8");
}

int Server::bind(int port) {
  // Port 0 lets the library pick a free port and returns it; a failed bind stores -1.
  port_ = port > 0 ? (http_.bind_to_port("127.0.0.1", port) ? port : -1)
                   : http_.bind_to_any_port("127.0.0.1");
  return port_;
}

void Server::run() { http_.listen_after_bind(); }

void Server::stop() { http_.stop(); }

std::string Server::connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }

}  // namespace qv::web
