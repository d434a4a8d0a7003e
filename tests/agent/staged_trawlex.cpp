/*
 * Builds the command lines that run trawlex the way a starter does, and parses the bytes one link
 * listener received into a LinkAnswer. command_in wraps any program in a shell so that it starts
 * inside a chosen folder, and trawlex_args fills trawlex's ten positional parameters.
 * read_link_answer checks the INFO frame and the optional SONG frame, and reports any mismatch as
 * a gtest failure instead of throwing.
 */
#include "tests/agent/staged_trawlex.h"

#include <gtest/gtest.h>

namespace qv::test {

std::vector<std::string> Command::line() const {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

Command command_in(const std::string& folder, const std::string& program,
                   const std::vector<std::string>& args) {
  // The shell gets "sh" as $0 and folder as $1. After cd, shift drops the folder so that "$@" is
  // the program and its args. exec then replaces the shell, keeping the same process id. Because
  // folder is passed as an argument, it needs no quoting.
  Command command{"/bin/sh", {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, program}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> trawlex_args(const std::string& job, const std::string& text, int id,
                                      uint16_t port1, uint16_t port2) {
  return {job, text, "0", std::to_string(id), "0", "0",
          "1", std::to_string(port1), port2 ? "1" : "0", std::to_string(port2)};
}

LinkAnswer read_link_answer(const std::string& bytes, int id) {
  LinkAnswer answer;
  // For id 5 the head is "INFO 1.0\x035\x030\x030\x03". Its two "0" fields are the echo values
  // that trawlex_args always sends.
  const std::string info_head = "INFO 1.0\x03" + std::to_string(id) + "\x03" "0\x03" "0\x03";
  EXPECT_EQ(bytes.rfind(info_head, 0), 0u) << bytes;
  const size_t info_end = bytes.find("\x03\x07");
  // This is checked again, so a mismatch returns an empty answer instead of cutting the string at
  // offsets that mean nothing.
  if (bytes.rfind(info_head, 0) != 0 || info_end == std::string::npos) {
    ADD_FAILURE() << "no INFO 1.0 for " << id << ": " << bytes;
    return answer;
  }
  answer.info = bytes.substr(info_head.size(), info_end - info_head.size());
  const std::string rest = bytes.substr(info_end + 2);
  // When nothing follows the INFO frame, no song came and has_song stays false.
  if (rest.empty()) return answer;
  const std::string song_head = "SONG 1.0\x03" + std::to_string(id) + "\x03";
  EXPECT_EQ(rest.rfind(song_head, 0), 0u) << rest;
  EXPECT_EQ(rest.substr(rest.size() - 2), "\x03\x07");
  answer.song = rest.substr(song_head.size(), rest.size() - song_head.size() - 2);
  answer.has_song = true;
  return answer;
}

}  // namespace qv::test
