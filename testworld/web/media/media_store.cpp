#include "testworld/web/media/media_store.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testworld/web/media/flv_vp6.h"
#include "testworld/web/media/tool.h"

namespace qv::web::media {
namespace {

namespace fs = std::filesystem;

// The encoder settings an audio block may use, lowest sample rate first. Low bitrates need a
// low sample rate (the encoder spends a floor of bits per second on high ones), high bitrates
// white noise at a high one (it will not spend more than it hears a use for).
constexpr NoiseSetting kSettings[] = {{22050, "pink"}, {44100, "pink"}, {88200, "white"}};
constexpr int kTriesPerSetting = 3;

std::size_t first_setting(int kbps) {
  return kbps < 64 ? 0 : kbps <= 192 ? 1 : 2;
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

std::string default_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quaverly-sandbox";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : "";
  if (base.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) base = pw->pw_dir;
  }
  return base + "/.cache/quaverly-sandbox";
}

MediaStore::MediaStore(std::string dir, std::function<void(const std::string&)> notes)
    : dir_(std::move(dir)),
      notes_(std::move(notes)),
      ffmpeg_(find_on_path("ffmpeg")),
      ffprobe_(find_on_path("ffprobe")) {}

void MediaStore::note(const std::string& line) {
  if (notes_) notes_(line);
}

int MediaStore::files_made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

// A name of its own in the cache folder, ending like the file it stands for (ffmpeg picks the
// container by the extension) and hidden so that nobody takes it for a made file. The process
// id and a count over all stores of the process keep it apart from every other writer's.
std::string MediaStore::temp_path(const std::string& name) {
  static std::atomic<unsigned long> serial{0};
  return dir_ + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + "-" + name;
}

bool MediaStore::ffmpeg(const std::vector<std::string>& args, std::string& error) {
  if (ffmpeg_.empty()) {
    error = "ffmpeg is not on PATH";
    return false;
  }
  const ToolRun run = run_tool(ffmpeg_, args);
  if (run.ok()) return true;
  error = "ffmpeg failed (exit " + std::to_string(run.exit_code) + ") writing " + args.back();
  return false;
}

long MediaStore::measure_audio_bps(const std::string& file) {
  const ToolRun run = run_tool(ffprobe_, audio_bitrate_args(file));
  long bps = 0;
  const std::string& out = run.output;
  const auto end = out.find_first_not_of("0123456789");
  if (!run.ok() ||
      std::from_chars(out.data(), out.data() + std::min(end, out.size()), bps).ec != std::errc())
    return -1;
  return bps;
}

std::string MediaStore::ensure(const std::string& name, const Maker& make, std::string& error) {
  const std::string path = dir_ + "/" + name;
  std::shared_ptr<std::mutex> gate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = making_[name];
    if (!slot) slot = std::make_shared<std::mutex>();
    gate = slot;
  }
  std::lock_guard<std::mutex> one_maker(*gate);
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  fs::create_directories(dir_, ec);  // a folder that cannot be made shows as a failed write
  const std::string temp = temp_path(name);
  if (!make(temp, error)) {
    fs::remove(temp, ec);
    return {};
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    error = "cannot put " + name + " into " + dir_;
    return {};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++made_;
  return path;
}

// The encoder does not hit a bitrate exactly, and a player reports the whole kilobits of what
// the stream really holds. So the block is encoded, measured and encoded again with a corrected
// request until it holds between 0.3 and 0.9 kb/s above the nominal rate, which keeps every
// looped file, whatever its length, reading as the nominal rate. The closest try is kept if
// none lands there.
bool MediaStore::make_audio_block(AudioFormat a, const std::string& temp, std::string& error) {
  const long goal = a.kbps * 1000L + 600, low = a.kbps * 1000L + 300, high = a.kbps * 1000L + 900;
  std::vector<NoiseSetting> order;
  const std::size_t first = first_setting(a.kbps);
  order.push_back(kSettings[first]);
  for (std::size_t i = 0; i < std::size(kSettings); ++i)
    if (i != first) order.push_back(kSettings[i]);

  std::string best;
  long best_bps = 0;
  std::error_code ec;
  for (const NoiseSetting& setting : order) {
    long request = goal;
    for (int attempt = 0; attempt < kTriesPerSetting; ++attempt) {
      const std::string candidate = temp_path(audio_block_name(a));
      if (!ffmpeg(audio_block_args(a, setting, request, candidate), error)) {
        fs::remove(candidate, ec);
        if (!best.empty()) fs::remove(best, ec);
        return false;
      }
      const long bps = measure_audio_bps(candidate);
      if (bps <= 0) {
        fs::remove(candidate, ec);
        if (!best.empty()) fs::remove(best, ec);
        error = "cannot measure " + candidate + " with ffprobe";
        return false;
      }
      if (best.empty() || std::labs(bps - goal) < std::labs(best_bps - goal)) {
        if (!best.empty()) fs::remove(best, ec);
        best = candidate;
        best_bps = bps;
      } else {
        fs::remove(candidate, ec);
      }
      if (bps >= low && bps <= high) {
        fs::rename(best, temp, ec);
        return !ec;
      }
      request = std::max(8000L, request + goal - bps);
    }
  }
  note("audio block " + audio_block_name(a) + " holds " + std::to_string(best_bps) +
       " b/s, not the nominal rate");
  fs::rename(best, temp, ec);
  return !ec;
}

std::string MediaStore::audio_block(AudioFormat a, std::string& error) {
  return ensure(
      audio_block_name(a),
      [&](const std::string& temp, std::string& why) { return make_audio_block(a, temp, why); },
      error);
}

std::string MediaStore::video_block(Container c, std::string& error) {
  return ensure(
      video_block_name(c),
      [&](const std::string& temp, std::string& why) {
        return ffmpeg(video_block_args(c, temp), why);
      },
      error);
}

// Temporary files whose writer has ended are what an interrupted run left behind.
void MediaStore::sweep_stale_temps() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tmp-", 0) != 0) continue;
    int pid = 0;
    const auto [end, parsed] = std::from_chars(name.data() + 5, name.data() + name.size(), pid);
    if (parsed != std::errc() || *end != '-' || pid <= 0) continue;
    if (kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

bool MediaStore::prepare_blocks(const std::vector<AudioFormat>& formats, std::string& error) {
  sweep_stale_temps();
  std::error_code ec;
  std::vector<std::function<bool(std::string&)>> missing;
  for (AudioFormat a : formats) {
    if (!fs::is_regular_file(dir_ + "/" + audio_block_name(a), ec))
      missing.push_back([this, a](std::string& why) { return !audio_block(a, why).empty(); });
  }
  for (Container c : {Container::mp4, Container::flv}) {
    if (!fs::is_regular_file(dir_ + "/" + video_block_name(c), ec))
      missing.push_back([this, c](std::string& why) { return !video_block(c, why).empty(); });
  }
  // Two at a time: encoding is what takes the time, and ffmpeg's aac encoder uses one core.
  std::atomic<std::size_t> next{0};
  std::atomic<int> done{0};
  std::mutex failure_mutex;
  std::string failure;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < missing.size();) {
      std::string why;
      if (!missing[i](why)) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (failure.empty()) failure = why;
        continue;
      }
      note("making media building blocks " + std::to_string(++done) + "/" +
           std::to_string(missing.size()));
    }
  };
  std::thread helper(work);
  work();
  helper.join();
  error = failure;
  return failure.empty();
}

std::string MediaStore::file(const MediaFile& f, std::string& error) {
  return ensure(
      file_name(f),
      [&](const std::string& temp, std::string& why) {
        const std::string audio = audio_block(f.audio, why);
        const std::string video = audio.empty() ? "" : video_block(f.container, why);
        if (video.empty() || !ffmpeg(file_args(f, audio, video, temp), why)) return false;
        if (!f.vp6) return true;
        std::string bytes;
        if (!read_file(temp, bytes) || !relabel_flv_as_vp6(bytes) || !write_file(temp, bytes)) {
          why = "cannot relabel " + temp + " as VP6";
          return false;
        }
        return true;
      },
      error);
}

std::string MediaStore::thumbnail(std::string& error) {
  return ensure(
      thumbnail_name(),
      [&](const std::string& temp, std::string& why) { return ffmpeg(thumbnail_args(temp), why); },
      error);
}

}  // namespace qv::web::media
