/*
 * Tests compose_browser_identity by feeding it scripted random answers, then comparing both the
 * user-agent text it builds and the list of maxima it asked for. ScriptedRandom connects the two:
 * its fn() returns a closure bound to the struct, so the struct must outlive that RandomFn. Each
 * case also checks that every scripted answer was used, which catches an extra or a missing draw.
 * A separate test samples default_random directly.
 */
#include "common/browser_identity.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <utility>

namespace qv {
namespace {

// Answers from a script and records each Random(max) asked for.
struct ScriptedRandom {
  std::deque<int> answers;
  std::vector<int> asked;
  // The closure captures this and takes answers from the front in order, so the script must hold
  // exactly one answer for each draw the composer makes.
  RandomFn fn() {
    return [this](int max) {
      asked.push_back(max);
      int v = answers.front();
      answers.pop_front();
      return v;
    };
  }
};

struct IdentityCase {
  std::deque<int> answers;
  std::vector<int> expected_maxima;
  std::u16string expected;
};

class BrowserIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(BrowserIdentityTest, ComposesEachLook) {
  // The answers are copied from the case, so the parameter itself is never consumed; asked starts
  // empty.
  ScriptedRandom random{GetParam().answers, {}};
  EXPECT_EQ(compose_browser_identity(random.fn()), GetParam().expected);
  EXPECT_EQ(random.asked, GetParam().expected_maxima);
  // An empty deque shows that no scripted answer was left undrawn.
  EXPECT_TRUE(random.answers.empty());
}

// The first draw always has maximum 5 and picks one of six looks; the maxima after it depend on
// the look. For example, answers {2, 2, 0} ask for maxima 5, 2, 1, while {5, 0} asks for only 5
// and 6.
INSTANTIATE_TEST_SUITE_P(
    Looks, BrowserIdentityTest,
    testing::Values(
        IdentityCase{{0, 0}, {5, 2},
                     u"Mozilla/3.0 (Windows; U; Windows NT 5.1; en; rv:1.9.0.3) Gecko/2008092417 "
                     u"Firefox/3.0.3 (.NET CLR 3.5.30729)"},
        IdentityCase{{1, 1}, {5, 2},
                     u"Mozilla/4.0 (Windows; U; Windows NT 5.1; en-US) AppleWebKit/525.19 (KHTML, "
                     u"like Gecko) Version/3.1.2 Safari/525.21"},
        IdentityCase{{2, 2, 0}, {5, 2, 1},
                     u"Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 2.0.50727; "
                     u".NET CLR 3.0.4506.2152; .NET CLR 3.5.30729; FDM)"},
        IdentityCase{{2, 0, 1}, {5, 2, 1},
                     u"Mozilla/3.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727; "
                     u".NET CLR 3.0.4506.2152; .NET CLR 3.5.30729; FDM)"},
        // The major number is drawn and then discarded.
        IdentityCase{{3, 0}, {5, 2},
                     u"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US) AppleWebKit/525.19 (KHTML, "
                     u"like Gecko) Chrome/0.3.154.9 Safari/525.19"},
        // No space before the parenthesis.
        IdentityCase{{4, 2}, {5, 2},
                     u"Mozilla/5.0(Windows; U; Windows NT 5.1; en-US; rv:1.9.0.3) Gecko/2008092417 "
                     u"Firefox/3.0.3"},
        IdentityCase{{5, 0}, {5, 6}, u"Opera/9.55 (Windows NT 5.1; U; de) Presto/2.1.1"},
        IdentityCase{{5, 6}, {5, 6}, u"Opera/9.61 (Windows NT 5.1; U; de) Presto/2.1.1"}));

// 2000 draws of random(5) must all fall in 0..5 and together hit all six values, which shows the
// upper bound is inclusive.
TEST(DefaultRandomTest, StaysWithinRangeAndReachesBothEnds) {
  RandomFn random = default_random();
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = random(5);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
}  // namespace qv
