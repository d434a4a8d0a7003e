// What the hostile sandbox web does to a request. Every site answers badly in its own way, the
// same way for the same host and address each time, so that a run can aim at one behaviour:
//
//   - a keyword "hostile-<name>" anywhere in the address (path or query) picks that behaviour;
//     the request is answered as if the keyword were not there (so
//     "http://www.pelvar.example/video/lt01v1pe.html?hostile-trickle" trickles pelvar's real
//     page). The media behaviours act on media addresses only: they are picked by a video whose
//     id carries the keyword (the hostile songs of hostile_catalog.h), and every other address
//     of such a video (its pages and services) is answered normally; the page redirects act on
//     every address of such a video but its media; the forging site's songs carry keywords that
//     answer normally everywhere (their catalog entries do the forging);
//   - without a keyword, the host's own behaviour (kHostBehaviours); media addresses are served
//     normally then.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testworld/web/hostile/local_targets.h"

namespace qv::web::hostile {

enum class Behaviour {
  normal,          // the sandbox's real answer
  endless,         // the real page, then its text again and again, at full speed, never ending
  silent,          // the connection is accepted and the request read; no answer ever comes
  trickle,         // the headers at once, then the real page one byte a second, never ending
  wrong_length,    // a Content-Length twice the body's, the real body, then the connection closes
  short_length,    // a Content-Length half the body's, then the whole real body
  redirect_loop,   // 302 back to the same address, every time
  huge,            // a 50 MB page: the real page repeated, announced with its length
  garbage,         // 256 KB of binary bytes as text/html
  bad_utf8,        // the real page with every multi-byte character cut short, ending mid-character
  open_markers,    // the real page cut off in its middle right after an opening quote or tag end
  not_media,       // media address: an HTML page sent as video/mp4
  endless_media,   // media address: an FLV header, then one byte a second, never ending
  redirect_local,  // 302 to a local target (local_targets.h)
  local_playlist,  // media address: an HLS playlist whose segment is a local target
  local_covers,    // the real answer with every picture it names (a Last.fm reply's covers)
                   // a local target
};

// Where a keyword acts.
enum class Scope {
  address,  // on the address that carries it, which is answered as if it were not there
  media,    // on media addresses only (a video id carries it); other addresses are normal
  pages,    // on every address but media addresses (a video id carries it)
  song,     // a song of the hostile catalog carries it: every address is answered normally,
            // what makes the song hostile is in its catalog entry (titles, addresses)
};

struct BehaviourName {
  Behaviour behaviour;
  std::string_view name;  // the keyword is "hostile-" + name
  Scope scope;
};

inline constexpr std::string_view kKeywordPrefix = "hostile-";

inline constexpr BehaviourName kBehaviourNames[] = {
    {Behaviour::normal, "normal", Scope::address},
    {Behaviour::endless, "endless", Scope::address},
    {Behaviour::silent, "silent", Scope::address},
    {Behaviour::trickle, "trickle", Scope::address},
    {Behaviour::wrong_length, "wrong-length", Scope::address},
    {Behaviour::short_length, "short-length", Scope::address},
    {Behaviour::redirect_loop, "redirect-loop", Scope::address},
    {Behaviour::huge, "huge", Scope::address},
    {Behaviour::garbage, "garbage", Scope::address},
    {Behaviour::bad_utf8, "bad-utf8", Scope::address},
    {Behaviour::open_markers, "open-markers", Scope::address},
    {Behaviour::not_media, "not-media", Scope::media},
    {Behaviour::endless_media, "endless-media", Scope::media},
    // The forging site's songs (hostile_catalog.h): titles whose codes 1, 2, 3 and 7 are
    // written as numeric references, or as percent escapes, forging fields and whole messages.
    {Behaviour::normal, "forged-references", Scope::song},
    {Behaviour::normal, "forged-escapes", Scope::song},
};

// Every keyword: those above, then per local target T (local_targets.h) "media-T" and "page-T"
// (songs whose media or page address is T), "redirect-media-T" and "redirect-page-T" (songs
// whose media or page address on the sandbox answers 302 to T), "covers-T" (an answer whose
// pictures are T: a Last.fm search's covers), and "hls-file" and "hls-loopback" (the playlists
// of those two targets).
struct Keyword {
  Behaviour behaviour;
  std::string name;
  Scope scope;
  std::optional<LocalTarget> target;
};
const std::vector<Keyword>& keywords();

// The host's own behaviour, when the address names none.
struct HostBehaviour {
  std::string_view host;
  Behaviour behaviour;
};

// Hosts not listed here answer silently.
inline constexpr HostBehaviour kHostBehaviours[] = {
    {"www.corvan.example", Behaviour::normal},
    {"media.corvan.example", Behaviour::normal},
    {"gdata.corvan.example", Behaviour::bad_utf8},
    {"www.lunbi.example", Behaviour::trickle},
    {"player.lunbi.example", Behaviour::wrong_length},
    {"www.osprel.example", Behaviour::endless},
    {"static.osprel.example", Behaviour::garbage},
    {"www.pelvar.example", Behaviour::open_markers},
    {"www.tarvik.example", Behaviour::redirect_loop},
    {"www.wrenlo.example", Behaviour::garbage},
    {"www.kestane.example", Behaviour::short_length},
    {"origin.kestane.example", Behaviour::silent},
    {"www.last.fm", Behaviour::huge},
    {"ws.audioscrobbler.com", Behaviour::open_markers},
    {"www.mixtape.example", Behaviour::open_markers},
};

std::string_view name_of(Behaviour behaviour);

// A media address: "/media/..." on any host.
bool is_media_path(std::string_view target);

// What happens to a request for target (path and query, as sent) on host (lower-case, no port),
// and the local target it points at (redirect_local, local_playlist).
struct Pick {
  Behaviour behaviour = Behaviour::normal;
  std::optional<LocalTarget> target;
};
Pick pick_for(std::string_view host, std::string_view target);
Behaviour behaviour_for(std::string_view host, std::string_view target);

// The target the real answer is made for: without the first behaviour keyword of a page
// behaviour (and the "?", "&" or "/" that led it in, when it has nothing of its own after it).
std::string real_target(std::string_view target);

// The usage text's list of behaviours and host defaults, one line each.
std::string describe();

}  // namespace qv::web::hostile
