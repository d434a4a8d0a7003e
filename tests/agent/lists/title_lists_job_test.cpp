// Jobs "6" and "10": collecting titles from the plug-ins' searches and answering with a list.
#include "agent/lists/title_lists_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/jobs.h"
#include "common/markers.h"
#include "tests/agent/plugin_folder.h"

namespace qv::agent {
namespace {

using test::PluginFolder;

const std::string kFixturePlugin = QV_FIXTURE_PLUGIN;

// The fixture hands over these titles in turn (its search text carries them after "titles=").
// They are written entity-encoded, so the search text, which the keyword filter also reads,
// does not hold the keywords that the decoded titles do.
constexpr std::u16string_view kRawTitles =
    u"  Song &amp; Dance  |Song &#76;ive|Band - Song Cover|Song (K&#97;raoke)|A &lt;b&gt;|"
    u"&#32;Spaced";
struct ListedTitle {
  std::u16string title;  // trimmed, then decoded
  bool accepted;
};
// clang-format off
const ListedTitle kListedTitles[] = {
    {u"Song & Dance", true},
    {u"Song Live", false},         // "live"
    {u"Band - Song Cover", true},  // "cover" is asked for
    {u"Song (Karaoke)", false},
    {u"A <b>", true},
    {u" Spaced", true},
};
// clang-format on
// "endless": the fixture starts over with the first title after the last.
const std::u16string kSearchText =
    u"Band - Song cover endless titles=" + std::u16string(kRawTitles);

void load_into(ServerPlugins& plugins, const PluginFolder& folder,
               const std::vector<std::string>& names) {
  for (const std::string& name : names) folder.add_library(kFixturePlugin, name);
  setenv("QV_FIXTURE_LOG", folder.log_path().c_str(), 1);
  plugins.fill_site_table();
  plugins.load(nullptr, folder.path());
  ASSERT_EQ(plugins.size(), names.size());
}

// A clock that moves step_ms per pause. At the start and in each pause it first lets every
// search catch up (a record waiting or the search over), so each pass finds what the plug-ins
// could have handed over.
struct SteppedClock {
  ServerPlugins* plugins;
  long step_ms;
  long now = 0;
  int pauses = 0;

  void catch_up() const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t i = 0; i < plugins->size(); ++i) {
      const plugin::SearchSlot& r = *plugins->record(i);
      while (plugin::load_acquire(r.result_slot_free) != 0 && !plugins->search_finished(r) &&
             std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  PhaseClock clock() {
    return {[this] { catch_up(); }, [this] { return now; },
            [this](int) {
              catch_up();
              now += step_ms;
              ++pauses;
            }};
  }
};

TEST(TitleListsJobTest, StopRule) {
  struct Case {
    long elapsed_ms;
    size_t titles;
    bool done;
  };
  const Case cases[] = {
      {0, 0, false},     {0, 30, false},   {0, 31, true},     {1500, 20, false},
      {1501, 19, false}, {1501, 20, true}, {6000, 19, false}, {6001, 2, false},
      {6001, 3, true},   {8000, 0, false}, {8001, 0, true},   {8001, 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_collection_done(c.elapsed_ms, c.titles), c.done)
        << c.elapsed_ms << " ms, " << c.titles << " titles";
  }
}

TEST(TitleListsJobTest, TakesOneRecordPerPluginPerPassDecodesFiltersAndLeavesSearchesRunning) {
  PluginFolder folder;
  ServerPlugins plugins;
  load_into(plugins, folder, {"lunbi.so", "pelvar.so"});
  SteppedClock stepped{&plugins, 10};

  const std::vector<std::u16string> titles = collect_titles(plugins, kSearchText, stepped.clock());

  // Both plug-ins hand over the same titles in step; 2 per pass until more than 30 are kept.
  std::vector<std::u16string> expected;
  int passes = 0;
  while (expected.size() <= 30) {
    const ListedTitle& listed = kListedTitles[passes++ % std::size(kListedTitles)];
    if (listed.accepted) expected.insert(expected.end(), 2, listed.title);
  }
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(stepped.pauses, passes);
  EXPECT_EQ(passes, 24);

  for (size_t i = 0; i < plugins.size(); ++i) {
    EXPECT_FALSE(plugins.search_finished(*plugins.record(i)));
  }
  plugins.stop_searches();
}

TEST(TitleListsJobTest, TimeRulesEndCollecting) {
  struct Case {
    std::u16string search_text;
    long step_ms;
    int pauses;
    size_t titles;
  };
  const Case cases[] = {
      {u"endless", 100, 20, 20},   // more than 1.5 s and 20 titles
      {u"records=5", 100, 61, 5},  // more than 6 s and at least 3 titles
      {u"records=2", 100, 81, 2},  // more than 8 s
      {u"records=2", 7000, 2, 2},  // 14 s after the second pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.search_text));
    PluginFolder folder;
    ServerPlugins plugins;
    load_into(plugins, folder, {"osprel.so"});
    SteppedClock stepped{&plugins, c.step_ms};
    EXPECT_EQ(collect_titles(plugins, c.search_text, stepped.clock()).size(), c.titles);
    EXPECT_EQ(stepped.pauses, c.pauses);
    plugins.stop_searches();
  }
}

TEST(TitleListsJobTest, XmlJobListsDecodedTitlesUnescaped) {
  PluginFolder folder;
  AgentContext context;
  load_into(context.plugins, folder, {"lunbi.so", "pelvar.so"});

  const std::u16string xml = run_job(job_for_code(u"6"), kSearchText, context);
  ASSERT_TRUE(xml.starts_with(u"<tracks>\n\r"));
  ASSERT_TRUE(xml.ends_with(u"</tracks>\n\r"));
  const std::u16string body = xml.substr(10, xml.size() - 10 - 11);
  const std::vector<std::u16string> lines = split_fields(body, u"</track>\n\r");
  EXPECT_GE(lines.size(), 21u);  // at least 20 titles and the empty text after the last
  EXPECT_TRUE(lines.back().empty());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::u16string& line = lines[i];
    ASSERT_TRUE(line.starts_with(u"<track>")) << testing::PrintToString(line);
    const std::u16string title = line.substr(7);
    bool listed = false;
    for (const ListedTitle& t : kListedTitles) listed = listed || (t.accepted && t.title == title);
    EXPECT_TRUE(listed) << testing::PrintToString(title);
  }
  EXPECT_NE(xml.find(u"<track>A <b></track>\n\r"), std::u16string::npos);
  context.plugins.stop_searches();
}

TEST(TitleListsJobTest, JsonJobListsEachTitleOnce) {
  PluginFolder folder;
  AgentContext context;
  load_into(context.plugins, folder, {"lunbi.so", "pelvar.so"});
  EXPECT_EQ(run_job(job_for_code(u"10"), kSearchText, context),
            u"{\"track\":[{\"name\":\"Song%20&%20Dance\",\"artist\":\"\"},"
            u"{\"name\":\"Song%20Cover\",\"artist\":\"Band\"},"
            u"{\"name\":\"A%20%3Cb%3E\",\"artist\":\"\"},"
            u"{\"name\":\"%20Spaced\",\"artist\":\"Spaced\"}]}");
  context.plugins.stop_searches();
}

}  // namespace
}  // namespace qv::agent
