#include "plugins/common/search/search_gate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/text_services.h"

namespace qv::plugin {
namespace {

constexpr auto kParkedPause = std::chrono::milliseconds(1000);
constexpr auto kSettlePause = std::chrono::milliseconds(2000);
// The kill list is written back with at most this many bytes; its block is two bytes longer.
constexpr intptr_t kKillListTextBytes = static_cast<intptr_t>(kKillListBlockBytes) - 2;

struct SearchGate {
  std::mutex mutex;
  std::condition_variable free;
  intptr_t count = 0;
};

SearchGate g_gate;
std::mutex g_kill_list_guard;

// The kill list as text: up to its zero, and never past its block.
std::u16string read_kill_list(const void* block) {
  const auto* text = static_cast<const char16_t*>(block);
  const size_t limit = kKillListBlockBytes / sizeof(char16_t);
  size_t length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  return std::u16string(text, length);
}

// When the slot has kills pending and kill_list holds entry, removes every copy of it and
// writes the list back. Called with the guard held.
bool take_kill_entry(SearchSlot* slot, void* kill_list, std::u16string_view entry) {
  if (!slot || !kill_list || load_acquire(slot->pending_kill_count) < 1) return false;
  std::u16string list = read_kill_list(kill_list);
  if (list.find(entry) == std::u16string::npos) return false;
  // Removing one copy can join the text around it into another.
  do {
    list = replace_all(list, entry, u"");
  } while (list.find(entry) != std::u16string::npos);
  poke_string(kill_list, list, kKillListTextBytes, kFormatUtf16);
  return true;
}

}  // namespace

// A TestKill outside any search (count 0) releases to -1 and its final take brings the count
// back to 0: waiting for "not positive" rather than for exactly 0 keeps that call from blocking
// for ever, and changes nothing while takes and releases pair up.
void take_search_gate() {
  std::unique_lock lock(g_gate.mutex);
  g_gate.free.wait(lock, [] { return g_gate.count <= 0; });
  ++g_gate.count;
}

void release_search_gate() {
  {
    std::lock_guard lock(g_gate.mutex);
    --g_gate.count;
  }
  g_gate.free.notify_all();
}

void enter_search_gate_now() {
  std::lock_guard lock(g_gate.mutex);
  ++g_gate.count;
}

intptr_t search_gate_count() {
  std::lock_guard lock(g_gate.mutex);
  return g_gate.count;
}

intptr_t test_kill(SearchSlot* slot, void* kill_list, intptr_t* current_id, intptr_t search_id) {
  release_search_gate();
  const std::u16string entry = u"\n" + text::from_ansi(std::to_string(search_id)) + u"\n";
  bool waited = false;
  for (;;) {
    std::unique_lock guard(g_kill_list_guard);
    if (take_kill_entry(slot, kill_list, entry)) {
      guard.unlock();
      enter_search_gate_now();
      fetch_add(slot->pending_kill_count, -1);
      return 1;
    }
    if (!current_id || load_acquire(*current_id) == search_id) {
      guard.unlock();
      if (!waited) break;
      std::this_thread::sleep_for(kSettlePause);
      guard.lock();
      const bool still_current = !current_id || load_acquire(*current_id) == search_id;
      guard.unlock();
      if (still_current) break;
      continue;
    }
    guard.unlock();
    waited = true;
    std::this_thread::sleep_for(kParkedPause);
  }
  take_search_gate();
  return 0;
}

}  // namespace qv::plugin
