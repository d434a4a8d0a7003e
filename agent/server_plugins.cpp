#include "agent/server_plugins.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "common/markers.h"
#include "platform/dylib/dylib.h"
#include "platform/text/encoding.h"

namespace qv::agent {

using plugin::SearchSlot;

namespace {

constexpr std::chrono::milliseconds kLoadRetryPause{10};

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
using Block = std::unique_ptr<void, FreeBlock>;

// A search thread as the host knows it. The thread holds a share of it, so it outlives the
// host's interest when the thread is let go.
struct SearchThread {
  std::thread thread;
  std::atomic<bool> finished{false};
};

// The text at the start of a UTF-16 block: up to its zero, never past the block.
std::u16string block_text(const void* block, size_t bytes) {
  const auto* text = static_cast<const char16_t*>(block);
  const size_t room = bytes / sizeof(char16_t);
  return std::u16string(text, std::find(text, text + room, u'\0'));
}

// Writes text and its terminator at the start of a UTF-16 block of the given size.
void put_block_text(void* block, size_t bytes, std::u16string_view text) {
  const size_t room = bytes / sizeof(char16_t);
  const size_t length = std::min(text.size(), room - 1);
  auto* out = static_cast<char16_t*>(block);
  std::copy_n(text.data(), length, out);
  out[length] = u'\0';
}

// Asks the scheduler to favour the calling thread a little; refused without the right to.
void raise_own_priority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, tid, nice - 1);
}

void run_search(SearchSlot* slot, std::shared_ptr<SearchThread> self) {
  raise_own_priority();
  plugin::store_release(slot->current_search_id, 1);
  intptr_t done = 0;
  slot->get_page_search(slot, 1, &done);
  self->finished.store(true, std::memory_order_release);
}

bool usable_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size >= 1;
}

template <typename Fn>
Fn find_export(dylib::Library* library, const char* name) {
  return reinterpret_cast<Fn>(dylib::symbol(library, name));
}

}  // namespace

struct ServerPlugins::Loaded {
  SearchSlot slot;
  std::u16string file_name;
  std::u16string site_domain;
  Block result;
  Block kill_list;
  Block search_text;
  Block extra_parameters;
  // The latest search started in this record; once let go while still running, it may go on
  // using the record.
  std::shared_ptr<SearchThread> search;

  // Joins the search thread if it has ended, lets go of it if not; either way no thread
  // object is left joinable.
  void let_go_of_thread() {
    if (!search || !search->thread.joinable()) return;
    if (search->finished.load(std::memory_order_acquire)) {
      search->thread.join();
    } else {
      search->thread.detach();
    }
  }

  bool used_by_a_thread() const {
    return search && !search->finished.load(std::memory_order_acquire);
  }
};

ServerPlugins::ServerPlugins() = default;

ServerPlugins::~ServerPlugins() {
  // Records still used by a search thread are kept for the rest of the process; they stay
  // reachable from here so nothing counts them as lost.
  static auto* kept_for_threads = new std::vector<std::unique_ptr<Loaded>>;
  for (auto& loaded : loaded_) {
    loaded->let_go_of_thread();
    if (loaded->used_by_a_thread()) kept_for_threads->push_back(std::move(loaded));
  }
}

void ServerPlugins::add_site(std::string file_name, std::string site_domain) {
  if (site_count_ == kSiteRoom) return;
  sites_[site_count_++] = SiteRow{std::move(file_name), std::move(site_domain)};
}

void ServerPlugins::fill_site_table() {
  for (const auto& [file_name, site_domain] : kKnownSites) {
    add_site(std::string(file_name), std::string(site_domain));
  }
}

std::string_view ServerPlugins::known_site_domain(std::string_view file_name) {
  for (const auto& [file, domain] : kKnownSites) {
    if (file == file_name) return domain;
  }
  return {};
}

void ServerPlugins::load(qinet* session, const std::filesystem::path& base_folder) {
  const std::filesystem::path folder = base_folder / "plugins";
  for (size_t row = 0; row < site_count_ && count_ < kSiteRoom; ++row) {
    std::unique_ptr<Loaded> loaded = load_one(sites_[row], session, folder);
    if (!loaded) continue;
    index_[count_++] = &loaded->slot;
    loaded_.push_back(std::move(loaded));
  }
}

std::unique_ptr<ServerPlugins::Loaded> ServerPlugins::load_one(
    const SiteRow& row, qinet* session, const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / row.file_name;
  if (!usable_file(path)) return nullptr;

  auto loaded = std::make_unique<Loaded>();
  SearchSlot& slot = loaded->slot;
  std::memset(&slot, 0, sizeof slot);
  loaded->file_name = text::utf8_to_utf16(row.file_name);
  loaded->site_domain = text::utf8_to_utf16(row.site_domain);
  slot.file_name = loaded->file_name.c_str();
  slot.site_domain = loaded->site_domain.c_str();

  dylib::Library* library = nullptr;
  for (int attempt = 0; attempt < kLoadAttempts && !library; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kLoadRetryPause);
    library = dylib::open(path.string());
  }
  if (!library) return nullptr;

  loaded->result.reset(std::calloc(1, plugin::kResultBlockBytes));
  loaded->kill_list.reset(std::calloc(1, plugin::kKillListBlockBytes));
  loaded->search_text.reset(std::calloc(1, plugin::kSearchTextBlockBytes));
  loaded->extra_parameters.reset(std::calloc(1, plugin::kExtraParametersBlockBytes));
  if (!loaded->result || !loaded->kill_list || !loaded->search_text ||
      !loaded->extra_parameters) {
    return nullptr;
  }
  slot.result_block = loaded->result.get();
  slot.kill_list = loaded->kill_list.get();
  slot.search_text = loaded->search_text.get();
  slot.extra_parameters = loaded->extra_parameters.get();
  slot.result_slot_free = 1;

  slot.get_page_search = find_export<plugin::GetPageSearchFn>(library, "GetPageSearch");
  slot.get_page_search_ex = find_export<plugin::GetPageSearchExFn>(library, "GetPageSearchEx");
  slot.is_url_video = find_export<plugin::IsURLVideoFn>(library, "IsURLVideo");
  slot.get_movie_flv = find_export<plugin::GetMovieFLVFn>(library, "GetMovieFLV");
  slot.library = library;

  if (auto init_side = find_export<plugin::InitSideFn>(library, "initSide")) {
    init_side(reinterpret_cast<intptr_t>(session));
  }
  return loaded;
}

SearchSlot* ServerPlugins::route_url(std::u16string_view url) const {
  const std::u16string terminated(url);
  for (size_t position = 0; position < count_; ++position) {
    SearchSlot* slot = index_[position];
    if (slot->is_url_video && slot->is_url_video(terminated.c_str()) != 0) return slot;
  }
  return nullptr;
}

void ServerPlugins::start_search(std::u16string_view search_text, bool song_job) {
  std::u16string_view text = search_text.substr(0, kSearchTextLimit);
  // Never leave half of a surrogate pair at the cut.
  if (text.size() < search_text.size() && !text.empty() && text.back() >= 0xD800 &&
      text.back() <= 0xDBFF) {
    text.remove_suffix(1);
  }
  for (auto& loaded : loaded_) {
    SearchSlot& slot = loaded->slot;
    loaded->let_go_of_thread();
    // A search still running from before keeps the record: it reads the search text and
    // writes the result block, so this search leaves that plug-in out.
    if (loaded->used_by_a_thread()) continue;
    loaded->search.reset();
    slot.search_thread = nullptr;
    if (song_job) ++slot.song_search_count;
    put_block_text(slot.search_text, plugin::kSearchTextBlockBytes, text);
    put_block_text(slot.result_block, plugin::kResultBlockBytes, u"");
    plugin::store_release(slot.result_slot_free, 1);
    slot.search_started = 1;
    if (!slot.get_page_search) continue;

    auto search = std::make_shared<SearchThread>();
    slot.search_thread = search.get();
    try {
      search->thread = std::thread(run_search, &slot, search);
    } catch (const std::system_error&) {
      slot.search_thread = nullptr;
      continue;
    }
    loaded->search = std::move(search);
  }
}

bool ServerPlugins::search_finished(const SearchSlot& record) const {
  const auto* search = static_cast<const SearchThread*>(record.search_thread);
  return !search || search->finished.load(std::memory_order_acquire);
}

std::optional<std::u16string> ServerPlugins::take_result(SearchSlot& record) {
  std::optional<std::u16string> text = waiting_result(record);
  if (text) hand_back(record, true);
  return text;
}

std::optional<std::u16string> ServerPlugins::waiting_result(const SearchSlot& record) const {
  if (plugin::load_acquire(record.result_slot_free) != 0) return std::nullopt;
  return block_text(record.result_block, plugin::kResultBlockBytes);
}

void ServerPlugins::hand_back(SearchSlot& record, bool clear_block) {
  if (clear_block) std::memset(record.result_block, 0, plugin::kResultBlockBytes);
  plugin::store_release(record.result_slot_free, 1);
}

void ServerPlugins::stop_searches() {
  for (auto& loaded : loaded_) {
    SearchSlot& slot = loaded->slot;
    // A plug-in touches the kill list only while the count says an entry waits; an entry
    // still waiting from an earlier stop is left as it is.
    if (plugin::load_acquire(slot.pending_kill_count) >= 1) continue;
    put_block_text(slot.kill_list, plugin::kKillListBlockBytes, u"\n1\n");
    plugin::fetch_add(slot.pending_kill_count, 1);
  }
  for (auto& loaded : loaded_) loaded->let_go_of_thread();
}

std::u16string ServerPlugins::movie_flv(SearchSlot& record, std::u16string_view page_url,
                                        std::u16string_view pass_through,
                                        std::u16string_view known_title) const {
  if (!record.get_movie_flv) return {};
  Block exchange(std::calloc(1, plugin::kExchangeBlockBytes));
  if (!exchange) return {};
  put_block_text(exchange.get(), plugin::kExchangeBlockBytes, u"extended");
  const std::u16string page(page_url), through(pass_through), title(known_title);
  record.get_movie_flv(page.c_str(), through.c_str(), title.c_str(), exchange.get());
  return trim_spaces(block_text(exchange.get(), plugin::kExchangeBlockBytes));
}

}  // namespace qv::agent
