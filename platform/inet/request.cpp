#include "platform/inet/request.h"

#include <algorithm>
#include <cctype>

#include "platform/address/outside_address.h"
#include "platform/inet/url.h"
#include "platform/text/ascii.h"

namespace qv::inet {
namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool names_header(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return text::starts_with_ignoring_case(line, name);
}

// The headers for a hop that no longer carries the body.
std::vector<std::string> without_body_headers(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  for (const std::string& line : headers) {
    if (names_header(line, "Content-Length") || names_header(line, "Content-Type") ||
        names_header(line, "Transfer-Encoding")) {
      continue;
    }
    out.push_back(line);
  }
  return out;
}

// Whether the URL's host may be connected to: never a host that is local by its name or number;
// a host the map routes goes where the map says; any other, when a proxy stands between (so the
// address connected to is the proxy's), not when it resolves to a local address.
bool may_connect(const std::string& url, bool routed, const Session& session) {
  const auto web = address::parse_web_address(url);
  if (!web || address::is_local_host(web->host)) return false;
  return routed || !session.may_use_proxy() || !address::reaches_local(web->host);
}

}  // namespace

Request::Request(std::shared_ptr<Session> session, std::string url, std::string method)
    : qinet(kKind),
      session_(std::move(session)),
      url_(std::move(url)),
      method_(std::move(method)) {}

void Request::add_headers(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) headers_.emplace_back(line);
  }
}

bool Request::send(std::string body, bool follow) {
  body_ = std::move(body);
  Transfer::Setup setup;
  setup.url = url_;
  setup.method = method_;
  const bool bodiless = method_ == "GET" || method_ == "HEAD";
  setup.body = body_.empty() && bodiless ? nullptr : &body_;
  setup.headers = headers_;
  for (int redirects = 0;; ++redirects) {
    setup.connect_to = connect_to_entry(setup.url);
    const bool routed = !setup.connect_to.empty();
    if (!may_connect(setup.url, routed, *session_)) {
      transfer_.abandon();
      return false;
    }
    setup.outside_only = !routed && !session_->may_use_proxy();
    setup.connect_ms = session_->connect_ms();
    setup.stall_ms = session_->stall_ms();
    if (!transfer_.start(*session_, setup) || !transfer_.wait_headers()) {
      transfer_.abandon();
      return false;
    }
    const int status = transfer_.status();
    if (!follow || !is_redirect(status)) return true;
    const std::string location = transfer_.header("Location");
    if (location.empty()) return true;
    const auto next = resolve_location(setup.url, location);
    if (!next) return true;  // nowhere we can go: the redirect itself is the answer
    if (redirects == kMaxRedirects) {
      transfer_.abandon();
      return false;
    }
    if (status != 307 && status != 308 && setup.method != "HEAD") {
      setup.method = "GET";
      setup.body = nullptr;
      setup.headers = without_body_headers(setup.headers);
    }
    setup.url = *next;
  }
}

}  // namespace qv::inet
