// What a plug-in keeps between calls: the internet session, its folder, the helper libraries,
// the language table and the gadget backgrounds. One set per loaded plug-in file. (The window
// libraries, which draw with Qt, are loaded only at the first window call: window_libraries.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/download.h"
#include "plugins/common/login.h"
#include "platform/dylib/dylib.h"
#include "platform/inet/qinet.h"
#include "plugins/common/config.h"
#include "plugins/common/window/gadget_backgrounds.h"

namespace qv::plugin {

// initSide: keeps the session for every later download, takes the current directory as the
// base folder, loads the helper libraries of the configuration and starts an empty gadget
// background list. The skin library is left to the first window call. Returns 0.
intptr_t init_side(const PluginConfig& config, qinet* session);

// The session given to initSide; null before.
qinet* session();
// The current directory at initSide, with a trailing "/"; empty before.
std::string base_folder();

// The helper libraries initSide loaded; a library that could not be loaded stays null, and
// every use checks that first.
struct HelperLibraries {
  dylib::Library* login = nullptr;
  LoginPostFn login_post = nullptr;  // login.so's DownloadToMemoryPOST
  dylib::Library* corvan = nullptr;
};
HelperLibraries helper_libraries();

// SetLanguage: the fields of texts separated by character code 1 become entries 1, 2, ... of
// the language table; entries without a field are empty, fields past the table are ignored.
// Then an open search window is closed and the gadget backgrounds are freed, so that the next
// window is built with the new texts. Returns 0.
intptr_t set_language(const PluginConfig& config, std::u16string_view texts);
// Entry index (1-based) of the language table; empty when there is no such entry.
std::u16string language_entry(size_t index);
size_t language_table_size();

// AllocateMemorySave: a zero-filled block of size bytes (null for size <= 0). A failed
// allocation is tried again a few times after short pauses, then gives null.
void* allocate_memory_save(intptr_t size);

// DownloadToMemory: url into the record on the session of initSide, passive. Before initSide
// the record stays as it is. Returns the record's length.
intptr_t download_to_memory(const char16_t* url, DownloadRecord* record);

}  // namespace qv::plugin
