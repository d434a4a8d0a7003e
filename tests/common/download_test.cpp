/*
 * Tests read_into_record with a scripted reader that notes the record's capacity before every
 * read, and download_to_memory against a local HTTP server. A record holds a heap block, a length
 * and a capacity; each test gets one from new_download_record or builds it by hand, and releases
 * it with free_download_record. Results are the body length or a negative code (kReadFailed,
 * kOpenFailed, -1), and the tests check that each body read is followed by a 16-bit zero.
 */
#include "common/download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/web_session.h"
#include "tests/support/local_http_server.h"

namespace qv {
namespace {

// Copies exactly length bytes of the block, so it is only used after a read that returned a
// non-negative length.
std::string body_of(const DownloadRecord& r) {
  return std::string(static_cast<const char*>(r.block), static_cast<size_t>(r.length));
}

// memcpy reads the two bytes at any offset without needing alignment; the tests use it to check
// the 16-bit zero just past the body.
uint16_t u16_at(const DownloadRecord& r, intptr_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const char*>(r.block) + offset, 2);
  return v;
}

// A body served in pieces of at most 1000 bytes, noting the capacity before each read.
struct PieceReader {
  std::string body;
  // Must point at the record being filled so the closure can observe its capacity growing between
  // reads.
  const DownloadRecord* record = nullptr;
  size_t pos = 0;
  std::vector<intptr_t> capacities;
  // Zero-based index of the read call that fails; -1 never matches, so no read fails.
  int fail_at_read = -1;
  ReadFn fn() {
    // Each call copies min(size, remaining) bytes, so once the body is used up it returns true
    // with got set to 0, which ends the reading. The capacity is recorded before the failure
    // check, so a failing call is counted too.
    return [this](void* buffer, uint32_t size, uint32_t* got) {
      capacities.push_back(record->capacity);
      if (static_cast<int>(capacities.size()) - 1 == fail_at_read) return false;
      size_t n = std::min<size_t>(size, body.size() - pos);
      std::memcpy(buffer, body.data() + pos, n);
      pos += n;
      *got = static_cast<uint32_t>(n);
      return true;
    };
  }
};

TEST(ReadIntoRecordTest, GrowsBeforeEveryReadThatMightNotFit) {
  DownloadRecord record = new_download_record();
  // Growth rule seen from the results: before each read, if length + 1000 exceeds the capacity,
  // the capacity becomes length + 1000. For example, read 66 starts at length 65000 and needs
  // 66000.
  PieceReader reader{std::string(65500, 'x'), &record, 0, {}};
  EXPECT_EQ(read_into_record(record, reader.fn()), 65500);
  // 65 reads fit the initial 65000 bytes; the 66th read (500 bytes) needs 66000; the final
  // empty read needs 66500.
  ASSERT_EQ(reader.capacities.size(), 67u);
  for (size_t i = 0; i < 65; ++i) EXPECT_EQ(reader.capacities[i], 65000) << i;
  EXPECT_EQ(reader.capacities[65], 66000);
  EXPECT_EQ(reader.capacities[66], 66500);
  EXPECT_EQ(record.capacity, 66500);
  EXPECT_EQ(body_of(record), std::string(65500, 'x'));
  EXPECT_EQ(u16_at(record, 65500), 0);
  // The grown part is zero-filled up to the end of the block.
  for (intptr_t i = 65500; i < 66502; ++i) ASSERT_EQ(static_cast<char*>(record.block)[i], 0);
  free_download_record(record);
}

TEST(ReadIntoRecordTest, StartsFromAnEmptyBlock) {
  // Null block, length -1, capacity 0. The first check grows the capacity to 1000; after "hello"
  // the length is 5, and before the empty read 5 + 1000 = 1005 exceeds 1000, so the capacity ends
  // at 1005.
  DownloadRecord record{nullptr, -1, 0};
  PieceReader reader{"hello", &record, 0, {}};
  EXPECT_EQ(read_into_record(record, reader.fn()), 5);
  // The growth test runs before the final empty read too.
  EXPECT_EQ(record.capacity, 1005);
  EXPECT_EQ(body_of(record), "hello");
  EXPECT_EQ(u16_at(record, 5), 0);
  free_download_record(record);
}

TEST(ReadIntoRecordTest, AFailedReadGivesMinusOne) {
  DownloadRecord record = new_download_record();
  PieceReader reader{std::string(5000, 'y'), &record, 0, {}};
  // The third call fails after 2000 bytes have been read, yet the record's length becomes
  // kReadFailed rather than 2000.
  reader.fail_at_read = 2;
  EXPECT_EQ(read_into_record(record, reader.fn()), kReadFailed);
  EXPECT_EQ(record.length, kReadFailed);
  free_download_record(record);
}

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      // The body is 18 bytes: "<html>" is 6, "caf" is 3, the two UTF-8 bytes of é are 2, and
      // "</html>" is 7.
      res.set_content("<html>caf\xC3\xA9</html>", "text/html; charset=utf-8");
    });
    server_.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/plain");
    });
    server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // The handler captures this and reads big_, which is filled after this registration but before
    // start, so every request sees all 200000 bytes.
    server_.routes().Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_, "application/octet-stream");
    });
    // i * 7 % 251 produces zero bytes and bytes above 127, so the test shows binary content passes
    // through unaltered.
    for (size_t i = 0; i < 200000; ++i) big_.push_back(static_cast<char>(i * 7 % 251));
    server_.start();
    session_ = open_web_session(u"Quaverly test");
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override { qinet_close(session_); }
  std::u16string url(const char16_t* path) { return server_.base_url16() + path; }

  test::LocalHttpServer server_;
  std::string big_;
  qinet* session_ = nullptr;
};

TEST_F(DownloadTest, ReadsTheBodyAndEndsItWithA16BitZero) {
  DownloadRecord record = new_download_record();
  EXPECT_EQ(download_to_memory(session_, url(u"/page"), record), 18);
  EXPECT_EQ(body_of(record), "<html>caf\xC3\xA9</html>");
  EXPECT_EQ(u16_at(record, 18), 0);
  // An 18-byte body never needs length + 1000 beyond the initial capacity, so no growth happens.
  EXPECT_EQ(record.capacity, kInitialCapacity);
  free_download_record(record);
}

TEST_F(DownloadTest, EmptyBodyHasLengthZero) {
  DownloadRecord record = new_download_record();
  // The 'z' bytes show the 16-bit zero is written even when nothing is read.
  std::memset(record.block, 'z', 4);
  EXPECT_EQ(download_to_memory(session_, url(u"/empty"), record), 0);
  EXPECT_EQ(u16_at(record, 0), 0);
  free_download_record(record);
}

TEST_F(DownloadTest, ReadsTheBodyOfAnErrorStatus) {
  DownloadRecord record = new_download_record();
  // A 404 is not a failure here: its body is read like any other.
  EXPECT_EQ(download_to_memory(session_, url(u"/missing"), record), 8);
  EXPECT_EQ(body_of(record), "not here");
  free_download_record(record);
}

TEST_F(DownloadTest, GrowsForALargeBinaryBody) {
  DownloadRecord record = new_download_record();
  EXPECT_EQ(download_to_memory(session_, url(u"/big"), record), 200000);
  EXPECT_EQ(body_of(record), big_);
  // 201000 is the final length 200000 plus 1000, from the growth check before the last, empty
  // read.
  EXPECT_EQ(record.capacity, 201000);
  free_download_record(record);
}

TEST_F(DownloadTest, AnUnopenableUrlGivesMinusTwoAndLeavesTheBlock) {
  test::LocalHttpServer closed;
  const int port = closed.start();
  closed.routes().stop();  // nothing listens on that port any more
  DownloadRecord record = new_download_record();
  std::memcpy(record.block, "keep", 4);
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/x";
  // The target is ASCII, so widening each char gives its UTF-16 form.
  EXPECT_EQ(download_to_memory(session_, std::u16string(target.begin(), target.end()), record),
            kOpenFailed);
  // On kOpenFailed neither the block's bytes nor its capacity are touched.
  EXPECT_EQ(std::memcmp(record.block, "keep", 4), 0);
  EXPECT_EQ(record.capacity, kInitialCapacity);
  free_download_record(record);
}

TEST_F(DownloadTest, WithoutASessionTheRecordStaysAsItIs) {
  DownloadRecord record = new_download_record();
  // Without a session the result is -1, and the record's length afterwards is -1 as well.
  EXPECT_EQ(download_to_memory(nullptr, url(u"/page"), record), -1);
  EXPECT_EQ(record.length, -1);
  free_download_record(record);
}

}  // namespace
}  // namespace qv
