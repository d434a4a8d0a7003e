#include "agent/song_job/song_request.h"

#include <string>
#include <vector>

#include "common/markers.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::agent {
namespace {

// The job text's fields; one more code 1 is appended first, so a missing last field is empty.
std::vector<std::u16string> fields(std::u16string_view job_text) {
  std::vector<std::u16string> parts = split_fields(std::u16string(job_text) + u"\x01", u"\x01");
  parts.resize(std::max<size_t>(parts.size(), 7));
  return parts;
}

// A name of the job text. It came from outside (a song list filled from the web): a control
// character left in it would part the fields of the answers it goes into.
std::u16string name(std::u16string_view field) {
  return text::without_controls(field);
}

// Leading blanks, a sign and digits, as far as they go, as a 64-bit number; 0 without digits.
int64_t leading_integer(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < INT64_MAX / 10) value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

int32_t clamp32(int64_t value) {
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

}  // namespace

int32_t expected_seconds(std::u16string_view milliseconds, bool second_division) {
  int64_t seconds = leading_integer(milliseconds) / 1000;
  if (second_division && std::to_string(seconds).ends_with("000")) seconds /= 1000;
  return clamp32(seconds);
}

SongRequest read_song_job_text(std::u16string_view job_text) {
  const std::vector<std::u16string> f = fields(job_text);
  SongRequest request;
  request.search_text = name(f[0]);
  request.artist_received = trim_spaces(name(f[1]));
  request.title_received = trim_spaces(name(f[2]));
  request.expected_seconds = expected_seconds(f[3], true);
  request.duration_known = leading_integer(f[4]) != 0;
  request.exclusion_list = text::to_lower(f[5]);
  return request;
}

SongRequest read_url_job_text(std::u16string_view job_text) {
  const std::vector<std::u16string> f = fields(job_text);
  SongRequest request;
  request.page_url = f[0];
  request.artist_received = trim_spaces(name(f[1]));
  request.title_received = trim_spaces(name(f[2]));
  request.search_text = name(f[2]) + u" " + name(f[1]);
  request.expected_seconds = expected_seconds(f[3], false);
  request.duration_known = leading_integer(f[4]) != 0;
  return request;
}

}  // namespace qv::agent
