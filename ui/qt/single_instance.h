// One running program per user session: the first start listens on a local socket named after
// the search window's title; a later start asks it to show its search window and ends.
#pragma once

#include <QLocalServer>
#include <functional>
#include <string>

namespace qv::ui {

// The socket's path: the user's runtime folder ($XDG_RUNTIME_DIR, private to the user), else
// the temporary folder ($TMPDIR, else /tmp), + "/" + name.
std::string instance_socket_path(const std::string& name);

// Asks a running program to show its search window. True when one answered the door; works
// without a QApplication, so that a second start creates nothing.
bool ask_running_instance(const std::string& name);

// The first start's side: on_show runs for every later start.
class InstanceServer {
 public:
  bool listen(const std::string& name, std::function<void()> on_show);

 private:
  QLocalServer server_;
  std::function<void()> on_show_;
};

}  // namespace qv::ui
