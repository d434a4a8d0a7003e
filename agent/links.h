// The agent's two one-way TCP links: opened once at start, answers only, never read.
#pragma once

#include <memory>
#include <string_view>

#include "agent/command_line.h"

namespace qv::agent {

class Links {
 public:
  Links();
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // Opens link 1, then link 2; a failed or skipped connection leaves that link closed.
  void open(const LinkSpec& link1, const LinkSpec& link2);
  bool any_open() const;

  // The message as UTF-8, one send on link 1, then at once on link 2.
  void send_info(std::u16string_view message);
  // The message on link 1, then after 100 ms on link 2.
  void send_song(std::u16string_view message);

  // 200 ms, then 101 rounds of polling link 1 (whatever it reports is discarded) and 10 ms.
  void linger();
  // Closes link 1, then link 2.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::agent
