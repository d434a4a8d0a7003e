/*
 * Writes titles as an XML track list, or as a JSON track list whose names and artists are
 * percent-encoded. The JSON list also splits each title into its parts and drops duplicate
 * entries.
 */
#include "agent/lists/track_lists.h"

#include "agent/normalise.h"

namespace qv::agent {
namespace {

constexpr std::u16string_view kLineEnd = u"\n\r";

bool stays_in_encoding(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
    return true;
  }
  return std::u16string_view(u"_!~'()*/:;?@&=+,-.#$").find(c) != std::u16string_view::npos;
}

}  // namespace

std::u16string xml_track_list(std::span<const std::u16string> titles) {
  std::u16string list = u"<tracks>";
  list += kLineEnd;
  for (const std::u16string& title : titles) {
    list += u"<track>";
    list += title;
    list += u"</track>";
    list += kLineEnd;
  }
  list += u"</tracks>";
  list += kLineEnd;
  return list;
}

std::u16string track_list_encode(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string encoded;
  encoded.reserve(text.size());
  for (const char16_t c : text) {
    // Any character above 255 becomes "?", and characters up to 255 go through the kept-or-escaped
    // rule; a space becomes "%20" and 0xE9 becomes "%E9".
    if (c > 255) {
      encoded.push_back(u'?');
    } else if (stays_in_encoding(c)) {
      encoded.push_back(c);
    } else {
      encoded.push_back(u'%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return encoded;
}

std::u16string json_track_list(std::span<const std::u16string> titles) {
  std::u16string entries;
  for (const std::u16string& title : titles) {
    std::u16string name = track_list_encode(title_part(title));
    std::u16string artist = track_list_encode(artist_part(title));
    // The parts are compared encoded, before the brackets are removed from the name.
    if (name == artist) artist.clear();
    name = remove_brackets(name);
    const std::u16string entry = u"{\"name\":\"" + name + u"\",\"artist\":\"" + artist + u"\"},";
    // Duplicates are found by searching the whole entry text, trailing comma included, in what has
    // been built so far.
    if (entries.find(entry) == std::u16string::npos) entries += entry;
  }
  // With no titles the answer is {"track":[]}.
  if (!entries.empty()) entries.pop_back();  // the comma after the last entry
  return u"{\"track\":[" + entries + u"]}";
}

}  // namespace qv::agent
