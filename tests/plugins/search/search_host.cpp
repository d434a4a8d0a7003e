/*
 * Runs one plug-in search the way the agent does. SearchHost owns zero-filled blocks for the
 * result, kill list, search text and extra parameters, points a SearchSlot at them and calls
 * GetPageSearch on its own thread. Records pass one at a time through result_slot_free: 0 means a
 * record waits, and the host copies it out, clears the block and sets the flag back to 1. Kills
 * flow the other way through the kill list and pending_kill_count. hit_record and error_record
 * build expected records, and search_session opens the session handed to initSide.
 */
#include "tests/plugins/search/search_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The text goes to the start of the block; the zeros already after it end the string for text_of.
void copy_text(std::vector<char16_t>& block, std::u16string_view text) {
  std::copy(text.begin(), text.end(), block.begin());
}

// Reads up to the first NUL, so an untouched block reads as an empty string.
std::u16string text_of(const std::vector<char16_t>& block) {
  return std::u16string(block.data());
}

}  // namespace

// If the plug-in does not load, get_page_search stays null and start's assertion fails. initSide
// receives the session pointer as an integer and must answer 0.
SearchPlugin::SearchPlugin(const std::string& name, qinet* session) {
  library = load_fresh_plugin(name);
  if (!library) return;
  auto init = export_of<InitSideFn>(library, "initSide");
  if (init) {
    EXPECT_EQ(init(reinterpret_cast<intptr_t>(session)), 0);
  }
  get_page_search = export_of<GetPageSearchFn>(library, "GetPageSearch");
}

// Block sizes are byte constants, halved because each element is a two-byte char16_t.
SearchHost::SearchHost(const std::u16string& text, const std::u16string& extra_parameters,
                       intptr_t search_id)
    : result_(kResultBlockBytes / 2, 0),
      kill_list_(kKillListBlockBytes / 2, 0),
      text_(kSearchTextBlockBytes / 2, 0),
      extra_(kExtraParametersBlockBytes / 2, 0),
      search_id_(search_id) {
  copy_text(text_, text);
  copy_text(extra_, extra_parameters);
  slot_.result_block = result_.data();
  // The slot starts free, so the search can hand over its first record without waiting.
  slot_.result_slot_free = 1;
  slot_.kill_list = kill_list_.data();
  slot_.search_text = text_.data();
  slot_.extra_parameters = extra_.data();
  slot_.current_search_id = search_id;
}

SearchHost::~SearchHost() {
  if (thread_.joinable()) thread_.join();
}

void SearchHost::start(GetPageSearchFn get_page_search) {
  ASSERT_NE(get_page_search, nullptr);
  // The thread captures this; the destructor joins it, so the search never outlives the blocks the
  // slot points into.
  thread_ = std::thread([this, get_page_search] {
    get_page_search(&slot_, search_id_, &done);
    // Set only after GetPageSearch returns, so once run_to_end sees it, done holds its final
    // value.
    finished_.store(true);
  });
}

bool SearchHost::run_to_end(int timeout_ms, bool take_records) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    // A waiting record is copied, the block is zeroed again, and only then is the slot released,
    // so the search never writes into a block still being read.
    if (take_records && load_acquire(slot_.result_slot_free) == 0) {
      records.push_back(text_of(result_));
      std::fill(result_.begin(), result_.end(), u'\0');
      store_release(slot_.result_slot_free, 1);
    }
    if (finished_.load()) {
      thread_.join();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the thread keeps running; the destructor will still join it.
  return false;
}

bool SearchHost::wait_for_record(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (load_acquire(slot_.result_slot_free) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void SearchHost::request_kill(intptr_t search_id) {
  // The kill list is the host's to write while it raises the count; the search only reads it
  // once the count says so.
  const std::u16string list =
      text_of(kill_list_) + u"\n" + text::from_ansi(std::to_string(search_id)) + u"\n";
  copy_text(kill_list_, list);
  fetch_add(slot_.pending_kill_count, 1);
}

std::u16string SearchHost::waiting_record() const {
  return text_of(result_);
}

std::u16string SearchHost::kill_list() const {
  return text_of(kill_list_);
}

// For example, search_id 7 with six fields gives "7\nNeuer Film\n" followed by each field and
// "\n".
std::u16string hit_record(const std::vector<std::u16string>& fields, intptr_t search_id) {
  std::u16string record = text::from_ansi(std::to_string(search_id)) + u"\nNeuer Film\n";
  for (const std::u16string& field : fields) record += field + u"\n";
  return record;
}

std::u16string error_record(intptr_t search_id) {
  return text::from_ansi(std::to_string(search_id)) + u"\nFehler\n";
}

// A failed open fails the test but still returns the empty handle; the time-outs are 5000 and
// 10000 ms.
inet::Handle search_session() {
  inet::Handle session = inet::open(u"QuaverlyTest/1.0", inet::kDirect);
  EXPECT_TRUE(session);
  if (session) qinet_set_timeouts(session.get(), 5000, 10000);
  return session;
}

}  // namespace qv::plugin::testing
