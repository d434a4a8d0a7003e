// The staged trawlex with its real plug-ins answering the title-list jobs against the sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/support/sandbox_web.h"

namespace qv {
namespace {

const std::string kStage = QUAVERLY_STAGE_DIR;

class TrawlexTitlesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(web_.ok()); }

  // The payload of the one INFO 1.0 answer of trawlex run in the ready-to-run tree.
  std::string ask(const std::string& job, const std::string& text) {
    test::LinkListener listener;
    process::PipedProcess child;
    const test::Command command = test::command_in(
        kStage, kStage + "/trawlex", test::trawlex_args(job, text, 4, listener.port()));
    EXPECT_TRUE(child.start(command.program, command.args,
                            {"QUAVERLY_CONNECT_TO=" + web_.connect_to()}));
    std::string line;
    while (child.read_line(line)) {
    }
    EXPECT_EQ(child.wait(), 0);
    const auto connections = listener.finish();
    if (connections.size() != 1) {
      ADD_FAILURE() << connections.size() << " connections";
      return {};
    }
    return test::read_link_answer(connections[0].bytes, 4).info;
  }

  test::SandboxWeb web_;
};

// The entries of a JSON track list, without their order.
std::set<std::string> entries(const std::string& json) {
  std::set<std::string> out;
  EXPECT_EQ(json.rfind("{\"track\":[", 0), 0u) << json;
  for (size_t at = json.find("{\"name\""); at != std::string::npos;
       at = json.find("{\"name\"", at + 1)) {
    out.insert(json.substr(at, json.find('}', at) - at + 1));
  }
  return out;
}

const std::string kArtist = "\"artist\":\"Zo%EB%20&%20The%20Foxes\"}";

TEST_F(TrawlexTitlesTest, JsonListHoldsTheSitesTitlesWithoutLiveCoverOrKaraoke) {
  const std::string json = ask("10", "Zo\xC3\xAB & The Foxes Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e");
  // Official, audio and lyrics uploads share one entry once their brackets are gone; the HQ
  // re-upload keeps its suffix; live and karaoke uploads are filtered out.
  EXPECT_EQ(entries(json), (std::set<std::string>{
                               "{\"name\":\"Cr%E8me%20Br%FBl%E9e%20\"," + kArtist,
                               "{\"name\":\"Cr%E8me%20Br%FBl%E9e%20%20HQ\"," + kArtist,
                           }));
}

TEST_F(TrawlexTitlesTest, LiveVersionsPassWhenTheSearchAsksForThem) {
  const std::string json = ask("10", "Foxes Cr\xC3\xA8me live");
  EXPECT_EQ(entries(json),
            (std::set<std::string>{"{\"name\":\"Cr%E8me%20Br%FBl%E9e%20\"," + kArtist}));
}

TEST_F(TrawlexTitlesTest, XmlListHoldsTheSameTitlesInArrivalOrder) {
  const std::string xml = ask("6", "Zo\xC3\xAB & The Foxes Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e");
  ASSERT_EQ(xml.rfind("<tracks>\n\r", 0), 0u) << xml;
  ASSERT_EQ(xml.substr(xml.size() - 11), "</tracks>\n\r");
  std::set<std::string> titles;
  size_t lines = 0;
  for (size_t at = xml.find("<track>"); at != std::string::npos; at = xml.find("<track>", at + 1)) {
    const size_t end = xml.find("</track>\n\r", at);
    ASSERT_NE(end, std::string::npos);
    titles.insert(xml.substr(at + 7, end - at - 7));
    ++lines;
  }
  const std::string song = "Zo\xC3\xAB & The Foxes - Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e";
  EXPECT_EQ(titles, (std::set<std::string>{song + " (Official Video)", song + " (Audio)",
                                           song + " (Lyrics)", song + " (Official Video) HQ"}));
  // One line per arrival: the official video alone comes from all four loaded sites.
  EXPECT_GE(lines, 4u + 3u);
}

}  // namespace
}  // namespace qv
