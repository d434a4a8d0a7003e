// What agents send on their links: "INFO 1.0" and "SONG 1.0" messages, UTF-8, fields parted by
// code 3 and each message ended by code 3 and code 7. A connection may deliver them in any
// pieces; the reader puts the pieces together and hands out whole messages.
//
// Every field is checked where the message enters: a field longer than kLongestField characters,
// or holding a control character (codes 0-31 and 127) other than the separators the format
// puts there (code 3 between message fields, code 1 and code 2 in the song payload, line feeds
// between the lines of the "INFO 1.0" payload), makes the whole message unusable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::central {

inline constexpr size_t kLongestField = 2048;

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
  enum Kind { kInfo, kSong, kOther, kRefused } kind = kOther;
  std::u16string id;
  std::u16string top_page;           // INFO: line 2 of the payload, trimmed
  std::optional<SongVersions> song;  // SONG: when the payload has its head
  std::string refusal;               // kRefused: which rule it broke
};

// The song of a "SONG 1.0" payload: the three head fields and every version field that is
// followed by code 1, split at code 2 into title, page and seconds; versions without a page
// are left out. Nothing when the head is incomplete.
std::optional<SongVersions> read_song_payload(std::u16string_view payload);

// One whole message (without its ending code 3 code 7). A message that breaks a field rule is
// kRefused.
LinkMessage read_message(std::string_view utf8);

class LinkReader {
 public:
  // A message larger than this (with its end) is never read: the reader drops what it holds,
  // takes no more bytes, and overflowed() says so; the connection is to be dropped.
  static constexpr size_t kLargestMessage = 256 * 1024;

  // Adds received bytes.
  void add(std::string_view bytes);
  // The next whole message received, in order; nothing until one has ended.
  std::optional<LinkMessage> next();
  // add() and every message it completed.
  std::vector<LinkMessage> take(std::string_view bytes);

  bool overflowed() const { return overflowed_; }
  // Bytes held: of whole messages not yet taken and of one begun.
  size_t held() const { return pending_.size() - start_; }
  // The memory the reader keeps for them: what the server's bound counts. Once the messages
  // it held are taken, a reader that grew for a large one gives that room back (it keeps at
  // most kKeptRoom, or four times what it still holds).
  size_t room() const { return pending_.capacity(); }
  // A message has begun and not yet ended.
  bool in_message() const;
  // A whole message waits to be taken (next() would give one).
  bool has_message() const;

 private:
  void check_size();
  void give_back_room();

  // Room a reader may keep beyond what it holds.
  static constexpr size_t kKeptRoom = 16 * 1024;

  std::string pending_;
  size_t start_ = 0;     // of the next message in pending_
  size_t searched_ = 0;  // pending_ holds no end before this (from start_)
  bool overflowed_ = false;
};

}  // namespace qv::central
