// The embedded browser stays inside the program: every request its engine makes (pages,
// pictures, style sheets, frames, whatever a page names) is let through only to the page
// server's own address and for data: addresses (browser_may_fetch); anything else is blocked
// before a connection is made.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <cstdint>
#include <functional>

namespace qv::ui {

class BrowserFence : public QWebEngineUrlRequestInterceptor {
 public:
  BrowserFence(uint16_t page_server_port, QObject* parent);

  // Puts a page behind a fence of its own (owned by the page) and sets it up as the song pages
  // need it: no scripts, no icons fetched. The fence, to hear of what it blocks.
  static BrowserFence* install(QWebEnginePage* page, uint16_t page_server_port);

  // Hears of every blocked request (on the engine's thread for requests: keep it short).
  std::function<void(const QUrl& url)> on_blocked;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  const uint16_t port_;
};

}  // namespace qv::ui
