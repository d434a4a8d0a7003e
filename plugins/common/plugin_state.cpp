/*
 * Keeps one plug-in's state between calls. The session is an atomic pointer read without locking.
 * The base folder, helper libraries and language table share one mutex. init_side fills the
 * session, folder and libraries, and set_language replaces the language table.
 * allocate_memory_save and download_to_memory serve the host's AllocateMemorySave and
 * DownloadToMemory.
 */
#include "plugins/common/plugin_state.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/window/search_window.h"

namespace qv::plugin {
namespace {

constexpr int kAllocationAttempts = 5;
constexpr auto kAllocationPause = std::chrono::milliseconds(20);

std::atomic<qinet*> g_session{nullptr};

std::mutex g_state_mutex;
std::string g_base_folder;
HelperLibraries g_helpers;
// Entry k of the table is g_language[k - 1].
std::vector<std::u16string> g_language;

// getcwd starts with 4096 bytes and doubles the buffer on ERANGE. Any other error gives empty, so
// the base becomes "/" and the libraries are looked up under "/plugins/".
std::string current_directory() {
  std::string path(4096, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size())) {
      path.resize(path.find('\0'));
      return path;
    }
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

intptr_t init_side(const PluginConfig& config, qinet* session) {
  // Stored first, so the corvan initSide below receives the session this call was given.
  g_session.store(session, std::memory_order_release);
  const std::string base = current_directory() + "/";
  HelperLibraries helpers;
  if (config.uses_login_library) {
    helpers.login = dylib::open(base + "plugins/login.so");
    if (helpers.login) {
      helpers.login_post =
          reinterpret_cast<LoginPostFn>(dylib::symbol(helpers.login, kLoginPostSymbol));
    }
  }
  if (config.uses_corvan) {
    helpers.corvan = dylib::open(base + "plugins/corvan.so");
    // The corvan plug-in downloads on the session its own initSide gave it. A host that loads
    // it among its plug-ins gives it one; for one that does not, this plug-in hands on its own,
    // so that the videos it passes on can be resolved at all.
    if (helpers.corvan) {
      if (auto corvan_init =
              reinterpret_cast<intptr_t (*)(intptr_t)>(dylib::symbol(helpers.corvan, "initSide"))) {
        corvan_init(reinterpret_cast<intptr_t>(session));
      }
    }
  }
  // The libraries are gathered in a local copy and swapped in under the lock, so helper_libraries
  // returns either the old set or the new one, never a mix.
  std::unique_lock lock(g_state_mutex);
  g_base_folder = base;
  g_helpers = helpers;
  lock.unlock();
  free_gadget_backgrounds();
  return 0;
}

qinet* session() {
  return g_session.load(std::memory_order_acquire);
}

std::string base_folder() {
  std::lock_guard lock(g_state_mutex);
  return g_base_folder;
}

HelperLibraries helper_libraries() {
  std::lock_guard lock(g_state_mutex);
  return g_helpers;
}

intptr_t set_language(const PluginConfig& config, std::u16string_view texts) {
  std::vector<std::u16string> fields = split_fields(texts, std::u16string_view(u"\x01", 1));
  // Pads with empty entries or drops the extra fields. With language_entries 3, "a\x01b" becomes
  // {"a", "b", ""}.
  fields.resize(config.language_entries);
  {
    std::lock_guard lock(g_state_mutex);
    g_language = std::move(fields);
  }
  close_search_window_for_new_texts();
  return 0;
}

std::u16string language_entry(size_t index) {
  std::lock_guard lock(g_state_mutex);
  // Entries are 1-based: index 0 and any index past the table give empty.
  if (index == 0 || index > g_language.size()) return {};
  return g_language[index - 1];
}

size_t language_table_size() {
  std::lock_guard lock(g_state_mutex);
  return g_language.size();
}

void* allocate_memory_save(intptr_t size) {
  if (size <= 0) return nullptr;
  for (int attempt = 1;; ++attempt) {
    if (void* block = std::calloc(static_cast<size_t>(size), 1)) return block;
    // Five attempts with 20 ms pauses between them, so at most about 80 ms of waiting before null.
    if (attempt == kAllocationAttempts) return nullptr;
    std::this_thread::sleep_for(kAllocationPause);
  }
}

intptr_t download_to_memory(const char16_t* url, DownloadRecord* record) {
  // A null record gives 0 without any download.
  if (!record) return 0;
  return qv::download_to_memory(session(), text::zview(url), *record, QINET_PASSIVE);
}

}  // namespace qv::plugin
