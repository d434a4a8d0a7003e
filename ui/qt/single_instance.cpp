#include "ui/qt/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cstdlib>
#include <cstring>

namespace qv::ui {
namespace {

constexpr char kShow[] = "show\n";

}  // namespace

std::string instance_socket_path(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = runtime && *runtime ? runtime : tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + name;
}

bool ask_running_instance(const std::string& name) {
  const std::string path = instance_socket_path(name);
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == sizeof kShow - 1;
  close(fd);
  return answered;
}

bool InstanceServer::listen(const std::string& name, std::function<void()> on_show) {
  on_show_ = std::move(on_show);
  const QString path = QString::fromStdString(instance_socket_path(name));
  QLocalServer::removeServer(path);  // a socket left behind by a program that died
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path)) return false;
  QObject::connect(&server_, &QLocalServer::newConnection, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      const auto read = [this, socket] {
        if (socket->readAll().contains("show") && on_show_) on_show_();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, read);
      if (socket->bytesAvailable() > 0) read();
    }
  });
  return true;
}

}  // namespace qv::ui
