// The media probe: a plug-in's media description (simple or "extended" with its entries) and
// the media inspector's report for each address it examines, as the probe reads them into a
// duration, an audio bitrate and the stereo flag.
//
// Input: the media description, then one report per examined address, parted by 0x1E; an
// address past the last report gets an empty report (an inspector that said nothing).
#include "agent/media/media_probe.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  const std::u16string description = qv::fuzz::page_text(parts[0]);
  size_t next = 1;
  const qv::agent::ConverterFn converter = [&](std::u16string_view) {
    // The agent reads the inspector's lines in the 8-bit code page.
    return next < parts.size() ? qv::text::from_ansi(parts[next++]) : std::u16string();
  };
  qv::agent::ProbeFigures figures;
  const std::u16string probed = qv::agent::probe_media(description, u"Title", figures, converter);
  if (!probed.empty()) {
    // Only a song's length is ever accepted.
    QV_FUZZ_CHECK(figures.duration > 120 && figures.duration < 600);
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    qv::agent::duration_seconds(qv::text::from_ansi(parts[i]));
  }
  return 0;
}
