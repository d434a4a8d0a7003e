// How the sandbox's media are made with ffmpeg. Short building blocks are encoded once (a
// noise track per audio bitrate and channel count, a still video per container); a video's
// file of any length is then a loop of them by stream copy, which takes a fraction of a second.
//
// Every cached name starts with the recipe version, so a changed recipe makes new files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::web::media {

inline constexpr std::string_view kRecipe = "r1";
inline constexpr int kBlockSeconds = 10;

struct AudioFormat {
  int kbps = 128;
  int channels = 2;
  auto operator<=>(const AudioFormat&) const = default;
};

enum class Container { mp4, flv };

// One file a media address can ask for. Files are shared by every video with the same
// properties.
struct MediaFile {
  Container container = Container::mp4;
  int seconds = 0;
  AudioFormat audio;
  bool vp6 = false;  // FLV only: the video tags say VP6
  auto operator<=>(const MediaFile&) const = default;
};

// The encoder setting of an audio block; the bitrate the encoder is asked for is tuned until
// the block measures right (see media_store.cpp).
struct NoiseSetting {
  int sample_rate;
  std::string_view colour;
};

std::string audio_block_name(AudioFormat a);  // "r1-audio-128k-stereo.m4a"
std::string video_block_name(Container c);    // "r1-video-h264.mp4", "r1-video-flv1.flv"
std::string file_name(const MediaFile& f);    // "r1-225s-128k-stereo.mp4", "...-vp6.flv"
std::string thumbnail_name();                 // "r1-thumb.jpg"

// ffmpeg arguments writing to out (whose extension names the container).
std::vector<std::string> audio_block_args(AudioFormat a, NoiseSetting s, long request_bps,
                                          const std::string& out);
std::vector<std::string> video_block_args(Container c, const std::string& out);
std::vector<std::string> file_args(const MediaFile& f, const std::string& audio_block,
                                   const std::string& video_block, const std::string& out);
std::vector<std::string> thumbnail_args(const std::string& out);

// ffprobe arguments printing the first audio stream's bitrate in bits per second.
std::vector<std::string> audio_bitrate_args(const std::string& file);

}  // namespace qv::web::media
