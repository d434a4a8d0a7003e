/*
 * Maps a request's host and address to a hostile behaviour, and strips behaviour keywords to
 * recover the address the real answer is built for. The keyword table is built once from the fixed
 * names, plus five names per local target and the two HLS playlist names. first_keyword scans for
 * "hostile-" and picks the longest known name there. pick_for checks a keyword's scope against
 * whether the address is a media one, falling back to the host table. real_target removes only
 * address-scope keywords, and describe renders the same tables as usage text.
 */
#include "testworld/web/hostile/behaviours.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qv::web::hostile {
namespace {

// Only the text is lower-cased, so word must already be lower-case; running past the end counts as
// a mismatch.
bool iequals_at(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

struct Found {
  size_t at;
  const Keyword* keyword;
};

// The first keyword in text; with several names matching at one place, the longest.
std::optional<Found> first_keyword(std::string_view text) {
  // A position with the prefix but no known name is skipped and scanning goes on, so an unknown
  // "hostile-..." word before a valid keyword does not hide it.
  for (size_t at = 0; at < text.size(); ++at) {
    if (!iequals_at(text, at, kKeywordPrefix)) continue;
    const Keyword* best = nullptr;
    for (const Keyword& keyword : keywords()) {
      if (iequals_at(text, at + kKeywordPrefix.size(), keyword.name) &&
          (!best || keyword.name.size() > best->name.size())) {
        best = &keyword;
      }
    }
    if (best) return Found{at, best};
  }
  return std::nullopt;
}

std::vector<Keyword> all_keywords() {
  std::vector<Keyword> all;
  for (const BehaviourName& name : kBehaviourNames) {
    all.push_back({name.behaviour, std::string(name.name), name.scope, std::nullopt});
  }
  // Each local target yields five keywords; the two song-scope ones act as normal for every
  // address.
  for (const LocalTargetName& target : kLocalTargets) {
    const std::string name(target.name);
    all.push_back({Behaviour::normal, "media-" + name, Scope::song, target.target});
    all.push_back({Behaviour::normal, "page-" + name, Scope::song, target.target});
    all.push_back(
        {Behaviour::redirect_local, "redirect-media-" + name, Scope::media, target.target});
    all.push_back(
        {Behaviour::redirect_local, "redirect-page-" + name, Scope::pages, target.target});
    all.push_back({Behaviour::local_covers, "covers-" + name, Scope::address, target.target});
  }
  for (LocalTarget playlist : {LocalTarget::hls_file, LocalTarget::hls_loopback}) {
    all.push_back(
        {Behaviour::local_playlist, std::string(name_of(playlist)), Scope::media, playlist});
  }
  return all;
}

}  // namespace

// Built on first use and kept for the program's life; a function-local static makes that first
// build thread-safe.
const std::vector<Keyword>& keywords() {
  static const std::vector<Keyword> all = all_keywords();
  return all;
}

std::string_view name_of(Behaviour behaviour) {
  for (const BehaviourName& name : kBehaviourNames) {
    if (name.behaviour == behaviour) return name.name;
  }
  // These three behaviours are not in kBehaviourNames, so they get fixed names here; any other
  // unlisted value gives "?".
  if (behaviour == Behaviour::redirect_local) return "redirect-local";
  if (behaviour == Behaviour::local_playlist) return "local-playlist";
  if (behaviour == Behaviour::local_covers) return "local-covers";
  return "?";
}

bool is_media_path(std::string_view target) { return target.starts_with("/media/"); }

Pick pick_for(std::string_view host, std::string_view target) {
  const bool media = is_media_path(target);
  if (const std::optional<Found> found = first_keyword(target)) {
    const Keyword& keyword = *found->keyword;
    // Address- and song-scope keywords act everywhere, media scope only on media paths and pages
    // scope only off them; a keyword that does not act gives the default Pick (normal), not the
    // host's behaviour.
    const bool acts = keyword.scope == Scope::address || keyword.scope == Scope::song ||
                      (keyword.scope == Scope::media) == media;
    if (!acts) return {};
    return {keyword.behaviour, keyword.target};
  }
  // Without a keyword, media paths are served normally whatever the host.
  if (media) return {};
  for (const HostBehaviour& entry : kHostBehaviours) {
    if (entry.host == host) return {entry.behaviour, std::nullopt};
  }
  return {Behaviour::silent, std::nullopt};
}

Behaviour behaviour_for(std::string_view host, std::string_view target) {
  return pick_for(host, target).behaviour;
}

std::string real_target(std::string_view target) {
  std::string real(target);
  for (size_t from = 0;;) {
    const std::optional<Found> found = first_keyword(std::string_view(real).substr(from));
    if (!found) break;
    const size_t at = from + found->at;
    // Non-address keywords stay, and the search resumes just past their prefix so a later keyword
    // can still be found.
    if (found->keyword->scope != Scope::address) {
      // Video ids carry these: the address stays whole.
      from = at + kKeywordPrefix.size();
      continue;
    }
    size_t end = at + kKeywordPrefix.size() + found->keyword->name.size();
    // A separator after it goes with it.
    for (std::string_view separator : {"+", "%20", " ", "&"}) {
      if (real.compare(end, separator.size(), separator) == 0) {
        end += separator.size();
        break;
      }
    }
    real.erase(at, end - at);
    // Resuming at the erase point catches a keyword that now begins there.
    from = at;
  }
  // Leftover leaders go: "/video/a.html?hostile-trickle" becomes "/video/a.html?" and then
  // "/video/a.html"; an address that was only the keyword becomes "/".
  while (!real.empty() && (real.back() == '?' || real.back() == '&' || real.back() == '+')) {
    real.pop_back();
  }
  return real.empty() ? "/" : real;
}

std::string describe() {
  std::string text;
  for (const BehaviourName& name : kBehaviourNames) {
    if (name.scope == Scope::song) continue;
    text += "  " + std::string(kKeywordPrefix) + std::string(name.name) +
            (name.scope == Scope::media ? "  (media addresses)\n" : "\n");
  }
  text += " hosts without a keyword in the address:\n";
  for (const HostBehaviour& entry : kHostBehaviours) {
    text += "  " + std::string(entry.host) + ": " + std::string(name_of(entry.behaviour)) + "\n";
  }
  text += "  any other host: silent; media addresses: normal\n";
  text += " the forging site (songs of the hostile catalog, found on corvan):\n";
  text +=
      "  hostile-forged-references, hostile-forged-escapes: titles that carry codes 1, 2, 3 and\n"
      "    7 as numeric references (&#3;) or percent escapes (%03), forging fields and a whole\n"
      "    second message for another song\n";
  text += " local targets T, guarded by the canary:\n ";
  size_t column = 1;
  for (const LocalTargetName& target : kLocalTargets) {
    // Each entry costs its name plus a space and a comma; a line breaks before it would pass
    // column 78.
    if (column + target.name.size() + 2 > 78) {
      text += "\n ";
      column = 1;
    }
    text += " " + std::string(target.name) + ",";
    column += target.name.size() + 2;
  }
  // The last target's trailing comma becomes the line end.
  text.back() = '\n';
  text += " their songs are found on pelvar (search with hostile-normal):\n";
  text += "  hostile-media-T, hostile-page-T: the video's media or page address is T\n";
  text += "  hostile-redirect-media-T, hostile-redirect-page-T: the video's media or page address\n"
          "    on the sandbox answers 302 to T\n";
  text += "  hostile-covers-T (a Last.fm search, in its text): every cover the answer names is T\n";
  text += "  hostile-hls-file, hostile-hls-loopback  (media addresses): an HLS playlist whose\n"
          "    segment is the canary file or the canary server\n";
  return text;
}

}  // namespace qv::web::hostile
