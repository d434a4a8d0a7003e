// The media/page pair that jobs "1", "3", "5" and "7" answer with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv::agent {

// Where a media link really points (the redirect probe).
using Redirect = std::function<std::u16string(std::u16string_view link)>;

// The redirect probe on the session.
Redirect session_redirect(qinet* session);

// For a text that carries a media link (the first <a href="..."> in it): the link after the
// redirect probe, "\n", the page address, "\n"; empty without a link. A redirect that points
// anywhere but an outside web address (a relative or local one, another scheme, a control
// character) is not taken: the link stays as the probe found it.
std::u16string media_page_pair(const Redirect& redirect, std::u16string_view text_with_link,
                               std::u16string_view page_url);

}  // namespace qv::agent
