// The central server's link reader: what agents send on their links, in whatever pieces the
// connection delivers it, put together into "INFO 1.0" and "SONG 1.0" messages, read and
// checked field by field, with the room the reader keeps; then the versions the server would
// keep of each song.
//
// Input: the bytes of one connection; each 0x1E ends a piece (and is not itself sent).
#include "central/central_server.h"
#include "central/protocol/link_messages.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/text/controls.h"

namespace {

bool clean(std::u16string_view field) {
  return !qv::text::has_control(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qv::central::SiteHosts hosts;
  qv::central::LinkReader reader;
  for (std::string_view piece : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    const std::vector<qv::central::LinkMessage> messages = reader.take(piece);
    // Once it has taken a message, a reader keeps little more room than it still holds.
    QV_FUZZ_CHECK(messages.empty() ||
                  reader.room() <= std::max<size_t>(16 * 1024, 4 * reader.held()));
    for (const qv::central::LinkMessage& message : messages) {
      QV_FUZZ_CHECK(clean(message.id) && clean(message.top_page));
      if (!message.song) continue;
      QV_FUZZ_CHECK(clean(message.song->key) && clean(message.song->artist));
      for (const qv::central::Version& version : message.song->versions) {
        QV_FUZZ_CHECK(!version.page_url.empty() && clean(version.page_url) && clean(version.title));
        QV_FUZZ_CHECK(version.title.size() <= 2 * qv::central::kLongestField);
      }
      const auto kept = qv::central::acceptable_versions(message.song->versions, hosts);
      QV_FUZZ_CHECK(kept.size() <= qv::central::kMostVersionsPerMessage);
    }
    QV_FUZZ_CHECK(reader.held() <= qv::central::LinkReader::kLargestMessage + piece.size());
  }
  return 0;
}
