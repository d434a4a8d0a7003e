// What a site can send, through the song job to the messages on its links and back through the
// page server's reading: whatever the titles, page and media addresses, redirects and names,
// the job's "INFO 1.0" and "SONG 1.0" arrive as exactly the messages the job meant, cut where
// the receivers cut them, with their kinds' fields and one field per version, every address in
// them a web address of an outside host.
//
// Input parts (parted by 0x1E): the artist, the title, where the redirect probe says the media
// link points, then per search hit its title, its page address and the media description its
// plug-in writes (at most kHits hits).
#include <deque>
#include <map>

#include "agent/messages.h"
#include "agent/song_job/song_job.h"
#include "common/markers.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "ui/core/songs/agent_messages.h"

namespace {

using namespace qv;

constexpr size_t kHits = 8;
constexpr std::u16string_view kId = u"7";

class HitSource : public agent::SearchSource {
 public:
  explicit HitSource(std::deque<std::u16string> hits) : hits_(std::move(hits)) {
    slot_.site_domain = u"corvan.example";
    slot_.result_slot_free = 1;
  }
  void start_search(std::u16string_view) override {}
  size_t size() const override { return 1; }
  plugin::SearchSlot& record(size_t) override { return slot_; }
  std::optional<std::u16string> waiting_result(const plugin::SearchSlot&) override {
    if (hits_.empty()) return std::nullopt;
    return hits_.front();
  }
  void hand_back(plugin::SearchSlot&, bool) override {
    if (!hits_.empty()) hits_.pop_front();
  }
  void stop_searches() override {}

 private:
  plugin::SearchSlot slot_{};
  std::deque<std::u16string> hits_;
};

// A report of a four-minute song with stereo audio, whatever the address.
std::u16string song_report(std::u16string_view) {
  return u"  Duration: 00:04:00.00, start: 0.000000, bitrate: 130 kb/s  Stream #0:1: Audio: aac "
         u"(LC), 44100 Hz, stereo, fltp, 128 kb/s\n";
}

// The messages as a receiver cuts the bytes of a link: each up to its first code 3, code 7.
std::vector<std::string> cut_messages(std::string bytes) {
  std::vector<std::string> messages;
  for (size_t end; (end = bytes.find("\x03\x07")) != std::string::npos;) {
    messages.push_back(bytes.substr(0, end + 2));
    bytes.erase(0, end + 2);
  }
  QV_FUZZ_CHECK(bytes.empty());
  return messages;
}

void check_addresses_of(std::u16string_view answer) {
  if (answer.empty()) return;
  QV_FUZZ_CHECK(count_of(answer, u"\n") == 2);
  for (const std::u16string& line : split_fields(answer, u"\n")) {
    if (!line.empty()) QV_FUZZ_CHECK(address::is_outside_web_address(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::input_parts(fuzz::bytes_of(data, size));
  const auto part = [&parts](size_t i) {
    return i < parts.size() ? fuzz::page_text(parts[i]) : std::u16string();
  };
  const std::u16string artist = part(0), title = part(1), redirected = part(2);
  std::deque<std::u16string> hits;
  std::map<std::u16string, std::u16string> media_of_page;
  for (size_t i = 3; i + 2 < parts.size() + 2 && hits.size() < kHits; i += 3) {
    const std::u16string page = part(i + 1);
    hits.push_back(u"1\nNeuer Film\n" + page + u"\nhttp://thumb.example/t.jpg\n" + part(i) +
                   u"\n-1\n0\n4:00\n");
    media_of_page.emplace(page, part(i + 2));
  }

  HitSource source(std::move(hits));
  long now = 0;
  long started = 0;
  const agent::PhaseClock clock{[&] { started = now; }, [&] { return now - started; },
                                [&](int ms) { now += ms; }};
  const agent::Resolver resolver{[&source](std::u16string_view) { return &source.record(0); },
                                 [&media_of_page](plugin::SearchSlot&, std::u16string_view page,
                                                  std::u16string_view, std::u16string_view name) {
                                   agent::ResolvedMedia media;
                                   const auto found = media_of_page.find(std::u16string(page));
                                   if (found == media_of_page.end() || found->second.empty())
                                     return media;
                                   media.description = agent::probe_media(
                                       found->second, name, media.figures, song_report);
                                   return media;
                                 }};
  agent::SongJob job(
      source, resolver, clock, [&redirected](std::u16string_view) { return redirected; },
      agent::MusicSiteScraper([](std::u16string_view) { return std::nullopt; }, resolver));
  const std::u16string job_text = artist + u" - " + title + u"\x01" + artist + u"\x01" + title +
                                  u"\x01"
                                  u"240000\x01"
                                  u"1\x01\x01";
  const std::u16string answer = job.run_song(agent::read_song_job_text(job_text), false);
  const std::u16string payload = job.run_version_phase();
  check_addresses_of(answer);

  // As the agent sends them on a link, one after the other, and as the page server reads them.
  std::vector<std::u16string> sent = {agent::info_message(kId, u"0", u"0", answer)};
  if (!payload.empty()) sent.push_back(agent::song_message(kId, payload));
  std::string bytes;
  for (const std::u16string& message : sent) bytes += text::utf16_to_utf8(message);
  const std::vector<std::string> received = cut_messages(bytes);
  QV_FUZZ_CHECK(received.size() == sent.size());
  for (size_t i = 0; i < received.size(); ++i) {
    QV_FUZZ_CHECK(received[i] == text::utf16_to_utf8(sent[i]));
    const std::optional<ui::AgentMessage> message =
        ui::read_agent_message(text::utf8_to_utf16(received[i]));
    QV_FUZZ_CHECK(message.has_value());
    QV_FUZZ_CHECK(message->entry_id == 7);
    QV_FUZZ_CHECK(message->kind ==
                  (i == 0 ? ui::AgentMessageKind::info : ui::AgentMessageKind::song));
    // What the job meant, as UTF-8 carries it (a lone surrogate a reference made is U+FFFD).
    const std::u16string meant =
        text::utf8_to_utf16(text::utf16_to_utf8(i == 0 ? answer : payload));
    QV_FUZZ_CHECK(message->payload == meant);
  }
  if (payload.empty()) return 0;
  // The payload's head and one field per version, three sub-fields each.
  const size_t versions = count_of(payload, u"\x01") - 3;
  const std::optional<std::vector<ui::Version>> read = ui::song_versions(payload);
  QV_FUZZ_CHECK(read && read->size() == versions);
  for (const std::u16string& field : split_fields(payload, u"\x01")) {
    QV_FUZZ_CHECK(!text::has_control(replace_all(field, u"\x02", u"")));
  }
  for (const ui::Version& version : *read) {
    QV_FUZZ_CHECK(address::is_outside_web_address(version.address));
  }
  return 0;
}
