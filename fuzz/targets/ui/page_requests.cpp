// The desktop program's page server side of a song page: the page an HTTP request asks for and
// whether it comes from the program's own browser, the song pages built from versions an agent
// sent (titles, addresses and lengths as they came) with their reply, and what an address the
// browser is about to load means and whether it may fetch it at all.
//
// Input: the request, the "SONG 1.0" payload the versions come from, and the browser address,
// parted by 0x1E.
#include "fuzz/support/fuzz_input.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/songs/local_addresses.h"
#include "ui/core/songs/song_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::ui;
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  const std::u16string request = qv::fuzz::page_text(parts[0]);
  if (const std::optional<PageRequest> asked = read_page_request(request)) {
    QV_FUZZ_CHECK(asked->entry_id >= 0);
  }
  // Whose request it is: a request that says nothing of a Host is nobody's.
  if (from_own_pages(request, kPageServerPort)) {
    QV_FUZZ_CHECK(request.find(u":3050") != std::u16string::npos);
  }
  if (parts.size() > 1) {
    PageInput input{u"The <Lanterns>", u"Paper \"Moon\" Parade", 1, u"", u"", {}};
    if (const auto versions = song_versions(qv::fuzz::page_text(parts[1]))) {
      store_versions(input.versions, *versions);
      if (!versions->empty()) input.versions.slot[0] = versions->front();
    }
    for (PageKind kind : {PageKind::loading, PageKind::top_result, PageKind::version_list}) {
      const std::u16string page = build_page(template_for(kind, kind == PageKind::version_list),
                                             input);
      // Names and titles are written escaped: the page's own markup is all there is.
      QV_FUZZ_CHECK(page.find(u"<Lanterns>") == std::u16string::npos);
      const std::string reply = page_reply(page);
      QV_FUZZ_CHECK(reply.size() > page.size() * 2);
    }
  }
  if (parts.size() > 2) {
    const std::u16string url = qv::fuzz::page_text(parts[2]);
    browser_address(url, kPageServerPort);
    // The browser fetches from its own page server and data: addresses alone.
    if (browser_may_fetch(url, kPageServerPort)) {
      QV_FUZZ_CHECK(url.starts_with(u"http://127.0.0.1:3050/") || url == u"http://127.0.0.1:3050" ||
                    (url.size() >= 5 && (url[0] | 0x20) == u'd' && (url[1] | 0x20) == u'a' &&
                     (url[2] | 0x20) == u't' && (url[3] | 0x20) == u'a' && url[4] == u':'));
    }
  }
  return 0;
}
