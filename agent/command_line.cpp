/*
 * Reads the ten positional parameters into a CommandLine, texts as UTF-16 and link modes and ports
 * through a lenient decimal reader.
 */
#include "agent/command_line.h"

#include <limits>

#include "platform/text/encoding.h"

namespace qv::agent {

int64_t parse_decimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  // Stops growth before value * 10 + digit could pass the int64 maximum: at kLimit itself, adding
  // a 9 still ends 8 below the maximum.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value > kLimit) break;  // absurdly long numbers stop growing
    value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

bool CommandLine::wants_info_answer() const {
  // A missing or non-numeric identifier reads as 0, so it suppresses the answer, as does a
  // negative echo B.
  return parse_decimal(answer_id) > 0 && parse_decimal(echo_b) >= 0;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  auto param = [&args](size_t position) {
    // Positions count from 1, so param(k) reads args[k - 1]; any position past the end gives empty
    // text.
    return position <= args.size() ? text::utf8_to_utf16(args[position - 1]) : std::u16string();
  };
  CommandLine line;
  line.job_code = param(1);
  line.job_text = param(2);
  // Parameter 3, the starter's tick count, is not used.
  line.answer_id = param(4);
  line.echo_a = param(5);
  line.echo_b = param(6);
  line.link1 = {parse_decimal(param(7)), parse_decimal(param(8))};
  line.link2 = {parse_decimal(param(9)), parse_decimal(param(10))};
  return line;
}

}  // namespace qv::agent
