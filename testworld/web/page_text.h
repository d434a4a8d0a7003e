// Small text pieces the site pages share.
#pragma once

#include <string>
#include <string_view>

namespace qv::web {

// &, <, >, " and ' as character references (&amp; &lt; &gt; &quot; &#039;).
std::string html_escape(std::string_view text);

// Like html_escape, and every non-ASCII character as a decimal reference (&#233;).
std::string html_escape_ascii(std::string_view utf8);

// Every byte outside A-Z a-z 0-9 . _ - as %XX (upper-case hexadecimal).
std::string percent_encode(std::string_view bytes);

// UTF-8 text as ISO-8859-1 bytes; characters beyond U+00FF as decimal references (&#1052;).
std::string latin1_with_references(std::string_view utf8);

// The ASCII letters and digits of a text, lower-cased, each run of other characters as one "-"
// ("Crème Brûlée (Live)" gives "cr-me-br-l-e-live"); "video" when none are left.
std::string slug(std::string_view text);

// Digits grouped by three with sep ("1.234.567").
std::string group_thousands(long long n, char sep);

// A JSON string body: quotes, backslashes and control characters escaped, and "/" as "\/".
std::string json_escape(std::string_view text);

// The decoded value of a form or query field of a raw "a=b&c=d" text; "+" counts as a space.
// A value that is not UTF-8 is taken as Latin-1 and returned as UTF-8.
std::string form_field(std::string_view form, std::string_view key);

}  // namespace qv::web
