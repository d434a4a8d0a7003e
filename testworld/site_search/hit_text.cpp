/*
 * Reads a search record's newline-separated fields by position and writes the record as UTF-8
 * text. Field 2 tells a hit from anything else. A hit becomes its title line followed by an
 * indented line with its length, views and page address.
 */
#include "testworld/site_search/hit_text.h"

#include "common/markers.h"
#include "platform/text/encoding.h"

namespace qv::site_search {
namespace {

// These are field positions counted from 0, so kPageUrl is 3, kViews is 6 and kLength is 8.
enum Field : size_t { kMark = 2, kPageUrl, kThumbnail, kTitle, kViews, kRating, kLength };

std::string utf8(std::u16string_view text) {
  return text::utf16_to_utf8(text);
}

}  // namespace

bool is_hit(std::u16string_view record) {
  return field_at(record, u"\n", kMark) == u"Neuer Film";
}

std::string describe_record(std::u16string_view record) {
  if (!is_hit(record)) {
    return "(the site gave a hit without a page address)\n";
  }
  const std::u16string title = field_at(record, u"\n", kTitle);
  const std::u16string length = field_at(record, u"\n", kLength);
  const std::u16string views = field_at(record, u"\n", kViews);
  std::string out = (title.empty() ? std::string("(no title)") : utf8(title)) + "\n    ";
  out += length.empty() ? "length unknown" : utf8(length);
  out += ", ";
  // A views field of -1 counts as unknown, just like an empty one.
  out += views.empty() || views == u"-1" ? "views unknown" : utf8(views) + " views";
  out += ", " + utf8(field_at(record, u"\n", kPageUrl)) + "\n";
  return out;
}

}  // namespace qv::site_search
