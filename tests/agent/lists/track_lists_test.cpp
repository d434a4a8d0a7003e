// The XML and JSON track lists and the encoding of their names and artists.
#include "agent/lists/track_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::agent {
namespace {

TEST(TrackListsTest, XmlListEndsLinesWithNewlineThenReturnAndDoesNotEscape) {
  const std::vector<std::u16string> titles{u"A <b> & C", u"Second"};
  EXPECT_EQ(xml_track_list(titles),
            u"<tracks>\n\r<track>A <b> & C</track>\n\r<track>Second</track>\n\r</tracks>\n\r");
  EXPECT_EQ(xml_track_list({}), u"<tracks>\n\r</tracks>\n\r");
}

TEST(TrackListsTest, EncodingKeepsItsSafeSetAndEscapesTheRest) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"AZaz09_!~'()*/:;?@&=+,-.#$", u"AZaz09_!~'()*/:;?@&=+,-.#$"},
      {u" \"\\[]{}<>%^`|", u"%20%22%5C%5B%5D%7B%7D%3C%3E%25%5E%60%7C"},
      {u"\u0001\t\n\u007f", u"%01%09%0A%7F"},
      {u"\u00c4\u00e9\u00ff", u"%C4%E9%FF"},
      {u"\u0100\u4e2d\u20ac", u"???"},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(track_list_encode(text), encoded) << testing::PrintToString(text);
  }
}

struct JsonCase {
  std::vector<std::u16string> titles;
  std::u16string list;
};

TEST(TrackListsTest, JsonList) {
  const JsonCase cases[] = {
      {{}, u"{\"track\":[]}"},
      // The bracket removal runs on the encoded name: the encoded space before the group stays.
      {{u"Artist - Song (Live)", u"Song"},
       u"{\"track\":[{\"name\":\"Song%20\",\"artist\":\"Artist\"},"
       u"{\"name\":\"Song\",\"artist\":\"\"}]}"},
      {{u"\u00c4rger - \u00d6l"}, u"{\"track\":[{\"name\":\"%D6l\",\"artist\":\"%C4rger\"}]}"},
      {{u"\u4e2d - \u6587x"}, u"{\"track\":[{\"name\":\"?x\",\"artist\":\"?\"}]}"},
      // Equal titles, and titles that come out equal, give one entry.
      {{u"Band - Song", u"Band - Song", u"Band ~ Song (HD)", u" Band:Song"},
       u"{\"track\":[{\"name\":\"Song\",\"artist\":\"Band\"},"
       u"{\"name\":\"Song%20\",\"artist\":\"Band\"}]}"},
      // Square brackets are encoded before the removal and stay.
      {{u"Band - Song [HD]"}, u"{\"track\":[{\"name\":\"Song%20%5BHD%5D\",\"artist\":\"Band\"}]}"},
      // Quotes and backslashes cannot break the JSON.
      {{u"A\"B - C\\D"}, u"{\"track\":[{\"name\":\"C%5CD\",\"artist\":\"A%22B\"}]}"},
      // Nothing after the separator: the title part is the whole input.
      {{u"Band - "}, u"{\"track\":[{\"name\":\"Band%20-%20\",\"artist\":\"Band\"}]}"},
  };
  for (const JsonCase& c : cases) {
    EXPECT_EQ(json_track_list(c.titles), c.list) << testing::PrintToString(c.titles);
  }
}

}  // namespace
}  // namespace qv::agent
