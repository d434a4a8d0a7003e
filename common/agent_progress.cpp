/*
 * Writes and reads the agent's progress line. progress_line prints the word and then the three
 * figures. read_progress_line checks the word, then for each field a single space and a number
 * from number_at, and each helper moves the view past what it consumed.
 */
#include "common/agent_progress.h"

#include <charconv>

namespace qv {
namespace {

constexpr std::string_view kWord = "progress";
constexpr int kLargest = 100000;

// A decimal number of at most six digits at the start of text, followed by a space or the end.
std::optional<int> number_at(std::string_view& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // More than six digits is rejected before conversion, so from_chars never sees more than 999999
  // and the int cannot overflow; leading zeros such as "007" pass.
  if (digits == 0 || digits > 6) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  if (value > kLargest) return std::nullopt;
  return value;
}

bool space_at(std::string_view& text) {
  if (text.empty() || text[0] != ' ') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string progress_line(const AgentProgress& progress) {
  return std::string(kWord) + " " + std::to_string(progress.sites_searched) + " " +
         std::to_string(progress.sites) + " " + std::to_string(progress.candidates_checked) + "\n";
}

std::optional<AgentProgress> read_progress_line(std::string_view line) {
  // "progress 3 10 42" gives 3, 10 and 42; "progress 3 10" fails for its missing third field, and
  // "progress  3 10 42" fails for the double space.
  if (!line.starts_with(kWord)) return std::nullopt;
  line.remove_prefix(kWord.size());
  AgentProgress progress;
  int* const fields[] = {&progress.sites_searched, &progress.sites, &progress.candidates_checked};
  for (int* field : fields) {
    if (!space_at(line)) return std::nullopt;
    const std::optional<int> value = number_at(line);
    if (!value) return std::nullopt;
    *field = *value;
  }
  // Trailing text after the third number rejects the whole line, and so does a line claiming 11
  // sites searched of 10.
  if (!line.empty() || progress.sites_searched > progress.sites) return std::nullopt;
  return progress;
}

}  // namespace qv
