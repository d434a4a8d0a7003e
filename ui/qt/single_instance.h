// The first start's side of the single-instance socket (ui/core/app/instance_socket.h): it
// listens at the socket's place, and only the user's own processes are heard there.
#pragma once

#include <QLocalServer>
#include <functional>
#include <string>

namespace qv::ui {

class InstanceServer {
 public:
  // Listens at path (a socket left there by a program that died is replaced); on_show runs for
  // every later start of the user's own. A connection of another user is closed before a byte
  // of it is read, and said on standard error and to on_refused (whose it was).
  bool listen(const std::string& path, std::function<void()> on_show,
              std::function<void(const std::string& whose)> on_refused = {});

 private:
  QLocalServer server_;
  std::function<void()> on_show_;
  std::function<void(const std::string&)> on_refused_;
};

}  // namespace qv::ui
