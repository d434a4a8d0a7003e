/*
 * Keeps each export's result in one per-thread string, so every call overwrites the text that the
 * previous call on that thread returned.
 */
#include "plugins/common/search/result_text.h"

#include <cstring>

namespace qv::plugin {
namespace {

thread_local std::u16string t_result;

}  // namespace

const char16_t* result_text(std::u16string text) {
  t_result = std::move(text);
  return t_result.c_str();
}

const char16_t* result_bytes(std::string_view bytes) {
  // The spaces only size the storage; the bytes then overwrite its start.
  t_result.assign(bytes.size() + 1, u' ');
  char* storage = reinterpret_cast<char*>(t_result.data());
  std::memcpy(storage, bytes.data(), bytes.size());
  storage[bytes.size()] = '\0';
  return t_result.c_str();
}

}  // namespace qv::plugin
