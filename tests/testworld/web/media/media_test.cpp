// Media made with ffmpeg and served over HTTP, read back with ffprobe the way the media
// inspector reads it; byte ranges and HEAD; thumbnails; the cache's writing discipline.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "testworld/web/media/media_store.h"
#include "testworld/web/media/tool.h"
#include "platform/process/process.h"
#include "tests/testworld/web/media/media_fixture.h"
#include "tests/testworld/web/temp_dir.h"
#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

namespace fs = std::filesystem;

// Gives 0 when stat fails, so a test can check whether a path still names the same file after
// later calls.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MediaTest : public WebTest {
 protected:
  std::string catalog_text() override { return media_catalog_text(); }

  // This absolute address is for ffprobe, which fetches it itself instead of going through get.
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }

  // ffprobe's report on an address, as the media inspector sees it (ffprobe writes it to its
  // error output; the report file holds the same lines).
  std::string probe(const std::string& address) {
    // The FFREPORT setting writes ffprobe's log at level 32 into the scratch folder. The process's
    // output is read to its end and discarded, the process is waited for, and the log file is the
    // result; if ffprobe cannot be started, the result is empty.
    const std::string ffprobe = media::find_on_path("ffprobe");
    EXPECT_FALSE(ffprobe.empty()) << "ffprobe is not installed";
    const std::string log = scratch_ / "probe.log";
    // The old log is removed first so that a run which writes nothing cannot return an earlier
    // report.
    fs::remove(log);
    process::PipedProcess p;
    if (!p.start(ffprobe, {"-hide_banner", address}, {"FFREPORT=file=" + log + ":level=32"}))
      return {};
    std::string line;
    while (p.read_line(line)) {
    }
    p.wait();
    return read_all(log);
  }

  TempDir scratch_;
};

// Seconds of a "Duration: hh:mm:ss.ff," text; -1 when missing.
double duration_of(const std::string& report) {
  // "00:03:45.00" gives 0 * 3600 + 3 * 60 + 45.00 = 225. Any text shorter than 8 characters,
  // including an empty one when no duration is present, gives -1.
  const std::string d = between(report, "Duration: ", ",");
  if (d.size() < 8) return -1;
  return std::stoi(d.substr(0, 2)) * 3600 + std::stoi(d.substr(3, 2)) * 60 + std::stod(d.substr(6));
}

TEST_F(MediaTest, FfprobeReportsWhatTheCatalogSays) {
  const struct {
    const char* target;
    int seconds;
    int kbps;
    const char* channels;
    const char* video;
  } cases[] = {
      {"/media/pbv1co.mp4", 225, 128, "stereo", ": Video: h264"},
      {"/media/pbv1ta.flv", 225, 128, "stereo", ": Video: flv1,"},
      {"/media/pbv1co-64k.mp4", 225, 64, "stereo", ": Video: h264"},
      {"/media/pbv2ke.flv", 252, 96, "mono", ": Video: vp6f,"},
      {"/media/pbv2ta.flv", 252, 96, "mono", ": Video: vp6f,"},
      {"/media/pbv2ke.mp4", 252, 96, "mono", ": Video: h264"},
      {"/media/pbv4wr.mp4", 600, 128, "stereo", ": Video: h264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string report = probe(url(c.target));
    // The length is never below the catalog's, and not a second above it.
    EXPECT_GE(duration_of(report), c.seconds) << report;
    EXPECT_LT(duration_of(report), c.seconds + 1) << report;
    // The 225-second mp4 files must report exactly 3:45.00, a stricter check than the one-second
    // window.
    if (c.seconds == 225 && std::string(c.target).find(".mp4") != std::string::npos) {
      EXPECT_NE(report.find("Duration: 00:03:45.00,"), std::string::npos);
    }
    // The audio line as the inspector reads it: its bitrate is the number after its last comma.
    const std::string audio = between(report, " Audio: ", " kb/s");
    EXPECT_EQ(audio.substr(audio.rfind(',') + 2), std::to_string(c.kbps)) << audio;
    EXPECT_NE(audio.find("aac"), std::string::npos) << audio;
    EXPECT_NE(audio.find(std::string(", ") + c.channels + ","), std::string::npos) << audio;
    // Each container carries its own video codec: h264 in mp4, flv1 in a plain FLV and vp6f in the
    // second video's FLV, under both of its ids.
    EXPECT_NE(report.find(c.video), std::string::npos) << report;
  }
}

TEST_F(MediaTest, NotMediaIsAnErrorPageUnderAVideoType) {
  for (const char* target : {"/media/pbv3pe.mp4", "/media/pbv3pe.flv", "/media/pbv3pe-64k.mp4"}) {
    SCOPED_TRACE(target);
    // The not-media video is answered 200 with a video content type but an HTML body, at its own
    // container, the other container and another bitrate alike. ffprobe finds no duration in it.
    const Answer a = get("media.pelvar.example", target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type.rfind("video/", 0), 0u) << a.content_type;
    EXPECT_EQ(a.body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(probe(url(target)).find("Duration: "), std::string::npos);
  }
}

TEST_F(MediaTest, OtherMediaPathsAreNotFoundOnAnyHost) {
  for (const char* host : {"media.corvan.example", "www.tarvik.example", "127.0.0.1"}) {
    for (const char* target : {"/media/nope.mp4", "/media/pbv1co.avi", "/media/pbv1co-320k.mp4",
                               "/media/", "/media/pbv1co-64k.flv"}) {
      // Unknown ids, containers and bitrates, an empty name and an FLV at a non-native bitrate all
      // get 404 on every host listed.
      EXPECT_EQ(get(host, target).status, 404) << host << target;
    }
  }
}

TEST_F(MediaTest, AnswersRangesAndHeadAndIgnoresTheQuery) {
  const Answer whole = get("cdn.osprel.example", "/media/pbv1os.mp4");
  ASSERT_EQ(whole.status, 200);
  const std::string& bytes = whole.body;
  // The whole file is fetched first, and each range answer is compared with a slice of it.
  const std::size_t n = bytes.size();
  ASSERT_GT(n, 1000u);
  EXPECT_EQ(whole.content_type, "video/mp4");
  const std::string size = std::to_string(n);
  const struct {
    std::string range;
    int status;
    std::string content_range;
    std::size_t first, count;
  } cases[] = {
      {"bytes=0-9", 206, "bytes 0-9/" + size, 0, 10},
      {"bytes=-10", 206,
       "bytes " + std::to_string(n - 10) + "-" + std::to_string(n - 1) + "/" + size, n - 10, 10},
      {"bytes=" + std::to_string(n - 5) + "-" + std::to_string(n + 100), 206,
       "bytes " + std::to_string(n - 5) + "-" + std::to_string(n - 1) + "/" + size, n - 5, 5},
      {"bytes=100-", 206, "bytes 100-" + std::to_string(n - 1) + "/" + size, 100, n - 100},
      {"bytes=0-1,4-5", 206, "bytes 0-5/" + size, 0, 6},
      {"bytes=" + size + "-", 416, "bytes */" + size, 0, 0},
      {"bytes=" + size + "-" + std::to_string(n + 10), 416, "bytes */" + size, 0, 0},
      {"bytes=-0", 416, "bytes */" + size, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const Answer a = get("cdn.osprel.example", "/media/pbv1os.mp4", {{"Range", c.range}});
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(httplib::detail::get_header_value(a.headers, "Content-Range", 0, ""),
              c.content_range);
    EXPECT_EQ(a.body, bytes.substr(c.first, c.count));
    // HEAD must give the same status and, for 206, the range's length as Content-Length, but no
    // body.
    const Answer h = head("cdn.osprel.example", "/media/pbv1os.mp4", {{"Range", c.range}});
    EXPECT_EQ(h.status, c.status);
    EXPECT_EQ(h.body, "");
    if (c.status == 206) {
      EXPECT_EQ(httplib::detail::get_header_value(h.headers, "Content-Length", 0, ""),
                std::to_string(c.count));
    }
  }
  // Without a Range header, HEAD on another host reports the full size.
  const Answer h = head("www.osprel.example", "/media/pbv1os.mp4");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(httplib::detail::get_header_value(h.headers, "Content-Length", 0, ""), size);
  EXPECT_EQ(h.body, "");
  // The player's address carries the token; the download address decodes its escapes.
  for (const char* query : {"?__gda__=1241615466_80d92f80%2B162666%255Bhq%255D",
                            "?__gda__=1241615466_80d92f80+162666%5Bhq%5D"}) {
    // Whichever query is sent, the whole file comes back unchanged.
    EXPECT_EQ(get("cdn.osprel.example", std::string("/media/pbv1os.mp4") + query).body, bytes);
  }
  // The not-media page takes ranges as well.
  const Answer page = get("media.pelvar.example", "/media/pbv3pe.mp4", {{"Range", "bytes=0-14"}});
  EXPECT_EQ(page.status, 206);
  EXPECT_EQ(page.body, "<!DOCTYPE html>");
}

TEST_F(MediaTest, Mp4HasItsIndexBeforeItsData) {
  const std::string bytes = get("x.example", "/media/pbv4wr.mp4").body;
  std::vector<std::string> boxes;
  // Each top-level box starts with a 4-byte big-endian size and a 4-byte type. A size below 8
  // cannot be stepped over, so the walk stops there.
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
  EXPECT_EQ(boxes.front(), "ftyp");
}

TEST_F(MediaTest, ThumbnailsAreJpegsOnAnyHost) {
  const struct {
    const char* host;
    const char* target;
  } cases[] = {
      {"www.tarvik.example", "/thumbs/media/pbv1ta_3.jpg"},
      {"www.tarvik.example", "/thumbs/media/pbv1ta_3.jpg_hq.jpg"},
      {"static.osprel.example", "/thumb/embed/pbv1os.jpg"},
      {"www.corvan.example", "/thumbs/pbv1co.jpg"},
      {"anything.example", "/thumbs/a/b/c.jpg"},
  };
  // For every host and path listed, the answer is a JPEG with the image/jpeg type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = get(c.host, c.target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "image/jpeg");
    EXPECT_EQ(a.body.substr(0, 3), "\xFF\xD8\xFF");
  }
  // A .png path and a path outside the thumbnail prefixes both get 404.
  EXPECT_EQ(get("www.corvan.example", "/thumbs/pbv1co.png").status, 404);
  EXPECT_EQ(get("static.osprel.example", "/other/pbv1os.jpg").status, 404);
}

// A store on a fresh folder that already holds the shared cache's building blocks.
class StoreTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // Through the server, so that the shared cache has the blocks of these files.
    ASSERT_EQ(head("x.example", "/media/pbv1co.mp4").status, 200);
    ASSERT_EQ(head("x.example", "/media/pbv2ke.flv").status, 200);
    for (const auto& entry : fs::directory_iterator(shared_media_cache())) {
      const std::string name = entry.path().filename().string();
      if (name.find("-audio-") != std::string::npos || name.find("-video-") != std::string::npos)
        fs::copy_file(entry.path(), dir_ / name);
    }
  }
  // Hidden temporary files are listed too.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir_;
  // The two files whose blocks SetUp copied: a 225-second 128 kb/s stereo mp4, and a 252-second 96
  // kb/s mono VP6 FLV.
  const media::MediaFile mp4_{media::Container::mp4, 225, {128, 2}, false};
  const media::MediaFile vp6_{media::Container::flv, 252, {96, 1}, true};
};

TEST_F(StoreTest, AFileAppearsWholeByRenameAndIsMadeOnce) {
  // The watch is set before the store exists, so every creation, closed write and rename in the
  // folder is recorded. Being nonblocking, the read loop ends when the queue is empty.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  media::MediaStore store(dir_.path());
  std::string error;
  const std::string path = store.file(mp4_, error);
  ASSERT_EQ(path, dir_ / "r1-225s-128k-stereo.mp4") << error;

  std::vector<std::pair<uint32_t, std::string>> events;
  alignas(inotify_event) char buffer[16384];
  // Each event is a fixed header followed by len bytes of name, so the next one starts
  // sizeof(inotify_event) + len further on.
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      events.emplace_back(e->mask, e->len ? e->name : "");
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  int moved_in = 0;
  // Every other name seen must be a ".tmp-" file, and the final name may appear only by being
  // renamed into place, exactly once.
  for (const auto& [mask, name] : events) {
    if (name != "r1-225s-128k-stereo.mp4") {
      EXPECT_EQ(name.rfind(".tmp-", 0), 0u) << name;  // written under a temporary name
      continue;
    }
    EXPECT_EQ(mask & (IN_CREATE | IN_CLOSE_WRITE), 0u) << "the file was written in place";
    moved_in += (mask & IN_MOVED_TO) != 0;
  }
  EXPECT_EQ(moved_in, 1);
  EXPECT_EQ(store.files_made(), 1);

  // Asked again, by this store or another on the same folder, it is taken as it is.
  const auto inode = inode_of(path);
  EXPECT_EQ(store.file(mp4_, error), path);
  media::MediaStore other(dir_.path());
  EXPECT_EQ(other.file(mp4_, error), path);
  EXPECT_EQ(store.files_made() + other.files_made(), 1);
  EXPECT_EQ(inode_of(path), inode);
  // Only the file is new: its blocks were there, and no temporary file is left.
  std::vector<std::string> made;
  for (const std::string& name : names())
    if (name.find("-audio-") == std::string::npos && name.find("-video-") == std::string::npos)
      made.push_back(name);
  EXPECT_EQ(made, std::vector<std::string>{"r1-225s-128k-stereo.mp4"});
}

TEST_F(StoreTest, StoresSharingAFolderAtOnceEachGetTheWholeFile) {
  // A temporary file left by a run that died is not taken for the file.
  std::ofstream(dir_ / ".tmp-1-1-r1-252s-96k-mono-vp6.flv") << "half";
  std::vector<std::unique_ptr<media::MediaStore>> stores;
  for (int i = 0; i < 3; ++i) stores.push_back(std::make_unique<media::MediaStore>(dir_.path()));
  std::vector<std::string> paths(stores.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    // Three stores on one folder ask for the same file at once on separate threads. Each must get
    // the final path, and the result must be a whole FLV that ffprobe reads as VP6.
    threads.emplace_back([&, i] {
      std::string error;
      paths[i] = stores[i]->file(vp6_, error);
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& p : paths) EXPECT_EQ(p, dir_ / "r1-252s-96k-mono-vp6.flv");
  const std::string bytes = read_all(paths[0]);
  EXPECT_EQ(bytes.substr(0, 3), "FLV");
  EXPECT_NE(probe(paths[0]).find(": Video: vp6f,"), std::string::npos);
  // No temporary file of this run is left.
  for (const std::string& name : names()) {
    if (name.rfind(".tmp-", 0) == 0) {
      EXPECT_EQ(name, ".tmp-1-1-r1-252s-96k-mono-vp6.flv");
    }
  }
}

TEST_F(StoreTest, TemporaryFilesOfEndedRunsAreSweptAtTheNextStart) {
  process::PipedProcess ended;
  ASSERT_TRUE(ended.start("/bin/true", {}));
  const int dead_pid = ended.pid();
  ASSERT_EQ(ended.wait(), 0);
  const std::string left = ".tmp-" + std::to_string(dead_pid) + "-7-r1-225s-128k-stereo.mp4";
  const std::string writing = ".tmp-" + std::to_string(getpid()) + "-999999-r1-1s-64k-mono.mp4";
  std::ofstream(dir_ / left) << "half";
  std::ofstream(dir_ / writing) << "half";
  media::MediaStore store(dir_.path());
  std::string error;
  // Even with no blocks to prepare, this call sweeps the leftovers.
  ASSERT_TRUE(store.prepare_blocks({}, error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / left));
  EXPECT_TRUE(fs::exists(dir_ / writing));  // its writer is still at work
}

TEST_F(StoreTest, AFolderThatCannotBeWrittenFailsWithAReason) {
  TempDir parent;
  std::ofstream(parent / "plain-file") << "x";
  // The folder's path runs through a plain file, so it cannot be created. file and thumbnail
  // return empty paths, and file leaves a reason in error.
  media::MediaStore store(parent / "plain-file/cache");
  std::string error;
  EXPECT_EQ(store.file(mp4_, error), "");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(store.thumbnail(error), "");
}

}  // namespace
}  // namespace qv::web
