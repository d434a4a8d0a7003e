#include "agent/links.h"

#include <chrono>
#include <thread>

#include "agent/server_settings.h"
#include "platform/net/tcp_client.h"
#include "platform/text/encoding.h"

namespace qv::agent {
namespace {

// How long the loop-back listener's side of a new link may take to finish its handshake before
// its owner can be told.
constexpr int kOwnerWaitMs = 200;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void connect_link(net::TcpClient& client, const LinkSpec& spec) {
  const auto host = host_for_link_mode(spec.mode);
  if (!host || spec.port < 1 || spec.port > 65535) return;
  if (!client.connect(*host, static_cast<uint16_t>(spec.port))) return;
  // Every account of the machine can listen on the loop-back address: the answers go only to a
  // program of the agent's own user.
  if (spec.mode == kLinkLoopback && !client.peer_is_own_user(kOwnerWaitMs)) client.close();
}

void send_if_open(net::TcpClient& client, const std::string& bytes) {
  if (client.is_open()) client.send(bytes);  // a broken link loses its answer silently
}

}  // namespace

struct Links::State {
  net::TcpClient link1;
  net::TcpClient link2;
};

Links::Links() : state_(std::make_unique<State>()) {}
Links::~Links() = default;

void Links::open(const LinkSpec& link1, const LinkSpec& link2) {
  connect_link(state_->link1, link1);
  connect_link(state_->link2, link2);
}

bool Links::any_open() const { return state_->link1.is_open() || state_->link2.is_open(); }

void Links::send_info(std::u16string_view message) {
  const std::string bytes = text::utf16_to_utf8(message);
  send_if_open(state_->link1, bytes);
  send_if_open(state_->link2, bytes);
}

void Links::send_song(std::u16string_view message) {
  const std::string bytes = text::utf16_to_utf8(message);
  send_if_open(state_->link1, bytes);
  pause_ms(100);
  send_if_open(state_->link2, bytes);
}

void Links::linger() {
  pause_ms(200);
  for (int round = 0; round < 101; ++round) {
    if (state_->link1.is_open()) state_->link1.poll(0);
    pause_ms(10);
  }
}

void Links::close() {
  state_->link1.close();
  state_->link2.close();
}

}  // namespace qv::agent
