// The search after the window: GetPageSearch asks the site with what the window wrote, and
// osprel's filter box changes the address even of a later search without window options.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "tests/plugins/search/search_host.h"
#include "tests/plugins/search/site_fixture.h"
#include "tests/plugins/window/window_host.h"

namespace qv::plugin::testing {
namespace {

const char kNoHits[] = "<html><body>nothing</body></html>";
// "Daft Punk" as osprel asks for it: lower-cased, every UTF-8 byte escaped.
const std::string kOsprelWords = "%64%61%66%74%20%70%75%6E%6B";

struct Pick {
  int selector;
  int position;
};

struct SearchCase {
  const char* plugin;
  std::vector<Pick> picks;
  std::string asked;  // the first request's path and query
};

void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.plugin;
}

class WindowSearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  ScopedEnv lang_{"LANG", "C.UTF-8"};
  inet::Handle session_ = search_session();
};

// Confirms the window with text and picks, then runs the search against site and returns what
// it asked first.
std::string first_request(WindowPlugin& plugin, const std::vector<Pick>& picks, bool filter) {
  SlotBlocks blocks;
  run_window(plugin, blocks, u"", [&](QWidget* window) {
    type_text(window, "Daft Punk");
    for (const Pick& p : picks) pick(window, p.selector, p.position);
    if (QCheckBox* box = check_box(window); box && box->isChecked() != filter) click(box);
    press(window, Qt::Key_Return);
  });
  SearchSite site({kNoHits});
  SearchHost host(blocks.search_text(), blocks.extra_parameters());
  host.start(plugin.get_page_search);
  EXPECT_TRUE(host.run_to_end());
  const std::vector<AskedRequest> asked = site.asked();
  return asked.empty() ? std::string("(nothing asked)") : asked.front().target;
}

TEST_P(WindowSearchTest, TheSearchAsksForTheChosenOptions) {
  const SearchCase& c = GetParam();
  WindowPlugin plugin(c.plugin, Skin::skinned, session_.get());
  EXPECT_EQ(first_request(plugin, c.picks, false), c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, WindowSearchTest,
    ::testing::Values(
        SearchCase{"tarvik",
                   {{0, 3}, {1, 2}},
                   "/news.php?lpage=1&rubrik=uoijv&searchWord=Daft+Punk&searchChannelID=2"
                   "&searchChannel=Autos+%26+Verkehr&searchOrder=2"},
        SearchCase{"wrenlo",
                   {{0, 2}, {1, 3}},
                   "/suche/Daft+Punk/uservideos/meistgesehen/1/?search=Daft+Punk"},
        SearchCase{"kestane",
                   {{0, 2}},
                   "/search?query=Daft+Punk&page=1&asc=&tabName=video&numPerPage=50"
                   "&contentTypeId=1&sortBy=create&s=search"},
        SearchCase{"osprel",
                   {{0, 3}, {1, 13}},
                   "/tags/music_and_dance/" + kOsprelWords + "/newest/page-1/?filters=0"}),
    [](const auto& info) { return std::string(info.param.plugin); });

// With the standard sort and all categories the filter decides the address; the setting stays
// for searches that come without window options (as the agent's do).
TEST(OsprelFilterTest, TheFilterBoxChangesTheAddressTheSearchAsksFor) {
  ScopedEnv lang("LANG", "C.UTF-8");
  inet::Handle session = search_session();
  WindowPlugin plugin("osprel", Skin::unskinned, session.get());

  const auto plain_search = [&] {
    SearchSite site({kNoHits});
    SearchHost host(u"Daft Punk");
    host.start(plugin.get_page_search);
    EXPECT_TRUE(host.run_to_end());
    return site.asked().empty() ? std::string() : site.asked().front().target;
  };
  EXPECT_EQ(plain_search(), "/tags/" + kOsprelWords + "/page-1/?filters=1=0");
  EXPECT_EQ(first_request(plugin, {{0, 0}, {1, 0}}, true),
            "/tags/" + kOsprelWords + "/page-1/?filters=1=1");
  EXPECT_EQ(plain_search(), "/tags/" + kOsprelWords + "/page-1/?filters=1=1");
  EXPECT_EQ(first_request(plugin, {{0, 0}, {1, 0}}, false),
            "/tags/" + kOsprelWords + "/page-1/?filters=0");
  EXPECT_EQ(plain_search(), "/tags/" + kOsprelWords + "/page-1/?filters=1=0");
  EXPECT_EQ(first_request(plugin, {{0, 1}, {1, 0}}, true),
            "/f/tags/" + kOsprelWords + "/most_interesting/page-1/?filters=1");
}

}  // namespace
}  // namespace qv::plugin::testing
