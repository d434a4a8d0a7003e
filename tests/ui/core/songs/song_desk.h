// The main loop with its page server on a free port of 127.0.0.1, a plain-record window port,
// listed songs and a data folder with the pages' pictures: what the song tests drive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/encoding.h"
#include "tests/support/raw_client.h"
#include "tests/ui/core/desk_fixture.h"
#include "ui/core/songs/local_addresses.h"

namespace qv::ui::test {

using qv::test::RawClient;

// A reply split into its header (with the empty line) and its body as text.
struct Reply {
  std::string header;
  std::u16string body;
  std::string body_utf8() const { return text::utf16_to_utf8(body); }
};

inline Reply split_reply(const std::string& bytes) {
  Reply reply;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.header = bytes.substr(0, end + 4);
  reply.body = text::from_utf16le(std::string_view(bytes).substr(end + 4));
  return reply;
}

inline std::string message(const std::string& kind, const std::string& id,
                           const std::string& rest) {
  return kind + "\x03" + id + "\x03" + rest + "\x03\x07";
}
// "INFO 1.0" with echo values 0 and 0 and the payload media + "\n" + page + "\n".
inline std::string info_message(const std::string& id, const std::string& page) {
  return message("INFO 1.0", id,
                 "0\x03"
                 "0\x03http://media.example/m.mp4\n" +
                     page + "\n");
}
// "SONG 1.0" with the head and versions (title, address, seconds), each followed by code 1.
struct Sent {
  std::string title;
  std::string address;
  std::string seconds;
};
inline std::string song_message(const std::string& id, const std::vector<Sent>& versions) {
  std::string payload = "the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01";
  for (const Sent& v : versions)
    payload += v.title + "\x02" + v.address + "\x02" + v.seconds + "\x01";
  return message("SONG 1.0", id, payload);
}

class SongDesk : public DeskFixture {
 protected:
  void SetUp() override {
    agent.reset();
    write_file(folder.path() + "back.png", "back");
    write_file(folder.path() + "load.GIF", "load");
    DesktopConfig config = folder_config();
    config.language = language;
    config.data_folder = folder.path();
    make_desktop(config);
    desktop->set_song_opener([this](SongEntry& entry) { resolutions.push_back(entry.id); });
    ASSERT_TRUE(server.listen(0));
    desktop->set_page_server(&server);
    desktop->start({});
    cycle();
  }

  // Lists songs as one search finds them (entries 1, 2, ... in this order).
  void list(const std::vector<std::pair<std::u16string, std::u16string>>& songs) {
    port.text = u"songs " + text::from_ansi(std::to_string(++searches));
    desktop->post({EventKind::search_text_changed});
    cycle();
    for (const auto& [artist, title] : songs) {
      ASSERT_TRUE(channel->slot.put({artist, title, cover, channel->generation.load()}, nullptr));
      cycle();
    }
  }
  void open(int row) {
    desktop->post({EventKind::row_double_click, row});
    cycle();
  }
  SongEntry& entry(int id) { return *desktop->songs().find(id); }

  // Cycles until the client got something or was closed (at most 50 cycles).
  void serve(RawClient& client) {
    for (int i = 0; i < 50; ++i) {
      cycle();
      client.take();
      if (!client.received().empty() || client.closed()) return;
    }
  }
  // Sends bytes on the agent's connection and lets the loop take them.
  void agent_sends(const std::string& bytes) {
    if (!agent) agent = std::make_unique<RawClient>(server.port());
    ASSERT_TRUE(agent->send(bytes));
    for (int i = 0; i < 5; ++i) cycle();
  }
  // The text with the page server's preferred port (every ":3050") made the port the test's
  // server has.
  template <typename Text>
  Text on_port(Text text) const {
    using Char = typename Text::value_type;
    const Text preferred = {':', '3', '0', '5', '0'};
    Text real = {':'};
    for (char c : std::to_string(server.port())) real += static_cast<Char>(c);
    for (size_t at = text.find(preferred); at != Text::npos;
         at = text.find(preferred, at + real.size())) {
      text.replace(at, preferred.size(), real);
    }
    return text;
  }
  std::string on_port(const char* text) const { return on_port(std::string(text)); }
  std::u16string on_port(const char16_t* text) const { return on_port(std::u16string(text)); }

  // The reply to one GET of target ("/?songinfo=1") on a connection of its own; empty when
  // the connection was closed without one.
  std::string get(const std::string& target) {
    RawClient client(server.port());
    EXPECT_TRUE(
        client.send(on_port("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n")));
    serve(client);
    return client.received();
  }

  std::u16string language = u"en-us";
  RowImage cover;  // the cover every song listed from now on has
  PageServer server;
  std::unique_ptr<RawClient> agent;
  std::vector<int> resolutions;  // entries whose resolution was started
  int searches = 0;
};

}  // namespace qv::ui::test
