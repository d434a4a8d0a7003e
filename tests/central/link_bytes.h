// The bytes of agents' link messages, for the central server's tests.
#pragma once

#include <string>
#include <vector>

#include "central/protocol/versions_request.h"
#include "platform/md5/md5.h"

namespace qv::central::test {

inline std::string song_message(const std::string& id, const std::string& payload) {
  return "SONG 1.0\x03" + id + "\x03" + payload + "\x03\x07";
}

inline std::string info_message(const std::string& id, const std::string& payload) {
  return "INFO 1.0\x03" + id +
         "\x03"
         "0\x03"
         "0\x03" +
         payload + "\x03\x07";
}

// A song payload: key, artist and title, then each version as title, page and seconds.
struct PayloadVersion {
  std::string title;
  std::string page;
  int seconds = 200;
};
inline std::string song_payload(const std::string& artist, const std::string& title,
                                const std::vector<PayloadVersion>& versions) {
  auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  std::string payload =
      lower(artist) + "  " + lower(title) + "\x01" + artist + "\x01" + title + "\x01";
  for (const PayloadVersion& v : versions) {
    payload += v.title + "\x02" + v.page + "\x02" + std::to_string(v.seconds) + "\x01";
  }
  return payload;
}

// The target of a versions request for names that need no escape but their spaces, signed as
// the desktop program signs it.
inline std::string versions_target(const std::string& artist, const std::string& title,
                                   int limit) {
  auto encoded = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  };
  return "/?getversions=" + std::to_string(limit) + "&artist=" + encoded(artist) + "&title=" +
         encoded(title) + "&key=" + md5::hex_digest(artist + title + std::string(kSignatureSalt));
}

// How many versions a reply (UTF-16 little-endian, as it comes) lists.
inline size_t versions_in_reply(const std::string& utf16le) {
  size_t found = 0;
  for (size_t at = utf16le.find(std::string("\"\0u\0r\0l\0\"\0", 10)); at != std::string::npos;
       at = utf16le.find(std::string("\"\0u\0r\0l\0\"\0", 10), at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace qv::central::test
