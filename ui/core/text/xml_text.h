// The text of an XML element as its format defines it: Last.fm's replies are XML, and a name
// in them is XML text, decoded exactly once (not percent-decoded: "100% Rain" and "+Plus" are
// what they say).
#pragma once

#include <string>
#include <string_view>

namespace qv::ui {

// One left-to-right pass: the five predefined references (&amp; &lt; &gt; &quot; &apos;) and
// the character references &#digits; and &#xhex; become their characters (a reference to code
// 0, a surrogate or beyond U+10FFFF becomes U+FFFD; one beyond U+FFFF a surrogate pair). Any
// other "&" stays as it is, and a decoded character is never read again. A text wholly inside
// a CDATA section ("<![CDATA[" ... "]]>") is that section's content, as it is.
std::u16string decode_xml_text(std::u16string_view text);

}  // namespace qv::ui
