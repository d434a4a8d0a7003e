// The embedded browser stays inside the program: a page on the page server whose markup points
// at a local address (pictures, a style sheet, a frame, a background, media, an object, prefetch
// and preconnect hints, a refresh) makes the browser engine, set up as the program sets it up,
// connect to none of them (a listener of the test sees nothing); the page server's own address
// is served, the page's cover among it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/counting_listener.h"
#include "tests/support/local_http_server.h"
#include "tests/ui/desktop/session/x_display.h"
#include "tests/ui/temp_folder.h"

namespace qv::ui::test {
namespace {

TEST(BrowserFenceTest, APagesMarkupMakesTheBrowserConnectNowhereButThePageServer) {
  XDisplay display;
  ASSERT_TRUE(display.start());
  qv::test::CountingListener local({"127.0.0.1", "::1"});
  ASSERT_TRUE(local.ok());
  const std::string at = "http://127.0.0.1:" + local.port_text();
  const std::string page =
      "<!DOCTYPE html><html><head><title>fenced</title>"
      "<meta http-equiv=\"refresh\" content=\"1;url=" +
      at +
      "/refresh\">"
      "<link rel=\"stylesheet\" href=\"" +
      at +
      "/style.css\">"
      "<link rel=\"preconnect\" href=\"" +
      at +
      "\">"
      "<link rel=\"dns-prefetch\" href=\"http://prefetch.localhost:" +
      local.port_text() +
      "\">"
      "<link rel=\"prefetch\" href=\"" +
      at +
      "/prefetch\">"
      "<link rel=\"preload\" as=\"image\" href=\"" +
      at +
      "/preload.png\">"
      "<link rel=\"icon\" href=\"" +
      at +
      "/favicon.ico\">"
      "</head><body>"
      "<div id=\"cover\" style=\"width:34px;height:34px;background-image:url('/cover.png'), "
      "url('" +
      at +
      "/behind.png')\"></div>"
      "<img src=\"" +
      at + "/img.png\"><img src=\"http://[::1]:" + local.port_text() +
      "/v6.png\">"
      "<img src=\"http://localhost:" +
      local.port_text() +
      "/name.png\">"
      "<img srcset=\"" +
      at +
      "/srcset.png 2x\">"
      "<iframe src=\"" +
      at +
      "/frame\"></iframe>"
      "<video src=\"" +
      at +
      "/video.mp4\" autoplay muted></video>"
      "<audio src=\"" +
      at +
      "/audio.mp3\" autoplay></audio>"
      "<object data=\"" +
      at + "/object\"></object><embed src=\"" + at +
      "/embed\">"
      "<script src=\"" +
      at +
      "/script.js\"></script>"
      "<a href=\"" +
      at + "/link\" ping=\"" + at +
      "/ping\">a link</a>"
      "</body></html>";
  qv::test::LocalHttpServer server;
  std::atomic<int> pages{0};
  std::atomic<int> covers{0};
  server.routes().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    ++pages;
    res.set_content(page, "text/html");
  });
  server.routes().Get("/cover.png", [&](const httplib::Request&, httplib::Response& res) {
    ++covers;
    res.status = 404;
  });
  ASSERT_GT(server.start(), 0);

  TempFolder home;
  process::PipedProcess view;
  ASSERT_TRUE(
      view.start(QUAVERLY_FENCE_VIEW,
                 {std::to_string(server.port()),
                  "http://127.0.0.1:" + std::to_string(server.port()) + "/page"},
                 {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                  "QTWEBENGINE_DISABLE_SANDBOX=1", "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu",
                  "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + home.path(), "HOME=" + home.path()},
                 {.merge_stderr = false, .own_group = true}));
  std::vector<std::string> loaded;
  std::vector<std::string> blocked;
  for (std::string line; view.read_line(line);) {
    if (line.starts_with("loaded ")) loaded.push_back(line);
    if (line.starts_with("blocked ")) blocked.push_back(line.substr(8));
  }
  EXPECT_EQ(view.wait(), 0);
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded.front(), "loaded 1");
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(covers, 1);
  EXPECT_EQ(local.count(), 0) << "the browser connected to a local address";
  for (const char* path : {"/style.css", "/img.png", "/frame", "/behind.png"}) {
    EXPECT_NE(std::find(blocked.begin(), blocked.end(), at + path), blocked.end()) << path;
  }
}

}  // namespace
}  // namespace qv::ui::test
