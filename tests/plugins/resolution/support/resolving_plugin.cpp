/*
 * Calls a site plug-in's exports the way a host does. The constructor loads a fresh copy of the
 * library and runs initSide with a session inside a chosen working folder. The wrappers then look
 * up each export by name, pass it a zero-filled exchange block, and return a sentinel instead of
 * calling when the export is absent. PluginFolder builds a throwaway working folder holding copied
 * helper libraries. media_entry and info_fields build and take apart the records whose fields are
 * separated by character codes 1 and 2.
 */
#include "tests/plugins/resolution/support/resolving_plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/markers.h"
#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

using GetVideoInfosFn = intptr_t (*)(const char16_t*, const char16_t*, void*);
using IsURLVideoExternFn = intptr_t (*)(const char16_t*, intptr_t*);

// A zero-filled exchange block holding text.
std::vector<char16_t> exchange_block(const std::u16string& text) {
  // kExchangeBlockBytes / 2 two-byte elements, all zero, so any text shorter than the block stays
  // terminated; prefill must fit inside the block.
  std::vector<char16_t> block(kExchangeBlockBytes / 2, u'\0');
  std::copy(text.begin(), text.end(), block.begin());
  return block;
}

// Runs in folder until the end of the scope.
class InFolder {
 public:
  // old_ is captured before the change so the destructor can restore the working directory at the
  // end of the constructor's scope.
  explicit InFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace

ResolvingPlugin::ResolvingPlugin(const std::string& name, qinet* session,
                                 const std::string& folder) {
  library = load_fresh_plugin(name);
  // With a null library, address returns nullptr, so every later wrapper returns its sentinel
  // instead of calling.
  if (!library) return;
  auto init = export_of<InitSideFn>(library, "initSide");
  if (!init) return;
  // An empty folder means the staged tree QUAVERLY_STAGE_DIR.
  InFolder in(folder.empty() ? std::string(QUAVERLY_STAGE_DIR) : folder);
  // The session pointer is passed as an integer; initSide is expected to return 0.
  EXPECT_EQ(init(reinterpret_cast<intptr_t>(session)), 0);
}

void* ResolvingPlugin::address(const char* name) const {
  return library ? export_address(library, name) : nullptr;
}

std::u16string ResolvingPlugin::movie_flv(const std::u16string& page_url,
                                          const std::u16string& known_title,
                                          const std::u16string& prefill,
                                          const std::u16string& pass_through) const {
  auto get_movie_flv = function<GetMovieFLVFn>("GetMovieFLV");
  // The sentinel text makes a missing export show up as a mismatch in the test's EXPECT_EQ rather
  // than as a null call.
  if (!get_movie_flv) return u"<no GetMovieFLV>";
  std::vector<char16_t> block = exchange_block(prefill);
  EXPECT_EQ(get_movie_flv(page_url.c_str(), pass_through.c_str(), known_title.c_str(),
                          block.data()),
            0);
  // Zeroing the last element bounds the string construction to the block even if the plug-in
  // filled every element.
  block.back() = u'\0';
  return std::u16string(block.data());
}

std::u16string ResolvingPlugin::video_infos(const std::u16string& page_url,
                                            const std::u16string& prefill,
                                            const std::u16string& pass_through) const {
  auto get_video_infos = function<GetVideoInfosFn>("GetVideoInfos");
  if (!get_video_infos) return u"<no GetVideoInfos>";
  std::vector<char16_t> block = exchange_block(prefill);
  EXPECT_EQ(get_video_infos(page_url.c_str(), pass_through.c_str(), block.data()), 0);
  block.back() = u'\0';
  return std::u16string(block.data());
}

intptr_t ResolvingPlugin::is_url_video(const std::u16string& url) const {
  auto is_url_video = function<IsURLVideoFn>("IsURLVideo");
  // -1 when the export is missing, which none of the tests' expected 0/1 answers match.
  return is_url_video ? is_url_video(url.c_str()) : -1;
}

std::pair<intptr_t, intptr_t> ResolvingPlugin::is_url_video_extern(const std::u16string& url) const {
  auto is_url_video_extern = function<IsURLVideoExternFn>("IsURLVideoExtern");
  if (!is_url_video_extern) return {-1, -1};
  // The starting value shows up in the returned pair if the export writes nothing through the
  // pointer.
  intptr_t written = -7;
  const intptr_t returned = is_url_video_extern(url.c_str(), &written);
  return {returned, written};
}

inet::Handle resolution_session() {
  inet::Handle session = inet::open(u"QuaverlyTest/1.0", inet::kDirect);
  EXPECT_TRUE(session);
  if (session) qinet_set_timeouts(session.get(), 5000, 10000);
  return session;
}

PluginFolder::PluginFolder(const std::vector<std::string>& libraries) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
  // afterwards holds the created folder's name.
  std::string pattern = (fs::temp_directory_path() / "qv-folder-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary folder";
    return;
  }
  // The canonical path: what the plug-in's getcwd() will report there.
  path_ = fs::canonical(pattern).string();
  fs::create_directory(fs::path(path_) / "plugins");
  // libqinet.so is linked, not copied, so the folder uses the staged build of it.
  fs::create_symlink(fs::path(QUAVERLY_STAGE_DIR) / "libqinet.so", fs::path(path_) / "libqinet.so");
  // Each named library is copied from its staged path to plugins/NAME.so.
  for (const std::string& name : libraries) fs::copy_file(staged_path(name), library_path(name));
}

PluginFolder::~PluginFolder() {
  std::error_code ignored;
  // path_ stays empty when mkdtemp failed, so nothing is removed; the error_code overload keeps a
  // failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string PluginFolder::library_path(const std::string& name) const {
  return path_ + "/plugins/" + name + ".so";
}

std::u16string media_entry(std::initializer_list<std::u16string_view> fields) {
  std::u16string entry;
  bool first = true;
  for (std::u16string_view field : fields) {
    // Fields are joined by code 2 and the entry ends with code 1: {u"a", u"b"} gives "a\x02b\x01",
    // and an empty list gives just "\x01".
    if (!first) entry += u'\x02';
    entry += field;
    first = false;
  }
  return entry + u'\x01';
}

std::vector<std::pair<std::u16string, std::u16string>> info_fields(const std::u16string& record) {
  std::vector<std::pair<std::u16string, std::u16string>> fields;
  // Example: "name\x02X\x01tags\x02\x01" splits into "name\x02X", "tags\x02" and a trailing empty
  // piece, which is dropped, giving name→"X" and tags→"".
  std::vector<std::u16string> pairs = split_fields(record, u"\x01");
  // The record ends with code 1: its last field is empty.
  if (!pairs.empty() && pairs.back().empty()) pairs.pop_back();
  for (const std::u16string& pair : pairs) {
    // Only the first code 2 separates key from value, so any later code 2 stays in the value.
    const size_t separator = pair.find(u'\x02');
    if (separator == std::u16string::npos) {
      // A field without code 2 gets a placeholder value, so it fails visibly when compared with
      // expected fields.
      fields.emplace_back(pair, u"<no code 2>");
    } else {
      fields.emplace_back(pair.substr(0, separator), pair.substr(separator + 1));
    }
  }
  return fields;
}

}  // namespace qv::plugin::testing
