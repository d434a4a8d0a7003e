/*
 * Finds a private folder for the single-instance socket and lets a second start reach the first.
 * instance_socket_place tries $XDG_RUNTIME_DIR first, then a per-user folder under TMPDIR or /tmp.
 * It accepts either only when is_private_folder confirms a real directory owned by the effective
 * user with no group or other permission bits. ask_running_instance connects to the returned path,
 * checks the peer's user, and only then sends the show line.
 */
#include "ui/core/app/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/net/peer_owner.h"

namespace qv::ui {
namespace {

// The whole request; sizeof counts the terminating NUL, so sizeof kShow - 1 sends exactly the five
// bytes ending in the newline.
constexpr char kShow[] = "show\n";

// A lone "/" is kept because the loop stops at size 1; "/run/x//" becomes "/run/x" so joining with
// "/" gives one separator.
std::string without_final_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool is_private_folder(const std::string& folder, std::string& why_not) {
  struct stat info {};
  // lstat rather than stat, so a symbolic link is examined itself and fails the directory test
  // instead of being followed.
  if (lstat(folder.c_str(), &info) != 0) {
    why_not = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    why_not = folder + ": not a folder of its own (a link, or no folder)";
  } else if (info.st_uid != geteuid()) {
    why_not = folder + ": belongs to user " + std::to_string(info.st_uid);
  } else if ((info.st_mode & 077) != 0) {
    why_not = folder + ": other users may enter it";
  } else {
    return true;
  }
  return false;
}

InstancePlace instance_socket_place(const std::string& name) {
  InstancePlace place;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string why_not;
  if (runtime && *runtime) {
    const std::string folder = without_final_slashes(runtime);
    // why_not keeps this folder's failure so it can be joined to a later failure of the fallback.
    if (is_private_folder(folder, why_not)) {
      place.path = folder + "/" + name;
      return place;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string own =
      without_final_slashes(tmp && *tmp ? tmp : "/tmp") + "/quaverly-" + std::to_string(geteuid());
  // EEXIST is accepted because the folder may remain from an earlier start; its fitness is then
  // decided by is_private_folder, not by the mode given to mkdir.
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    place.error = own + ": " + std::strerror(errno);
  } else if (!is_private_folder(own, place.error)) {
    // Someone else's, or open to others: nothing of the program goes there.
  } else {
    place.path = own + "/" + name;
  }
  // Both reasons are reported only when both places failed; when the fallback worked, error stays
  // empty and the first complaint is dropped.
  if (!why_not.empty() && !place.error.empty()) place.error = why_not + "; " + place.error;
  return place;
}

bool ask_running_instance(const std::string& path) {
  sockaddr_un address{};
  // sun_path must also hold the NUL copied below, so a path as long as sun_path is refused rather
  // than cut short.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // The owner is checked before anything is sent, so a socket of another user receives no bytes.
    const net::PeerOwner owner = net::unix_peer_owner(fd);
    // True needs all five bytes accepted in one call; MSG_NOSIGNAL makes a closed peer an error
    // return instead of SIGPIPE.
    answered = owner.known && owner.uid == geteuid() &&
               send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == sizeof kShow - 1;
  }
  close(fd);
  return answered;
}

}  // namespace qv::ui
