// Job "1" of the staged trawlex against the sandbox web: a video page to its media and page.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/process.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/support/sandbox_web.h"

namespace qv {
namespace {

const std::string kStage = QUAVERLY_STAGE_DIR;

// The payload of trawlex's one "INFO 1.0" answer for job 1, run in the ready-to-run tree.
std::string resolve(const std::string& url) {
  test::LinkListener listener;
  process::PipedProcess child;
  const test::Command command = test::command_in(
      kStage, kStage + "/trawlex", test::trawlex_args("1", url, 5, listener.port()));
  EXPECT_TRUE(child.start(command.program, command.args));
  std::string line;
  while (child.read_line(line)) {
  }
  EXPECT_EQ(child.wait(), 0);
  const auto connections = listener.finish();
  if (connections.size() != 1) {
    ADD_FAILURE() << connections.size() << " connections";
    return "?";
  }
  return test::read_link_answer(connections[0].bytes, 5).info;
}

class TrawlexResolveTest : public ::testing::Test {
 protected:
  test::SandboxWeb web;
};

TEST_F(TrawlexResolveTest, APageOfEachLoadedSiteGivesItsMediaAndItself) {
  const struct {
    const char* page;
    const char* media;
  } cases[] = {
      // The redirect probe finds no redirect and gives the media address percent-decoded.
      {"http://www.osprel.example/watch/lt01v1os/", "http://cdn.osprel.example/media/lt01v1os.mp4?__gda__="},
      {"http://www.lunbi.example/videos/lt01v1lu/", "http://media.lunbi.example/media/lt01v1lu.mp4"},
      {"http://www.pelvar.example/video/lt01v1pe", "http://media.pelvar.example/media/lt01v1pe.mp4"},
      {"http://www.corvan.example/watch?v=lt01v1co", "http://media.corvan.example/media/lt01v1co.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string payload = resolve(c.page);
    const size_t line_end = payload.find('\n');
    ASSERT_NE(line_end, std::string::npos) << payload;
    EXPECT_EQ(payload.substr(0, std::string(c.media).size()), c.media) << payload;
    EXPECT_EQ(payload.substr(line_end + 1), std::string(c.page) + "\n");
  }
}

TEST_F(TrawlexResolveTest, UnknownDeadOrUnplayablePagesGiveNothing) {
  for (const char* page : {"http://www.nowhere.example/watch/x", "http://www.lunbi.example/videos/zz9lu/",
                           "http://www.pelvar.example/video/lt03v6pe", ""}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(resolve(page), "");
  }
}

}  // namespace
}  // namespace qv
