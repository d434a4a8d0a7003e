// The text an export returns: it lives in a per-thread scratch text of the plug-in until the
// next call on the same thread. The caller copies it and never frees it.
#pragma once

#include <string>
#include <string_view>

namespace qv::plugin {

const char16_t* result_text(std::u16string text);

// A scratch text whose storage starts with bytes and a zero byte, for callers that read the
// result as a const char*: (bytes + 1) spaces with the bytes written over their start.
const char16_t* result_bytes(std::string_view bytes);

}  // namespace qv::plugin
