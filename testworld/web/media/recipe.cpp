/*
 * Turns media descriptions into cache file names and ffmpeg or ffprobe argument lists; nothing
 * here runs a tool. A file name joins the recipe prefix with the seconds, the audio tag and the
 * container. The FLV variant also adds "-vp6" when vp6 is set. Every ffmpeg builder ends in
 * with_output, which puts the shared flags first and the output path last. file_args expects the
 * paths of blocks made from audio_block_args and video_block_args.
 */
#include "testworld/web/media/recipe.h"

namespace qv::web::media {
namespace {

std::string audio_tag(AudioFormat a) {
  // A channel count of 1 reads "mono" and any other count "stereo"; 128 kbps with 2 channels gives
  // "128k-stereo".
  return std::to_string(a.kbps) + "k-" + (a.channels == 1 ? "mono" : "stereo");
}

std::vector<std::string> with_output(std::vector<std::string> args, const std::string& out) {
  // These are global options, so they go before the first input: -nostdin keeps ffmpeg off
  // standard input, -v error limits logging to errors, and -y overwrites an existing output.
  args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
  args.push_back(out);
  return args;
}

}  // namespace

std::string audio_block_name(AudioFormat a) {
  return std::string(kRecipe) + "-audio-" + audio_tag(a) + ".m4a";
}

std::string video_block_name(Container c) {
  return std::string(kRecipe) + (c == Container::mp4 ? "-video-h264.mp4" : "-video-flv1.flv");
}

std::string file_name(const MediaFile& f) {
  // vp6 changes the name only for FLV, so an MP4 with vp6 set gets the same name as one without.
  return std::string(kRecipe) + "-" + std::to_string(f.seconds) + "s-" + audio_tag(f.audio) +
         (f.container == Container::flv ? (f.vp6 ? "-vp6.flv" : ".flv") : ".mp4");
}

std::string thumbnail_name() {
  return std::string(kRecipe) + "-thumb.jpg";
}

// Noise keeps the encoder busy enough to spend the bitrate it is given; a fixed seed makes
// every run encode the same block.
std::vector<std::string> audio_block_args(AudioFormat a, NoiseSetting s, long request_bps,
                                          const std::string& out) {
  const std::string rate = std::to_string(s.sample_rate);
  // request_bps is passed in bits per second with no "k" suffix, unlike the kbps in the names. The
  // cutoff is set at half the sample rate.
  return with_output({"-f", "lavfi", "-i",
                      "anoisesrc=d=" + std::to_string(kBlockSeconds) +
                          ":c=" + std::string(s.colour) + ":r=" + rate + ":a=0.5:seed=42",
                      "-ac", std::to_string(a.channels), "-c:a", "aac", "-b:a",
                      std::to_string(request_bps), "-cutoff", std::to_string(s.sample_rate / 2)},
                     out);
}

std::vector<std::string> video_block_args(Container c, const std::string& out) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i", "color=c=0x336699:s=64x36:r=1:d=" + std::to_string(kBlockSeconds),
      "-g", "1"};
  if (c == Container::mp4)
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  else
    args.insert(args.end(), {"-c:v", "flv"});
  return with_output(std::move(args), out);
}

// Both blocks loop without end and the output stops at the length; the MP4 gets its index at
// the front so that a player can start before the end has come.
std::vector<std::string> file_args(const MediaFile& f, const std::string& audio_block,
                                   const std::string& video_block, const std::string& out) {
  // -stream_loop is an input option, so it stands before each -i. Input 0 is the audio block and
  // input 1 the video block, and the two maps pick one stream from each. "-c copy" copies without
  // re-encoding and -t cuts the output at f.seconds.
  std::vector<std::string> args = {"-stream_loop", "-1",   "-i",   audio_block,
                                   "-stream_loop", "-1",   "-i",   video_block,
                                   "-map",         "1:v",  "-map", "0:a",
                                   "-c",           "copy", "-t",   std::to_string(f.seconds)};
  if (f.container == Container::mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  return with_output(std::move(args), out);
}

std::vector<std::string> thumbnail_args(const std::string& out) {
  // A single 120x90 frame of a solid colour; the .jpg extension of out picks the image format.
  return with_output({"-f", "lavfi", "-i", "color=c=0x336699:s=120x90:d=1", "-frames:v", "1"}, out);
}

std::vector<std::string> audio_bitrate_args(const std::string& file) {
  // This list has no with_output because it is for ffprobe. "csv=p=0" prints the bare value with
  // no section name.
  return {"-v",      "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of",
          "csv=p=0", file};
}

}  // namespace qv::web::media
