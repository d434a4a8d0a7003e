// A site plug-in for tests. It knows itself by the file name it was loaded from (its stem:
// "pelvar" for pelvar.so).
//
// initSide: appends "<file name> initSide <session>" to the file named by QV_FIXTURE_LOG.
// GetPageSearch: its search text says what to do, e.g. "records=5 delay=10" (defaults: one
//   record, no delay; the delay in ms comes before each record, watching the kill list) or
//   "endless" (records until killed). Record n reads
//   "1\nNeuer Film\nhttp://<stem>.example/watch/<n>\nthumb\nTitle <n>\n-1\n0\n3:30\n".
//   "titles=A|B|C", the rest of the search text, gives record n the n-th of those titles in place
//   of "Title <n>" (starting over after the last) and, without "records=" or "endless", makes the
//   search hand over one record per title.
// IsURLVideo: URLs containing "<stem>.example/watch/" or "shared.example/watch/".
// GetMovieFLV: "  http://media.example/<stem>.flv\nTitle[+extended]\n<page URL>\n<pass-through>
//   \n<known title>  ", "+extended" when the block held "extended" on entry.
// Built with QV_FIXTURE_BARE it exports initSide only.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugins/common/plugin_abi.h"

namespace {

using qv::plugin::SearchSlot;

std::u16string widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string_view block_view(const void* block, size_t bytes) {
  const auto* text = static_cast<const char16_t*>(block);
  return {text, static_cast<size_t>(std::find(text, text + bytes / 2, u'\0') - text)};
}

[[maybe_unused]] void put_text(void* block, size_t bytes, std::u16string_view text) {
  const size_t length = std::min(text.size(), bytes / 2 - 1);
  auto* out = static_cast<char16_t*>(block);
  std::copy_n(text.data(), length, out);
  out[length] = u'\0';
}

// The file name this library was loaded from.
std::string own_file_name() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&own_file_name), &info) || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

[[maybe_unused]] std::u16string own_stem() {
  const std::string name = own_file_name();
  return widen(name.substr(0, name.find('.')));
}

[[maybe_unused]] void pause_ms(long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A number after "key=" in the text, or the fallback.
[[maybe_unused]] long option(std::u16string_view text, std::u16string_view key, long fallback) {
  const size_t at = text.find(key);
  if (at == std::u16string_view::npos) return fallback;
  long value = 0;
  for (size_t i = at + key.size(); i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// Takes this search's entry off the kill list when it is there.
[[maybe_unused]] bool killed(SearchSlot* slot, intptr_t search_id) {
  if (qv::plugin::load_acquire(slot->pending_kill_count) < 1) return false;
  const std::u16string entry = u"\n" + widen(std::to_string(search_id)) + u"\n";
  auto* list = static_cast<char16_t*>(slot->kill_list);
  const std::u16string_view text = block_view(list, qv::plugin::kKillListBlockBytes);
  const size_t at = text.find(entry);
  if (at == std::u16string_view::npos) return false;
  const size_t length = text.size();
  std::memmove(list + at, list + at + entry.size(),
               (length - at - entry.size()) * sizeof(char16_t));
  list[length - entry.size()] = u'\0';
  qv::plugin::fetch_add(slot->pending_kill_count, -1);
  return true;
}

// The titles after "titles=" (to the end of the text), separated by "|"; none without the key.
[[maybe_unused]] std::vector<std::u16string> given_titles(std::u16string_view text) {
  std::vector<std::u16string> titles;
  constexpr std::u16string_view kKey = u"titles=";
  const size_t at = text.find(kKey);
  if (at == std::u16string_view::npos) return titles;
  std::u16string_view rest = text.substr(at + kKey.size());
  for (;;) {
    const size_t bar = rest.find(u'|');
    titles.emplace_back(rest.substr(0, bar));
    if (bar == std::u16string_view::npos) return titles;
    rest.remove_prefix(bar + 1);
  }
}

}  // namespace

QV_PLUGIN_EXPORT intptr_t initSide(intptr_t session) {
  if (const char* log = std::getenv("QV_FIXTURE_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s initSide %ld\n", own_file_name().c_str(), static_cast<long>(session));
      std::fclose(file);
    }
  }
  return 1;
}

#ifndef QV_FIXTURE_BARE

QV_PLUGIN_EXPORT intptr_t GetPageSearch(SearchSlot* slot, intptr_t search_id, intptr_t* done) {
  *done = 0;
  // Only the search the host allowed runs.
  if (qv::plugin::load_acquire(slot->current_search_id) != search_id) return 0;
  const std::u16string request(block_view(slot->search_text, qv::plugin::kSearchTextBlockBytes));
  const bool endless = request.find(u"endless") != std::u16string::npos;
  const std::vector<std::u16string> titles = given_titles(request);
  const long records =
      option(request, u"records=", titles.empty() ? 1 : static_cast<long>(titles.size()));
  const long delay = option(request, u"delay=", 0);
  const std::u16string stem = own_stem();

  for (long n = 1; endless || n <= records; ++n) {
    for (long waited = 0; waited < delay; ++waited) {
      if (killed(slot, search_id)) return 0;
      pause_ms(1);
    }
    while (qv::plugin::load_acquire(slot->result_slot_free) != 1) {
      if (killed(slot, search_id)) return 0;
      pause_ms(1);
    }
    if (killed(slot, search_id)) return 0;
    const std::u16string number = widen(std::to_string(n));
    const std::u16string title =
        titles.empty() ? u"Title " + number : titles[(n - 1) % titles.size()];
    put_text(slot->result_block, qv::plugin::kResultBlockBytes,
             u"1\nNeuer Film\nhttp://" + stem + u".example/watch/" + number + u"\nthumb\n" + title +
                 u"\n-1\n0\n3:30\n");
    qv::plugin::store_release(slot->result_slot_free, 0);
  }
  *done = 1;
  return 1;
}

QV_PLUGIN_EXPORT intptr_t IsURLVideo(const char16_t* url) {
  const std::u16string_view text(url);
  return text.find(own_stem() + u".example/watch/") != std::u16string_view::npos ||
         text.find(u"shared.example/watch/") != std::u16string_view::npos;
}

QV_PLUGIN_EXPORT intptr_t GetMovieFLV(const char16_t* page_url, const char16_t* pass_through,
                                      const char16_t* known_title, void* result_block) {
  const bool extended =
      block_view(result_block, qv::plugin::kExchangeBlockBytes) == std::u16string_view(u"extended");
  put_text(result_block, qv::plugin::kExchangeBlockBytes,
           u"  http://media.example/" + own_stem() + u".flv\nTitle" +
               (extended ? u"+extended" : u"") + u"\n" + page_url + u"\n" + pass_through +
               u"\n" + known_title + u"  ");
  return 1;
}

#endif
