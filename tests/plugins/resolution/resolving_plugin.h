// A site plug-in as a host calls its page resolution: a fresh instance of the staged library,
// given a session by initSide, and its exports with the caller's block.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dylib/dylib.h"
#include "platform/inet/inet.h"
#include "plugins/common/plugin_abi.h"

namespace qv::plugin::testing {

class ResolvingPlugin {
 public:
  // initSide runs in folder (its plugins/ holds the helper libraries the plug-in loads);
  // empty: the staged tree.
  ResolvingPlugin(const std::string& name, qinet* session, const std::string& folder = "");

  // GetMovieFLV with a block of kExchangeBlockBytes that holds prefill on entry; the block's
  // text afterwards.
  std::u16string movie_flv(const std::u16string& page_url, const std::u16string& known_title = u"",
                           const std::u16string& prefill = u"",
                           const std::u16string& pass_through = u"") const;
  // GetVideoInfos likewise.
  std::u16string video_infos(const std::u16string& page_url, const std::u16string& prefill = u"",
                             const std::u16string& pass_through = u"") const;
  intptr_t is_url_video(const std::u16string& url) const;
  // IsURLVideoExtern: its return value and what it wrote.
  std::pair<intptr_t, intptr_t> is_url_video_extern(const std::u16string& url) const;

  // Any other export.
  template <typename Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(address(name));
  }

  dylib::Library* library = nullptr;

 private:
  void* address(const char* name) const;
};

// A session as a host gives initSide: direct, with short time-outs.
inet::Handle resolution_session();

// The video information record split into its keys and values, in record order.
std::vector<std::pair<std::u16string, std::u16string>> info_fields(const std::u16string& record);

}  // namespace qv::plugin::testing
