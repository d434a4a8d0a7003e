/*
 * Hosts one plug-in's search for site-search. The constructor points the slot record at four
 * zero-filled UTF-16 blocks owned through blocks_ and marks the result slot free, and load then
 * adds the plug-in's entry points. start_search stores the search id and runs GetPageSearch on its
 * own thread. take_record reads the result block only when the slot is marked not free, then
 * clears the block and marks the slot free again. stop_search reaches the running search through
 * the same slot, by appending to its kill list and raising the pending count.
 */
#include "testworld/site_search/search_host.h"

#include <algorithm>
#include <vector>

#include "platform/text/encoding.h"

namespace qv::site_search {
namespace {

// The id of site-search's one search.
constexpr intptr_t kSearchId = 1;

std::u16string block_text(const std::vector<char16_t>& block) {
  // Takes the text up to the first NUL; a block with no NUL is taken whole.
  return std::u16string(block.begin(), std::find(block.begin(), block.end(), u'\0'));
}

void put_text(std::vector<char16_t>& block, std::u16string_view text) {
  // At most size - 1 units are copied so that the terminator always fits, and longer text is cut.
  const size_t length = std::min(text.size(), block.size() - 1);
  std::copy_n(text.begin(), length, block.begin());
  block[length] = u'\0';
}

}  // namespace

// The slot's blocks, zero-filled, of the sizes the plug-ins expect.
struct SearchHost::Blocks {
  // The block sizes are given in bytes and halved because each char16_t takes two bytes.
  std::vector<char16_t> result = std::vector<char16_t>(plugin::kResultBlockBytes / 2, 0);
  std::vector<char16_t> kill_list = std::vector<char16_t>(plugin::kKillListBlockBytes / 2, 0);
  std::vector<char16_t> search_text = std::vector<char16_t>(plugin::kSearchTextBlockBytes / 2, 0);
  std::vector<char16_t> extra = std::vector<char16_t>(plugin::kExtraParametersBlockBytes / 2, 0);
};

// The slot holds raw pointers into the vectors in blocks_, which are never resized, so those
// pointers stay valid for the host's whole life.
SearchHost::SearchHost() : blocks_(std::make_unique<Blocks>()) {
  slot_.result_block = blocks_->result.data();
  slot_.result_slot_free = 1;
  slot_.kill_list = blocks_->kill_list.data();
  slot_.search_text = blocks_->search_text.data();
  slot_.extra_parameters = blocks_->extra.data();
}

SearchHost::~SearchHost() {
  // Joining here keeps the search thread from outliving the slot and the blocks it uses.
  if (thread_.joinable()) thread_.join();
}

bool SearchHost::load(const std::string& path, qinet* session) {
  library_ = dylib::open(path);
  if (!library_) {
    error_ = "cannot load " + path + ": " + dylib::last_error();
    return false;
  }
  search_ = reinterpret_cast<plugin::GetPageSearchFn>(dylib::symbol(library_, "GetPageSearch"));
  if (!search_) {
    error_ = path + " has no GetPageSearch";
    return false;
  }
  // Both window entry points are optional and stay null when missing; has_search_window and
  // close_search_window check them before use.
  search_window_ =
      reinterpret_cast<plugin::GetPageSearchExFn>(dylib::symbol(library_, "GetPageSearchEx"));
  close_window_ = reinterpret_cast<intptr_t (*)()>(dylib::symbol(library_, "ClosePageSearchEx"));
  slot_.library = library_;
  slot_.get_page_search = search_;
  slot_.get_page_search_ex = search_window_;
  // initSide is optional, and the session pointer is handed over as an integer.
  if (auto init = reinterpret_cast<plugin::InitSideFn>(dylib::symbol(library_, "initSide"))) {
    init(reinterpret_cast<intptr_t>(session));
  }
  return true;
}

void SearchHost::open_search_window() {
  if (!search_window_) return;
  // The copy keeps the passed text alive until the call returns, which happens once the window
  // closes.
  const std::u16string text = search_text();
  search_window_(text.c_str(), 0, &slot_);
}

void SearchHost::close_search_window() {
  if (close_window_) close_window_();
}

std::u16string SearchHost::search_text() const {
  return block_text(blocks_->search_text);
}

std::u16string SearchHost::extra_parameters() const {
  return block_text(blocks_->extra);
}

void SearchHost::set_search_text(std::u16string_view text) {
  put_text(blocks_->search_text, text);
}

void SearchHost::start_search() {
  // The search id is stored before the thread starts, so the search already finds it set.
  plugin::store_release(slot_.current_search_id, kSearchId);
  // The finished flag and done value are reached through copied shared pointers; done is the out
  // value GetPageSearch fills, and finished is set only after the search returns.
  thread_ = std::thread([search = search_, slot = &slot_, finished = finished_, done = done_] {
    search(slot, kSearchId, done.get());
    finished->store(true, std::memory_order_release);
  });
}

std::u16string SearchHost::take_record() {
  // A nonzero free mark means no new record waits, so nothing is read.
  if (plugin::load_acquire(slot_.result_slot_free) != 0) return {};
  std::u16string record = block_text(blocks_->result);
  // The block is cleared before the slot is marked free, so a shorter next record leaves no old
  // text behind it.
  std::fill(blocks_->result.begin(), blocks_->result.end(), u'\0');
  plugin::store_release(slot_.result_slot_free, 1);
  return record;
}

void SearchHost::stop_search() {
  // The list is written before the count says it holds something: the plug-in reads it only
  // then.
  const std::u16string entry = u"\n" + text::from_ansi(std::to_string(kSearchId)) + u"\n";
  // The entry is appended to whatever the list already holds and cut to the block's size; with id
  // 1 it is "\n1\n".
  put_text(blocks_->kill_list, block_text(blocks_->kill_list) + entry);
  plugin::fetch_add(slot_.pending_kill_count, 1);
}

}  // namespace qv::site_search
