#include "plugins/common/search/site_search.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/text/encoding.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/search/search_gate.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"

namespace qv::plugin {
namespace {

using std::chrono::milliseconds;

// The download record's first block: capacity 10000, two bytes more.
constexpr intptr_t kRecordCapacity = 10000;
// A record text is written with at most this many bytes; one of this many characters or more
// goes as the error record.
constexpr intptr_t kRecordBytes = 10000;
constexpr size_t kRecordCharacters = 10000;

void pause(int ms) {
  std::this_thread::sleep_for(milliseconds(ms));
}

int start_delay_ms() {
  thread_local std::minstd_rand random(std::random_device{}());
  return 100 + static_cast<int>(random() % 51);
}

std::u16string decimal(intptr_t value) {
  return text::from_ansi(std::to_string(value));
}

class Search {
 public:
  Search(const SiteSearch& site, SearchSlot* slot, intptr_t id)
      : site_(site), slot_(slot), id_(id) {}

  // True when the search has to stop now.
  bool killed() { return test_kill(slot_, slot_->kill_list, &slot_->current_search_id, id_) == 1; }

  // Waits for a free result slot, then writes the record and marks it waiting. False when the
  // search was killed while waiting.
  bool hand_over(const std::u16string& record) {
    while (load_acquire(slot_->result_slot_free) == 0) {
      pause(10);
      if (killed()) return false;
    }
    poke_string(slot_->result_block, record, kRecordBytes, kFormatUtf16);
    store_release(slot_->result_slot_free, 0);
    pause(50);
    return true;
  }

  // The page loop; true when it ended normally, false when killed.
  bool run(const SearchInput& input, DownloadRecord& record) {
    if (site_.prepare) {
      record.length = -1;
      site_.prepare(input, record);
    }
    int failures = 0;
    size_t hits_in_total = 0;
    for (intptr_t page = 0;;) {
      if (killed()) return false;
      record.length = -1;
      site_.fetch_page(input, page, record);
      if (killed()) return false;
      pause(1);
      if (record.length <= 0) {
        if (++failures > site_.download_retries) return true;
        // The same page again after the pause between pages.
        pause(400);
        continue;
      }
      size_t hits_on_page = 0;
      for (const SearchHit& hit : site_.read_page(page_text(record))) {
        if (killed()) return false;
        if (!hit.page_url.empty()) {
          ++hits_on_page;
          pause(1);
        }
        if (!hand_over(search_record(id_, hit))) return false;
        if (!hit.page_url.empty() && site_.hit_limit > 0 && ++hits_in_total >= site_.hit_limit) {
          return true;
        }
      }
      ++page;
      pause(400);
      if (hits_on_page == 0) return true;
    }
  }

 private:
  const SiteSearch& site_;
  SearchSlot* slot_;
  intptr_t id_;
};

}  // namespace

std::u16string search_record(intptr_t search_id, const SearchHit& hit) {
  const std::u16string id = decimal(search_id);
  const std::u16string error = id + u"\nFehler\n";
  if (hit.page_url.empty()) return error;
  std::u16string record = id + u"\nNeuer Film\n";
  for (const std::u16string* field :
       {&hit.page_url, &hit.thumbnail, &hit.title, &hit.views, &hit.rating, &hit.length}) {
    record += *field;
    record += u'\n';
  }
  return record.size() >= kRecordCharacters ? error : record;
}

intptr_t run_site_search(const SiteSearch& site, SearchSlot* slot, intptr_t search_id,
                         intptr_t* done) {
  if (!slot || !done) return 0;
  if (site.clear_done_first) store_release(*done, 0);
  SearchInput input{block_text(slot->search_text, kSearchTextBlockBytes),
                    block_text(slot->extra_parameters, kExtraParametersBlockBytes)};
  take_search_gate();
  DownloadRecord record{std::calloc(kRecordCapacity + 2, 1), -1, kRecordCapacity};
  while (!record.block) {
    pause(1);
    record.block = std::calloc(kRecordCapacity + 2, 1);
  }
  pause(start_delay_ms());
  const bool normal_end = Search(site, slot, search_id).run(input, record);
  std::free(record.block);
  store_release(*done, normal_end ? 1 : 0);
  release_search_gate();
  return 0;
}

}  // namespace qv::plugin
