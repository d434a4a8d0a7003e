// The agent's ten positional parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::agent {

struct LinkSpec {
  int64_t mode = 0;  // 1 = loop-back, 2 = central server, anything else = no link
  int64_t port = 0;
};

struct CommandLine {
  std::u16string job_code;
  std::u16string job_text;
  std::u16string answer_id;  // echoed as received
  std::u16string echo_a;
  std::u16string echo_b;
  LinkSpec link1;
  LinkSpec link2;

  // An "INFO 1.0" answer goes out only for a positive identifier and an echo value B of 0 or
  // more.
  bool wants_info_answer() const;
};

// Decimal integer as the parameters are read: leading spaces, an optional sign, then digits up
// to the first other character; no digits (or an empty text) reads as 0.
int64_t parse_decimal(std::u16string_view text);

// Parameters 1 to 10 (args excludes the program name); missing ones read as empty text. Bytes
// are taken as UTF-8.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace qv::agent
