/*
 * Listens on a local socket that only the user's own processes may keep, and for each connection
 * checks the peer's owner against the effective user id before reading anything. Accepted sockets
 * run on_show whenever the bytes read contain "show", and delete themselves on disconnect; refused
 * ones are reported, aborted and deleted.
 */
#include "ui/qt/single_instance.h"

#include <unistd.h>

#include <QLocalSocket>
#include <cstdio>

#include "platform/net/peer_owner.h"

namespace qv::ui {

bool InstanceServer::listen(const std::string& path, std::function<void()> on_show,
                            std::function<void(const std::string&)> on_refused) {
  on_show_ = std::move(on_show);
  on_refused_ = std::move(on_refused);
  // The callbacks are stored even when an empty path returns false here, before anything is
  // removed or listened on.
  if (path.empty()) return false;
  const QString socket_path = QString::fromStdString(path);
  QLocalServer::removeServer(socket_path);  // a socket left behind by a program that died
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socket_path)) return false;
  QObject::connect(&server_, &QLocalServer::newConnection, [this] {
    // One newConnection signal can stand for several waiting connections, so all of them are
    // drained.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      const net::PeerOwner owner =
          net::unix_peer_owner(static_cast<int>(socket->socketDescriptor()));
      // A peer whose owner cannot be found out is refused just like another user's.
      if (!owner.known || owner.uid != geteuid()) {
        std::fprintf(stderr, "quaverly: closed a connection of %s to the instance socket\n",
                     net::describe(owner).c_str());
        if (on_refused_) on_refused_(net::describe(owner));
        socket->abort();
        socket->deleteLater();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      const auto read = [this, socket] {
        if (socket->readAll().contains("show") && on_show_) on_show_();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, read);
      // Reads bytes already buffered before readyRead was connected, which that signal would not
      // report again.
      if (socket->bytesAvailable() > 0) read();
    }
  });
  return true;
}

}  // namespace qv::ui
