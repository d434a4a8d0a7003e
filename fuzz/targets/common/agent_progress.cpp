// The progress lines the desktop program reads from its agent's standard output: whatever the
// agent (or a file of the user's own in its place) writes, a line is either a progress that
// holds together or nothing, and a progress read back from its own line is the same.
#include "common/agent_progress.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = qv::fuzz::bytes_of(data, size);
  for (size_t start = 0; start <= bytes.size();) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    if (const std::optional<qv::AgentProgress> progress = qv::read_progress_line(line)) {
      QV_FUZZ_CHECK(progress->sites_searched >= 0 && progress->sites_searched <= progress->sites);
      QV_FUZZ_CHECK(progress->sites <= 100000 && progress->candidates_checked <= 100000);
      const std::string again = qv::progress_line(*progress);
      QV_FUZZ_CHECK(qv::read_progress_line(std::string_view(again).substr(0, again.size() - 1)) ==
                    progress);
    }
    start = end + 1;
  }
  return 0;
}
