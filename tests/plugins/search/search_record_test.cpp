// The result record a search hands over for one hit.
#include <gtest/gtest.h>

#include <string>

#include "plugins/common/search/site_search.h"
#include "tests/plugins/search/search_host.h"

namespace qv::plugin::testing {
namespace {

// Every field except the title is fixed, so record length varies only with the title.
SearchHit hit_with_title(std::u16string title) {
  return {u"http://www.tarvik.example/v/1", u"t.jpg", std::move(title), u"5", u"20", u"1:00"};
}

TEST(SearchRecordTest, AHitBecomesItsFieldsInOrderAndOneWithoutLinkTheErrorRecord) {
  EXPECT_EQ(search_record(42, hit_with_title(u"T")),
            u"42\nNeuer Film\nhttp://www.tarvik.example/v/1\nt.jpg\nT\n5\n20\n1:00\n");
  SearchHit lost = hit_with_title(u"T");
  lost.page_url.clear();
  EXPECT_EQ(search_record(42, lost), u"42\nFehler\n");
}

// The shortest record has an empty title, and room is how many title characters bring it to
// exactly 10000. room − 1 gives 9999 and stays a hit; room gives 10000 and becomes the error
// record.
TEST(SearchRecordTest, ARecordOfTenThousandCharactersOrMoreBecomesTheErrorRecord) {
  const std::u16string shortest = search_record(7, hit_with_title(u""));
  const size_t room = 10000 - shortest.size();
  EXPECT_EQ(search_record(7, hit_with_title(std::u16string(room - 1, u'x'))).size(), 9999u);
  EXPECT_EQ(search_record(7, hit_with_title(std::u16string(room, u'x'))), error_record());
}

}  // namespace
}  // namespace qv::plugin::testing
