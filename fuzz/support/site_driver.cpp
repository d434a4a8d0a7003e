/*
 * Feeds one fuzz input to a site plug-in. The first input part gives the mode, the address and the
 * known title. The later parts are either read as a search result page or queued as web answers
 * for a resolution call. The text that call writes is then checked and parsed the way the agent
 * would. Plug-in setup runs only on the first call in a process.
 */
#include "fuzz/support/site_driver.h"

#include <cstdlib>
#include <memory>

#include "agent/media/media_probe.h"
#include "agent/scoring.h"
#include "common/html_decode.h"
#include "common/markers.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/stand_in_web.h"
#include "platform/text/lowercase.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/text_services.h"

namespace qv::fuzz {
namespace {

// Deleter that releases the calloc'd exchange block with free.
struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

void read_search_page(const SiteUnderTest& site, std::u16string_view page) {
  for (const plugin::SearchHit& hit : site.site_search().read_page(page)) {
    const std::u16string record = plugin::search_record(7, hit);
    QV_FUZZ_CHECK(record.size() < 10000);
    // The agent's reading of the record.
    const std::u16string title = agent::record_title(record);
    agent::similarity(title, u"the lanterns paper moon parade");
    agent::keyword_filter(title, u"the lanterns paper moon parade");
  }
}

void resolve(const SiteUnderTest& site, char mode, std::u16string_view url,
             std::u16string_view known_title) {
  // The block is zeroed, so in modes 'm' and 'i' the resolution field starts as an empty string.
  std::unique_ptr<void, FreeBlock> block(std::calloc(plugin::kExchangeBlockBytes, 1));
  if (mode == 'e') {
    plugin::poke_string(block.get(), u"extended", plugin::kResolutionBytes, plugin::kFormatUtf16);
  } else if (mode == 'd') {
    plugin::poke_string(block.get(), u"extended:download", plugin::kResolutionBytes,
                        plugin::kFormatUtf16);
  }
  const plugin::ResolutionCall call{std::u16string(url), u"", std::u16string(known_title),
                                    block.get()};
  if (mode == 'i') {
    if (!site.get_video_infos) return;
    site.get_video_infos(call);
  } else {
    site.get_movie_flv(call);
  }
  const std::u16string written = plugin::block_text(block.get(), plugin::kExchangeBlockBytes);
  // The plug-in must keep its text inside the resolution field. UTF-16 units take two bytes each,
  // so 100 units need 200 bytes.
  QV_FUZZ_CHECK(written.size() * 2 <= plugin::kResolutionBytes);
  // What the agent makes of it.
  agent::parse_media_description(written);
}

}  // namespace

int drive_site(const SiteUnderTest& site, const uint8_t* data, size_t size) {
  // Static, so the config of the first site seen here is used for every later input in this
  // process.
  static const bool initialised = [&site] {
    plugin::init_side(site.config, session());
    return true;
  }();
  (void)initialised;
  const std::vector<std::string_view> parts = input_parts(bytes_of(data, size));
  std::string_view call = parts[0];
  // An input that is empty, or that starts with 0x1E, has no mode letter.
  if (call.empty()) return 0;
  const char mode = call[0];
  call.remove_prefix(1);
  const auto [url_bytes, title_bytes] = split_once(call, '\t');
  const std::u16string url = page_text(url_bytes);
  const std::u16string known_title = page_text(title_bytes);
  site.is_url_video(text::to_lower(url));

  const std::vector<std::string_view> answers(parts.begin() + 1, parts.end());
  if (mode == 's') {
    if (!answers.empty()) read_search_page(site, page_text(answers[0]));
    return 0;
  }
  serve(answers);
  resolve(site, mode, url, known_title);
  // Leaves no answers queued once the call is done.
  serve({});
  return 0;
}

}  // namespace qv::fuzz
