// The binary interface between a host (the agent) and the site plug-ins: the search slot
// record, the download record and the signatures of the exports. Every export is extern "C",
// takes and returns machine words (intptr_t numbers, pointers to zero-terminated UTF-16 texts
// and to blocks). Outside plug-ins are written against this header too: nothing here may move.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/download.h"

#define QV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv::plugin {

// Text formats of PokeString and the conversions.
inline constexpr intptr_t kFormatUtf16 = 1;
inline constexpr intptr_t kFormatUtf8 = 2;
// Any other value: the system's 8-bit code page.
inline constexpr intptr_t kFormatAnsi = 0;

// Block sizes the host allocates for each record (the usable size plus two zero bytes).
inline constexpr size_t kResultBlockBytes = 100002;
inline constexpr size_t kKillListBlockBytes = 1000002;
inline constexpr size_t kSearchTextBlockBytes = 10002;
inline constexpr size_t kExtraParametersBlockBytes = 10002;
// The exchange block given to GetMovieFLV.
inline constexpr size_t kExchangeBlockBytes = 5002;

// The kill-list entry of a search with the given id is "\n" + id + "\n".

struct SearchSlot;

using InitSideFn = intptr_t (*)(intptr_t session);
using GetPageSearchFn = intptr_t (*)(SearchSlot* slot, intptr_t search_id, intptr_t* done);
// The search window: shows it over parent_window, and on confirmation writes the search text
// and the extra parameters into the slot.
using GetPageSearchExFn = intptr_t (*)(const char16_t* search_text, intptr_t parent_window,
                                       SearchSlot* slot);
using IsURLVideoFn = intptr_t (*)(const char16_t* url);
using GetMovieFLVFn = intptr_t (*)(const char16_t* page_url, const char16_t* pass_through,
                                   const char16_t* known_title, void* result_block);

// One record per loaded plug-in, owned by the host, 8600 bytes, zero-filled when created.
// Cells that two threads touch (the result-slot-free flag, the pending kill count, the current
// search id, the search-start marker) are accessed through the atomic helpers below.
struct SearchSlot {
  void* result_block;             // one result record at a time, UTF-16
  intptr_t result_slot_free;      // 1: the block may be written; 0: a record waits
  void* kill_list;                // UTF-16 entries "\n" id "\n"
  intptr_t pending_kill_count;
  intptr_t zero_32;
  char reserved_40[48];
  const char16_t* file_name;      // the plug-in's file name
  void* library;                  // what dlopen returned
  intptr_t zero_104;
  const char16_t* site_domain;
  void* search_text;              // UTF-16, at most 10000 characters
  void* extra_parameters;         // UTF-16, may be empty
  char reserved_136[96];
  intptr_t zero_232;
  void* search_thread;            // the host's handle of the search thread
  intptr_t song_search_count;     // searches started for song jobs
  intptr_t zero_256;
  char reserved_264[8080];
  intptr_t zero_8344;
  char reserved_8352[24];
  intptr_t search_started;        // search-start marker
  char reserved_8384[8];
  GetPageSearchFn get_page_search;
  char reserved_8400[8];
  GetPageSearchExFn get_page_search_ex;
  IsURLVideoFn is_url_video;
  char reserved_8424[72];
  intptr_t current_search_id;     // the search allowed to run
  char reserved_8504[80];
  GetMovieFLVFn get_movie_flv;
  char reserved_8592[8];
};

static_assert(sizeof(SearchSlot) == 8600);
static_assert(offsetof(SearchSlot, result_block) == 0);
static_assert(offsetof(SearchSlot, result_slot_free) == 8);
static_assert(offsetof(SearchSlot, kill_list) == 16);
static_assert(offsetof(SearchSlot, pending_kill_count) == 24);
static_assert(offsetof(SearchSlot, zero_32) == 32);
static_assert(offsetof(SearchSlot, file_name) == 88);
static_assert(offsetof(SearchSlot, library) == 96);
static_assert(offsetof(SearchSlot, zero_104) == 104);
static_assert(offsetof(SearchSlot, site_domain) == 112);
static_assert(offsetof(SearchSlot, search_text) == 120);
static_assert(offsetof(SearchSlot, extra_parameters) == 128);
static_assert(offsetof(SearchSlot, zero_232) == 232);
static_assert(offsetof(SearchSlot, search_thread) == 240);
static_assert(offsetof(SearchSlot, song_search_count) == 248);
static_assert(offsetof(SearchSlot, zero_256) == 256);
static_assert(offsetof(SearchSlot, zero_8344) == 8344);
static_assert(offsetof(SearchSlot, search_started) == 8376);
static_assert(offsetof(SearchSlot, get_page_search) == 8392);
static_assert(offsetof(SearchSlot, get_page_search_ex) == 8408);
static_assert(offsetof(SearchSlot, is_url_video) == 8416);
static_assert(offsetof(SearchSlot, current_search_id) == 8496);
static_assert(offsetof(SearchSlot, get_movie_flv) == 8584);

// The download record: { block, length, capacity }.
static_assert(sizeof(DownloadRecord) == 3 * sizeof(intptr_t));
static_assert(offsetof(DownloadRecord, block) == 0);
static_assert(offsetof(DownloadRecord, length) == 8);
static_assert(offsetof(DownloadRecord, capacity) == 16);

// Atomic access to a cell two threads share.
inline intptr_t load_acquire(const intptr_t& cell) {
  return std::atomic_ref<intptr_t>(const_cast<intptr_t&>(cell)).load(std::memory_order_acquire);
}
inline void store_release(intptr_t& cell, intptr_t value) {
  std::atomic_ref<intptr_t>(cell).store(value, std::memory_order_release);
}
inline intptr_t fetch_add(intptr_t& cell, intptr_t delta) {
  return std::atomic_ref<intptr_t>(cell).fetch_add(delta, std::memory_order_acq_rel);
}

}  // namespace qv::plugin
