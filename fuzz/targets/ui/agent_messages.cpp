// The desktop program's reading of what arrives on its page server from an agent (or anyone on
// 127.0.0.1): the kind of message and its entry, the page of the best video in an "INFO 1.0"
// payload, and the versions of a "SONG 1.0" payload stored into an entry's slots.
#include "fuzz/support/fuzz_input.h"
#include "ui/core/songs/agent_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qv::fuzz::page_text(qv::fuzz::bytes_of(data, size));
  qv::ui::entry_id_of(text);
  qv::ui::seconds_of(text);
  const std::optional<qv::ui::AgentMessage> message = qv::ui::read_agent_message(text);
  if (!message) return 0;
  QV_FUZZ_CHECK(message->entry_id >= 0 && message->entry_id <= 999'999'999);
  QV_FUZZ_CHECK(message->payload.size() <= text.size());
  if (message->kind == qv::ui::AgentMessageKind::info) {
    QV_FUZZ_CHECK(qv::ui::info_top_page(message->payload).size() <= message->payload.size());
    return 0;
  }
  const std::optional<std::vector<qv::ui::Version>> versions =
      qv::ui::song_versions(message->payload);
  if (!versions) return 0;
  for (const qv::ui::Version& version : *versions) QV_FUZZ_CHECK(!version.address.empty());
  qv::ui::VersionList list;
  qv::ui::store_versions(list, *versions);
  QV_FUZZ_CHECK(list.count >= 1 && list.count <= qv::ui::kVersionSlots);
  return 0;
}
