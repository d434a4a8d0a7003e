/*
 * Decides how the hostile web answers a request. A keyword is kKeywordPrefix followed by a name
 * from kBehaviourNames, found anywhere in the target without regard to case. behaviour_for takes
 * the behaviour from the first keyword, otherwise from the host's entry in kHostBehaviours.
 * real_target removes the keywords so the request can be served as the plain address, and describe
 * lists the keywords and host defaults as text.
 */
#include "outside/web/hostile/behaviours.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qv::web::hostile {
namespace {

// Only the text is lower-cased, so word must itself be lower case to ever match.
bool iequals_at(std::string_view text, size_t at, std::string_view word) {
  // A word that would run past the end of the text does not match.
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

struct Found {
  size_t at;
  const BehaviourName* name;
};

// The first keyword in text; with several names matching at one place, the longest.
std::optional<Found> first_keyword(std::string_view text) {
  // The scan returns the leftmost prefix that has a name. Preferring the longest name keeps a name
  // that begins another name from shadowing it.
  for (size_t at = 0; at < text.size(); ++at) {
    if (!iequals_at(text, at, kKeywordPrefix)) continue;
    const BehaviourName* best = nullptr;
    for (const BehaviourName& name : kBehaviourNames) {
      if (iequals_at(text, at + kKeywordPrefix.size(), name.name) &&
          (!best || name.name.size() > best->name.size())) {
        best = &name;
      }
    }
    // A prefix followed by no known name is passed over, and the scan continues.
    if (best) return Found{at, best};
  }
  return std::nullopt;
}

}  // namespace

std::string_view name_of(Behaviour behaviour) {
  for (const BehaviourName& name : kBehaviourNames) {
    if (name.behaviour == behaviour) return name.name;
  }
  // A behaviour missing from the table is named "?".
  return "?";
}

bool is_media_path(std::string_view target) { return target.starts_with("/media/"); }

Behaviour behaviour_for(std::string_view host, std::string_view target) {
  if (const std::optional<Found> found = first_keyword(target)) {
    // A media-only keyword applies only to /media/ targets; elsewhere the result is normal, and
    // the host table is not consulted.
    if (!found->name->media_only) return found->name->behaviour;
    return is_media_path(target) ? found->name->behaviour : Behaviour::normal;
  }
  // A media address without a keyword is normal whatever the host.
  if (is_media_path(target)) return Behaviour::normal;
  for (const HostBehaviour& entry : kHostBehaviours) {
    if (entry.host == host) return entry.behaviour;
  }
  // An unlisted host gets silent.
  return Behaviour::silent;
}

std::string real_target(std::string_view target) {
  std::string real(target);
  for (size_t from = 0;;) {
    const std::optional<Found> found = first_keyword(std::string_view(real).substr(from));
    if (!found) break;
    const size_t at = from + found->at;
    // Media-only keywords stay in the address, and the search resumes just past their prefix.
    if (found->name->media_only) {
      from = at + kKeywordPrefix.size();
      continue;
    }
    size_t end = at + kKeywordPrefix.size() + found->name->name.size();
    // A separator after it goes with it.
    for (std::string_view separator : {"+", "%20", " ", "&"}) {
      if (real.compare(end, separator.size(), separator) == 0) {
        end += separator.size();
        break;
      }
    }
    real.erase(at, end - at);
    // The search resumes at the same spot, because the text after the removed keyword has moved
    // there.
    from = at;
  }
  // Trailing "?", "&" and "+" left behind by a removal are trimmed, so a target that was a path,
  // "?" and a keyword ends as the bare path.
  while (!real.empty() && (real.back() == '?' || real.back() == '&' || real.back() == '+')) {
    real.pop_back();
  }
  // An address that becomes empty is served as "/".
  return real.empty() ? "/" : real;
}

std::string describe() {
  std::string text;
  for (const BehaviourName& name : kBehaviourNames) {
    text += "  " + std::string(kKeywordPrefix) + std::string(name.name) +
            (name.media_only ? "  (media addresses)\n" : "\n");
  }
  text += " hosts without a keyword in the address:\n";
  for (const HostBehaviour& entry : kHostBehaviours) {
    text += "  " + std::string(entry.host) + ": " + std::string(name_of(entry.behaviour)) + "\n";
  }
  text += "  any other host: silent; media addresses: normal\n";
  return text;
}

}  // namespace qv::web::hostile
