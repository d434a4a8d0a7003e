// trawlex of the ready-to-run tree run for one job the way a starter runs it, and its answers
// read back from the listeners of its links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

// A program and its arguments.
struct Command {
  std::string program;
  std::vector<std::string> args;
  // Everything, program first (for tracers that take one list).
  std::vector<std::string> line() const;
};

// Runs program (absolute, or relative to folder) with args in folder: starting a process knows
// no working directory, so a shell changes into it first.
Command command_in(const std::string& folder, const std::string& program,
                   const std::vector<std::string>& args);

// trawlex's ten parameters for a job answered under id: link 1 to a listener on 127.0.0.1 at
// port1, link 2 to one at port2 when given (0: none), the echo values "0" and "0".
std::vector<std::string> trawlex_args(const std::string& job, const std::string& text, int id,
                                      uint16_t port1, uint16_t port2 = 0);

// What one link delivered for id: the payloads of its INFO 1.0 and (when one came) its
// SONG 1.0. A head, an end or anything after them that is not as a starter reads it is a test
// failure.
struct LinkAnswer {
  std::string info;
  std::string song;
  bool has_song = false;
};
LinkAnswer read_link_answer(const std::string& bytes, int id);

}  // namespace qv::test
