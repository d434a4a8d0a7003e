// What a song job asks for, read from its job text: the song job text of jobs "2", "3" and
// "7" (fields separated by code 1: search text, artist, title, expected duration in ms,
// duration flag, exclusion list), or the URL job text of job "5" (page URL, artist, title,
// expected duration in ms, duration flag). Every control character in the search text, the
// artist and the title reads as a space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::agent {

struct SongRequest {
  std::u16string page_url;         // URL jobs only
  std::u16string search_text;      // as given (song jobs) or title + " " + artist (URL jobs)
  std::u16string artist_received;  // trimmed, as it goes into the versions' head
  std::u16string title_received;
  int32_t expected_seconds = 0;    // 0: unknown
  bool duration_known = false;     // the duration flag
  std::u16string exclusion_list;   // lower-cased; URL jobs have none
};

// The expected duration in whole seconds of a millisecond text (leading digits, 0 when there
// are none): divided by 1000; when a second division is allowed and the result still ends in
// "000", divided once more (a starter that sent microseconds).
int32_t expected_seconds(std::u16string_view milliseconds, bool second_division);

SongRequest read_song_job_text(std::u16string_view job_text);
SongRequest read_url_job_text(std::u16string_view job_text);

}  // namespace qv::agent
