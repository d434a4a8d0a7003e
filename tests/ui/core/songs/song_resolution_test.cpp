// The resolution of an opened song: the agent's command line, the agent started as one program
// with the job text as one argument, and the resolution and central server threads.
#include "ui/core/songs/song_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/text/encoding.h"
#include "tests/ui/temp_folder.h"
#include "ui/core/songs/central_request.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

TEST(SongResolutionTest, TheAgentsCommandLineCarriesTheSongAsOneJobText) {
  const std::u16string job = song_job_text(u"Zo\u00eb & The Foxes", u"Cr\u00e8me", u"194000");
  EXPECT_EQ(job,
            u"Zo\u00eb & The Foxes - Cr\u00e8me\x01Zo\u00eb & The Foxes\x01"
            u"Cr\u00e8me\x01"
            u"194000\x01"
            u"1\x01\x01");
  EXPECT_EQ(song_job_text(u"A", u"B", u""),
            u"A - B\x01"
            u"A\x01"
            u"B\x01\x01"
            u"0\x01\x01");
  // Last.fm writes "0" (or nothing) for a length it does not know: no length, flag 0.
  const struct {
    const char16_t* duration;
    const char16_t* sent;  // the duration field as sent
    const char16_t* flag;
  } durations[] = {
      {u"232000", u"232000", u"1"},
      {u" 232000\n", u"232000", u"1"},
      {u"", u"", u"0"},
      {u"0", u"", u"0"},
      {u"000", u"", u"0"},
      {u"  ", u"", u"0"},
      {u"unknown", u"", u"0"},
  };
  for (const auto& d : durations) {
    const std::u16string fields = std::u16string(u"A - B\x01") + u"A\x01" + u"B\x01" + d.sent +
                                  u"\x01" + d.flag + u"\x01\x01";
    EXPECT_EQ(song_job_text(u"A", u"B", d.duration), fields) << text::utf16_to_utf8(d.duration);
  }
  EXPECT_EQ(agent_arguments(u"A - B\x01", 123456, 7),
            (std::vector<std::string>{"3", "A - B\x01", "123456", "7", "0", "0", "2", "3003", "1",
                                      "3050"}));
}

TEST(SongResolutionTest, TheAgentIsStartedFromTheDataFolderWithTenParameters) {
  test::TempFolder data;
  // A stand-in agent that writes its parameters, one per line, and where it runs.
  const std::string agent = data.path() + "trawlex";
  test::write_file(agent,
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                   "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  chmod(agent.c_str(), 0755);
  auto channel = std::make_shared<SearchChannel>();
  const ResolutionServices services = program_services(channel, data.path());
  const std::vector<std::string> args =
      agent_arguments(song_job_text(u"The Lanterns", u"It's \"$(x)\" *", u"232000"), 99, 3);
  std::atomic<bool> ended{false};
  ASSERT_TRUE(services.start_agent(args, [&ended] { ended = true; }));
  for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(std::filesystem::exists(data.path() + "args"));
  std::istringstream written(test::read_file(data.path() + "args"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(written, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "10");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), args);
  EXPECT_FALSE(program_services(channel, data.path() + "missing/").start_agent(args, nullptr));
}

// Services that note what they were asked, with a central server that answers when told to.
class ResolverTest : public ::testing::Test {
 protected:
  ResolutionServices services() {
    ResolutionServices s;
    s.track_duration = [this](std::u16string_view artist, std::u16string_view title) {
      duration_asked = std::u16string(artist) + u"|" + std::u16string(title);
      return duration;
    };
    s.start_agent = [this](const std::vector<std::string>& args, std::function<void()> ended) {
      std::lock_guard<std::mutex> lock(mutex);
      agents.push_back(args);
      agent_ended = std::move(ended);
      return agent_starts;
    };
    s.ask_central = [this](std::u16string_view url) {
      std::unique_lock<std::mutex> lock(mutex);
      central_asked = url;
      answer_given.wait(lock, [this] { return answer_released; });
      return central_reply;
    };
    s.central_base = u"http://central.quaverly.example:3001";
    return s;
  }
  void release_answer() {
    std::lock_guard<std::mutex> lock(mutex);
    answer_released = true;
    answer_given.notify_all();
  }
  void wait_for_threads() {
    for (int i = 0; i < 500 && resolver.running() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(resolver.running(), 0);
  }
  std::optional<Navigation> navigation_within_a_second() {
    for (int i = 0; i < 100; ++i) {
      if (auto n = channel->navigation.take()) return n;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  std::mutex mutex;
  std::condition_variable answer_given;
  bool answer_released = false;
  std::u16string duration = u"232000";
  std::u16string duration_asked;
  std::vector<std::vector<std::string>> agents;
  std::function<void()> agent_ended;  // the last agent's
  bool agent_starts = true;
  std::u16string central_asked;
  std::u16string central_reply;
  std::shared_ptr<SearchChannel> channel = std::make_shared<SearchChannel>();
  Trace trace;
  SongResolver resolver{services(), channel, trace};
  SongEntry entry;
};

TEST_F(ResolverTest, TheAgentStartsWithTheDurationThenTheLoadingPageThenTheCentralVersions) {
  entry.id = 4;
  entry.artist = u"The Lanterns";
  entry.title = u"Paper Moon Parade";
  central_reply =
      u"{\"versions\":[{\"title\":\"Known\",\"url\":\"http://k/\",\"duration\":\"201\"}]}";
  resolver.start(entry);
  const auto loading = navigation_within_a_second();
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->url, u"http://127.0.0.1:3050/?loadsong=4");
  EXPECT_EQ(loading->entry_id, 4);
  EXPECT_EQ(duration_asked, u"The Lanterns|Paper Moon Parade");
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0][1],
              "The Lanterns - Paper Moon Parade\x01The Lanterns\x01Paper Moon Parade"
              "\x01"
              "232000\x01"
              "1\x01\x01");
    EXPECT_EQ(agents[0][3], "4");
  }
  EXPECT_FALSE(entry.versions_copy().final);
  release_answer();
  const auto list = navigation_within_a_second();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->url, u"http://127.0.0.1:3050/?songinfo=4");
  wait_for_threads();
  EXPECT_EQ(central_asked, versions_request_url(u"http://central.quaverly.example:3001",
                                                u"The Lanterns", u"Paper Moon Parade"));
  const VersionList versions = entry.versions_copy();
  EXPECT_TRUE(versions.final);
  EXPECT_EQ(versions.count, 2);
  EXPECT_EQ(versions.top_result().address, u"http://k/");
  EXPECT_EQ(versions.slot[1].seconds, 201);
}

TEST_F(ResolverTest, ACentralServerWithoutVersionsOrTooLateChangesNothing) {
  entry.id = 5;
  duration = u"";  // Last.fm unreachable: the agent starts all the same
  const struct {
    const char16_t* reply;
    bool final_before;
  } cases[] = {
      {u"", false},
      {u"{\"versions\":[]}", false},
      {u"{\"title\":\"x\",\"url\":\"\",\"duration\":\"1\"}", false},
      {u"{\"title\":\"x\",\"url\":\"http://x/\",\"duration\":\"1\"}", true},
  };
  release_answer();
  for (const auto& c : cases) {
    entry.change_versions([&](VersionList& list) {
      list = VersionList{};
      list.final = c.final_before;
      return 0;
    });
    central_reply = c.reply;
    resolver.resolve(entry, u"A", u"B");
    wait_for_threads();
    EXPECT_EQ(channel->navigation.take()->url, u"http://127.0.0.1:3050/?loadsong=5");
    EXPECT_FALSE(channel->navigation.take()) << text::utf16_to_utf8(c.reply);
    EXPECT_EQ(entry.versions_copy().count, 1) << text::utf16_to_utf8(c.reply);
  }
  EXPECT_EQ(agents.back()[1],
            "A - B\x01"
            "A\x01"
            "B\x01\x01"
            "0\x01\x01");
}

// The main loop hears of the entry when its agent ends, and at once when none could be started.
TEST_F(ResolverTest, TheEndOfTheAgentIsNotedForItsEntry) {
  release_answer();
  entry.id = 6;
  resolver.resolve(entry, u"A", u"B");
  wait_for_threads();
  EXPECT_TRUE(channel->agent_endings.take().empty());
  ASSERT_TRUE(agent_ended);
  agent_ended();
  EXPECT_EQ(channel->agent_endings.take(), std::vector<int>{6});

  agent_starts = false;
  entry.id = 7;
  resolver.resolve(entry, u"A", u"B");
  wait_for_threads();
  EXPECT_EQ(channel->agent_endings.take(), std::vector<int>{7});
}

// A name past code 255 cannot be carried by the versions request: the central server is not
// asked, and the agent's answers fill the entry.
TEST_F(ResolverTest, ANameTheRequestCannotCarryIsNotAskedOfTheCentralServer) {
  release_answer();
  central_reply =
      u"{\"versions\":[{\"title\":\"Other\",\"url\":\"http://k/\",\"duration\":\"201\"}]}";
  const struct {
    const char16_t* artist;
    const char16_t* title;
    bool asked;
  } cases[] = {
      {u"\u4e0a\u91ce", u"\u6708\u5149", false},
      {u"Yamada", u"\u82b1\u706b", false},
      {u"\u0158eka", u"Song", false},
      {u"Caf\u00e9 \u00ff", u"Song", true},
  };
  for (const auto& c : cases) {
    entry.id = 9;
    entry.change_versions([](VersionList& list) {
      list = VersionList{};
      return 0;
    });
    central_asked.clear();
    resolver.resolve(entry, c.artist, c.title);
    wait_for_threads();
    const std::string names = text::utf16_to_utf8(std::u16string(c.artist) + u" - " + c.title);
    EXPECT_EQ(!central_asked.empty(), c.asked) << names;
    EXPECT_EQ(entry.versions_copy().final, c.asked) << names;
  }
}

}  // namespace
}  // namespace qv::ui
