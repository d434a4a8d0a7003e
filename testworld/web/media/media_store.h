// The media cache: building blocks and video files made with ffmpeg into a folder, each written
// under a temporary name and renamed into place, so that several sandboxes can share the folder
// at once and a file is either whole or absent. What is there is used as it is.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testworld/web/media/recipe.h"

namespace qv::web::media {

// $XDG_CACHE_HOME/quaverly-sandbox, else ~/.cache/quaverly-sandbox.
std::string default_cache_dir();

class MediaStore {
 public:
  // notes receives progress and warnings, one line each (may be empty). ffmpeg and ffprobe are
  // looked up on PATH.
  explicit MediaStore(std::string dir, std::function<void(const std::string&)> notes = {});
  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  const std::string& dir() const { return dir_; }

  // Makes the building blocks that are missing for these audio formats and both containers,
  // noting "making media building blocks 3/16" as it goes. False with error when one fails.
  // Temporary files left by runs that have ended are removed first.
  bool prepare_blocks(const std::vector<AudioFormat>& formats, std::string& error);

  // The path of the file, made first (blocks included) when missing; empty with error when it
  // cannot be made. Thread-safe; one maker per name at a time.
  std::string file(const MediaFile& f, std::string& error);
  std::string thumbnail(std::string& error);

  // Files this store has made (not found) since it was created.
  int files_made() const;

 private:
  using Maker = std::function<bool(const std::string& temp, std::string& error)>;
  std::string ensure(const std::string& name, const Maker& make, std::string& error);
  std::string audio_block(AudioFormat a, std::string& error);
  std::string video_block(Container c, std::string& error);
  bool make_audio_block(AudioFormat a, const std::string& temp, std::string& error);
  bool ffmpeg(const std::vector<std::string>& args, std::string& error);
  long measure_audio_bps(const std::string& file);
  std::string temp_path(const std::string& name);
  void sweep_stale_temps();
  void note(const std::string& line);

  std::string dir_;
  std::function<void(const std::string&)> notes_;
  std::string ffmpeg_;
  std::string ffprobe_;
  mutable std::mutex mutex_;  // guards the maps and counters below
  std::map<std::string, std::shared_ptr<std::mutex>> making_;
  int made_ = 0;
};

}  // namespace qv::web::media
