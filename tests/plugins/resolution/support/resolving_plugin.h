// A site plug-in as a host calls its page resolution: a fresh instance of the staged library,
// given a session by initSide, and its exports with the caller's block.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

// A temporary folder to run initSide in: its plugins/ holds copies of the named staged
// libraries (e.g. {"corvan"} or {"login"}; none: an empty plugins/) beside a link to
// libqinet.so. Removed at the end of the scope; libraries loaded from it stay loaded.
class PluginFolder {
 public:
  explicit PluginFolder(const std::vector<std::string>& libraries = {});
  ~PluginFolder();
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  const std::string& path() const { return path_; }
  // path()/plugins/NAME.so
  std::string library_path(const std::string& name) const;

 private:
  std::string path_;
};

// One entry of an extended media description: its fields separated by character code 2, then
// code 1.
std::u16string media_entry(std::initializer_list<std::u16string_view> fields);

// The video information record split into its keys and values, in record order.
std::vector<std::pair<std::u16string, std::u16string>> info_fields(const std::u16string& record);

}  // namespace qv::plugin::testing
