// tarvik's page resolution, shared by GetStreamURL, GetMovieFLV and GetVideoInfos.
#pragma once

#include <string>
#include <string_view>

namespace qv::plugin::tarvik {

// GetStreamURL: media + "\n" + title; "locked" in place of the media when the site refuses the
// video (or the login was wrong).
std::u16string stream_url(std::u16string_view page_url, std::u16string_view known_title);

}  // namespace qv::plugin::tarvik
