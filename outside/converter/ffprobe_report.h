// The report the converter prints for a media address: what ffprobe says of the media's
// length and streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::converter {

// The lines of ffprobe's output that make the report: the "Duration: " line, the audio stream
// lines, and a video stream line only when the video is VP6 (the one kind of video whoever reads
// the report cares about). Every line costs its reader a pause, so the rest is left out. When
// there is none of them, ffprobe's last non-empty line (its complaint about the address) stands
// alone, so the report says why there is no media; no output at all gives none.
std::vector<std::string> report_lines(std::string_view ffprobe_output);

// The report lines run together into one line, each kept as it is and parted from the next by
// two spaces (every marker in them stays whole).
std::string one_line(const std::vector<std::string>& lines);

// The protocols ffprobe may use: no files, pipes, data, playlists of other protocols.
inline constexpr std::string_view kProtocolWhitelist = "http,https,tcp,tls";

// ffprobe's whole output (standard error and standard output together) for the address, or
// empty when ffprobe cannot be run. It may use only the protocols of the list, and every HTTP
// request of it goes through the proxy (an "http://host:port/" address). Every read and write
// of ffprobe gives up after io_timeout_seconds of silence.
std::string run_ffprobe(const std::string& ffprobe, const std::string& url,
                        const std::string& proxy, int io_timeout_seconds);

// Whether ffprobe said it was refused a protocol (a playlist or a redirect named a file, data
// or another scheme).
bool refused_a_protocol(std::string_view ffprobe_output);

// The ffprobe program: $QUAVERLY_FFPROBE when set, else "ffprobe" found on $PATH; empty when
// there is none.
std::string find_ffprobe();

}  // namespace qv::converter
