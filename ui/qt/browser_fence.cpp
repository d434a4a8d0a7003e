/*
 * Puts each web page behind a request interceptor and turns off its scripts and icon loading.
 * Every request the engine then makes is checked by browser_may_fetch against the page server's
 * port, and is either let through or blocked and reported to on_blocked.
 */
#include "ui/qt/browser_fence.h"

#include <QWebEngineSettings>

#include "ui/core/songs/local_addresses.h"

namespace qv::ui {

BrowserFence::BrowserFence(uint16_t page_server_port, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), port_(page_server_port) {}

BrowserFence* BrowserFence::install(QWebEnginePage* page, uint16_t page_server_port) {
  // The song pages need no script, and carry no icon to fetch.
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  // Parented to the page, the fence is deleted with it, so the returned pointer is only borrowed.
  auto* fence = new BrowserFence(page_server_port, page);
  page->setUrlRequestInterceptor(fence);
  return fence;
}

void BrowserFence::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  // The address is passed in its fully encoded form, so percent escapes reach the check undecoded.
  if (browser_may_fetch(url.toString(QUrl::FullyEncoded).toStdU16String(), port_)) return;
  info.block(true);
  if (on_blocked) on_blocked(url);
}

}  // namespace qv::ui
