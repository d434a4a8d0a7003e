// VP6 video in FLV for the sandbox: ffmpeg has no VP6 encoder, so a file written with Sorenson
// H.263 video (FLV codec id 2) is relabelled as VP6 (codec id 4) in every video tag and in the
// onMetaData "videocodecid". The frames stay H.263; whatever reads the container reports VP6.
#pragma once

#include <string>

namespace qv::web::media {

// False, with bytes unchanged, when they are not an FLV with at least one video tag of codec 2
// or 4 and whole tags throughout.
bool relabel_flv_as_vp6(std::string& bytes);

}  // namespace qv::web::media
