// Another account of the same machine, for the tests of what only the user's own processes may
// reach: peer-tool run under user id 65534 ("nobody", with no groups) by setpriv. It visits the
// test's servers as a stranger would, or listens where the programs under test might send.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {

inline constexpr uid_t kOtherUser = 65534;

// The command line that runs a program as the other user: setpriv and its flags, then program.
std::vector<std::string> as_other_user(const std::string& program,
                                       const std::vector<std::string>& args);

// What a visit of the other user came to.
struct Visit {
  bool ran = false;        // peer-tool ran and reported
  bool connected = false;  // the connection was made (the kernel's part: nothing read yet)
  bool closed = false;     // the server closed it within the wait
  std::string received;    // what the server sent
};

// Connects to 127.0.0.1:port as the other user, sends bytes, and reads until the server closes
// or wait_ms pass. serve, when given, is called meanwhile (the test's loop that turns a server).
Visit visit_as_other_user(uint16_t port, const std::string& bytes, int wait_ms,
                          const std::function<void()>& serve = {});
// The same on a Unix socket.
Visit visit_unix_as_other_user(const std::string& path, const std::string& bytes, int wait_ms);

// A crowd of the other user at 127.0.0.1:port for a while (see peer-tool crowd): count
// connections at once, each closed by the server replaced by a new one. Runs until its time is
// up or the process object goes.
bool start_crowd_as_other_user(process::PipedProcess& crowd, uint16_t port, int count, int seconds);

// A listener of the other user on a free port of 127.0.0.1, or on a Unix socket, taking
// connections for a while.
class OtherUsersListener {
 public:
  // Listens for wait_ms; false when it did not come up.
  bool start(int wait_ms);
  bool start_unix(const std::string& path, int wait_ms);
  uint16_t port() const { return port_; }
  // Waits for its time to end: the connections it accepted and everything they sent.
  int accepted();
  std::string received();

 private:
  void finish();
  process::PipedProcess process_;
  uint16_t port_ = 0;
  bool finished_ = false;
  int accepted_ = 0;
  std::string received_;
};

}  // namespace qv::test
