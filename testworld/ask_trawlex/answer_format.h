// Readable forms of the agent's answers for a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::starter {

// What can be said of a media address beyond the address itself (say "3:52, 192 kb/s
// stereo"); empty when nothing.
using MediaNote = std::function<std::string(std::string_view media)>;

// Splits a burst of messages ("INFO 1.0" ... 0x03 0x07, "SONG 1.0" ...) and writes each one
// readably: what it is in a user's words ("the agent's first answer: the top result"), then its
// payload: a JSON track list one entry a line, a song job's top result as its video page, site
// and media file (with the note on the media as what was measured), a selection listing and a
// version list one video a line with its title, site and length.
std::string describe_answers(std::string_view bytes, const MediaNote& note = {});

// "m:ss" of whole seconds.
std::string minutes(long seconds);

}  // namespace qv::starter
