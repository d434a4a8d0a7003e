// What agents send on their links: "INFO 1.0" and "SONG 1.0" messages, UTF-8, fields parted by
// code 3 and each message ended by code 3 and code 7. A connection may deliver them in any
// pieces; the reader puts the pieces together and hands out whole messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::central {

struct Version {
  std::u16string title;
  std::u16string page_url;
  int64_t seconds = 0;
};

// A resolved song as a "SONG 1.0" payload gives it.
struct SongVersions {
  std::u16string key;  // lower-cased artist + "  " + title
  std::u16string artist;
  std::u16string title;
  std::vector<Version> versions;
};

struct LinkMessage {
  enum Kind { kInfo, kSong, kOther } kind = kOther;
  std::u16string id;
  std::u16string top_page;      // INFO: line 2 of the payload, trimmed
  std::optional<SongVersions> song;  // SONG: when the payload has its head
};

// The song of a "SONG 1.0" payload: the three head fields and every version field that is
// followed by code 1, split at code 2 into title, page and seconds; versions without a page
// are left out. Nothing when the head is incomplete.
std::optional<SongVersions> read_song_payload(std::u16string_view payload);

// One whole message (without its ending code 3 code 7).
LinkMessage read_message(std::string_view utf8);

class LinkReader {
 public:
  // Messages larger than this are dropped with what came with them (a peer that never ends
  // its message cannot fill the memory).
  static constexpr size_t kLargestMessage = 4 * 1024 * 1024;

  // Adds received bytes; returns the messages they completed.
  std::vector<LinkMessage> add(std::string_view bytes);

 private:
  std::string pending_;
};

}  // namespace qv::central
