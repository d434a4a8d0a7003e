// What a song test of the real desktop program adds to its session: the data folder filled
// with the staged programs, plug-ins and pictures (the agent behind a small wrapper that notes
// each start), a stand-in for the default web browser on PATH that notes each address it is
// given, and the page server's pages fetched as the browser gets them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/ui/desktop/session/desktop_session.h"

namespace qv::ui::test {

// Fills the session's data folder: links to the staged libqinet.so, plugins/ and pictures, and
// a "trawlex" that writes its entry identifier to agents.log, waits agent_delay_ms and runs the
// staged trawlex with the same parameters (without note_agents: a link to the staged trawlex).
// Puts a "xdg-open" that appends its address to web-browser.log first on PATH.
bool install_song_folders(DesktopSession& session, int agent_delay_ms = 0, bool note_agents = true);
// Only the default web browser's stand-in.
bool install_web_browser(DesktopSession& session);

// The upload (video id without its site letters) of the catalog's labelled right video of a
// song: the video a person wants for it; empty when it has none.
std::string right_upload(const web::Catalog& catalog, const std::string& song_id);

// The entry identifiers the agent was started for, in order.
std::vector<std::string> agent_starts(DesktopSession& session);
// The addresses the default web browser was given, in order.
std::vector<std::string> web_browser_addresses(DesktopSession& session);
// Waits until the web browser got n addresses.
bool wait_for_web_browser(DesktopSession& session, size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Double-clicks a row of the player window's song list (the first by default), slowly enough
// for the main loop's 20 ms polling; true once the program noted the open. scale: the screen's
// device pixels per window pixel.
bool double_click_first_row(DesktopSession& session, double scale = 1);
bool double_click_row(DesktopSession& session, int row, double scale = 1);

// Where the song pages' buttons are, in page pixels.
struct PagePoint {
  int x;
  int y;
};
inline constexpr PagePoint kBackButton{14, 15};
inline constexpr PagePoint kPlayVideoButton{50, 110};
// Clicks at a place of the page in the player window's browser (which sits at 7, 7 in it).
bool click_page(DesktopSession& session, PagePoint at, double scale = 1);

// The page server's reply to a GET of target ("/?songinfo=1") on 127.0.0.1:3050; empty when
// none came within the time-out.
std::string fetch_page(const std::string& target);
// Its body as UTF-8 text.
std::string page_text(const std::string& reply);

}  // namespace qv::ui::test
