/*
 * Builds a user-agent text from random draws. compose_browser_identity first asks random for a
 * look from 0 to 5, then for the version numbers, and assembles fixed pieces around them.
 * default_random supplies the draws from a randomly seeded engine.
 */
#include "common/browser_identity.h"

#include <memory>
#include <random>

namespace qv {
namespace {

std::u16string decimal(int value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

RandomFn default_random() {
  // The engine is held by shared_ptr, so every copy of the returned function advances the same
  // sequence.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](int max) { return std::uniform_int_distribution<int>(0, max)(*engine); };
}

std::u16string compose_browser_identity(const RandomFn& random) {
  const int look = random(5);
  // Look 5 returns before the Mozilla draw, so it uses only the Opera number, 55 to 61.
  if (look == 5) {
    return u"Opera/9." + decimal(random(6) + 55) + u" (Windows NT 5.1; U; de) Presto/2.1.1";
  }
  const std::u16string clr = u".NET CLR 3.5.30729";
  const std::u16string webkit = u"AppleWebKit/525.19 (KHTML, like Gecko)";
  // Drawn for looks 0 to 4 even though look 3 ignores it, which keeps the draw order fixed: draws
  // 2, 1, 0 give Mozilla/4.0 with MSIE 6.0.
  const std::u16string mozilla = u"Mozilla/" + decimal(random(2) + 3) + u".0";
  switch (look) {
    case 0:
      return mozilla +
             u" (Windows; U; Windows NT 5.1; en; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3 (" +
             clr + u")";
    case 1:
      return mozilla + u" (Windows; U; Windows NT 5.1; en-US) " + webkit +
             u" Version/3.1.2 Safari/525.21";
    case 2:
      return mozilla + u" (compatible; MSIE " + decimal(random(1) + 6) +
             u".0; Windows NT 5.1; .NET CLR 2.0.50727; .NET CLR 3.0.4506.2152; " + clr + u"; FDM)";
    case 3:
      return u"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US) " + webkit +
             u" Chrome/0.3.154.9 Safari/525.19";
    default:
      return mozilla +
             u"(Windows; U; Windows NT 5.1; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3";
  }
}

}  // namespace qv
