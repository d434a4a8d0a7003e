// Decoding of HTML character references and percent escapes in scraped text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv {

// A named reference and the one character it becomes.
struct NamedReference {
  std::u16string_view name;
  char16_t value;
};

// The named lists, each in the order in which its references are replaced.
// kFullReferences: the agent and the desktop program. kShortReferences and
// kExtendedReferences: the two lists the site plug-ins carry.
extern const std::span<const NamedReference> kFullReferences;
extern const std::span<const NamedReference> kShortReferences;
extern const std::span<const NamedReference> kExtendedReferences;

// Each "%" with two hexadecimal digits (either case) becomes the character of that byte value
// and each "+" a space, in one left-to-right pass. A "%" without two hexadecimal digits after
// it ends the text there, and so does an escape of code 0.
std::u16string percent_decode(std::u16string_view text);

// Replaces every occurrence of each named reference, one reference after the other in the
// list's order.
std::u16string replace_named_references(std::u16string_view text,
                                        std::span<const NamedReference> list);

// One left-to-right pass over the decimal references "&#digits;" (or without ";"). A reference
// becomes the character of the low 16 bits of its value (nothing when those are 0, "&#" without
// digits reads as 0); a reference that decoding produces is not decoded again.
std::u16string decode_numeric_references(std::u16string_view text);

// Named list, then "<wbr>" removal, then the numeric pass; with percent_first, the percent
// decoding runs before all of them.
std::u16string decode_html(std::u16string_view text, std::span<const NamedReference> list,
                           bool percent_first);

// The full form used by the agent and the desktop program.
std::u16string ReplaceHTMLStrings(std::u16string_view text);

// Text out of an HTML page (an element's text or an attribute's value): the full form's named
// list, "<wbr>" removal and numeric pass, without its percent step. A name in a page is not
// URL-encoded, so "100% Rain" and "+Plus" stay what they are.
std::u16string decode_html_text(std::u16string_view text);

}  // namespace qv
