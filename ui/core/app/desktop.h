// The desktop program's main loop without the window system: one cycle every 20 ms carries out
// a navigation request, takes a handed-over track into the song list, steps the row animation,
// watches the primary mouse button (a click elsewhere closes the player window; a press on the
// search window drags it), serves the page server's ready events (for a share of the cycle at
// most) and handles the queued window events: activation, focus, the search trigger, menus, tray
// and exit.
//
// Songs: opening a row starts the song's resolution (once) and points the browser at the
// entry's page; the page server's requests get the entry's pages, its agent messages fill the
// entries; the browser's buttons come back as local addresses (accept_browser_address).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/tcp_server.h"
#include "ui/core/app/cycle_watch.h"
#include "ui/core/app/desktop_port.h"
#include "ui/core/app/row_animation.h"
#include "ui/core/app/trace.h"
#include "ui/core/lastfm/lastfm_search.h"
#include "ui/core/settings/settings_file.h"
#include "ui/core/songs/page_server.h"
#include "ui/core/songs/song_map.h"
#include "ui/core/text/phrases.h"

namespace qv::ui {

// The menu button drawn into the search window's background, in window coordinates.
inline constexpr Rect kMenuButton{212, 5, 28, 28};

// At most this many window events are handled per cycle; the rest wait for the next one.
inline constexpr int kEventsPerCycle = 101;

enum class EventKind {
  search_window_activated,
  window_deactivated,
  close_requested,
  menu_command,         // value: the command
  search_window_press,  // at: where, in search window coordinates (left button)
  tray_click,           // left click or double click on the tray icon
  tray_context,         // right click on the tray icon
  row_double_click,     // value: the row (a double click, or Enter on the selected row)
  search_box_down,      // Down or Page Down in the search box
  escape_pressed,       // in the search box, the song list or a page
  search_focus_in,
  search_focus_out,
  search_text_changed,
  raise_requested,     // a second start asks to see the search window
  menu_key,            // F10, Shift+F10, the Menu key, Alt+M, or the menu button pressed
  search_box_enter,    // Enter in the search box: search now
  screens_changed,     // a screen came, went, or changed its size
  web_browser_failed,  // text: why the default web browser did not open an address
};

struct WindowEvent {
  EventKind kind;
  int value = 0;
  Point at{};
  std::u16string text;
};

// What the song list says when a search ended without a song.
inline constexpr Phrase kNoSongsFound = QV_PHRASE("List", "No songs found");
inline constexpr Phrase kLastFmUnreachable =
    QV_PHRASE("List", "Last.fm cannot be reached — retrying when you type again");
// What the song list says when a song cannot be shown because the page server could not
// listen; "%1" is the system's reason.
inline constexpr Phrase kSongsCannotBeShown = QV_PHRASE("List", "Songs cannot be shown: %1");
// The hint in the empty search box, and while the list shows the chart.
inline constexpr Phrase kSearchHint = QV_PHRASE("Search", "Artist or song");
inline constexpr Phrase kTopTracksHint = QV_PHRASE("Search", "Top Tracks");
// What a page says when the default web browser did not open an address.
inline constexpr Phrase kWebBrowserFailed =
    QV_PHRASE("Page", "The web browser could not be started: %1");

// Messages of the agent that it sent just before it ended are read within this time of its end;
// only then does its end count.
inline constexpr std::chrono::milliseconds kAgentEndGrace{300};

// What the search box shows while it is empty.
inline constexpr Phrase kNoPhrase{"", ""};

struct DesktopConfig {
  Size search_window_size{250, 40};
  Size player_window_size{250, 300};
  std::string program_path;  // written into the autostart entry
  std::string user_autostart_folder;
  std::string system_autostart_folder;
  std::string settings_path;
  std::u16string language;  // the language code: picks the store's search page
  std::string data_folder;  // ends with "/"; holds the pages' pictures back.png and load.GIF
  bool tray = false;        // a tray icon exists: the windows can be hidden and come back
};

// Connections the page server refuses are said on standard error at most this often.
inline constexpr std::chrono::seconds kRefusalNoteEvery{10};

// After a page was sent, the browser comes to the front this much later.
inline constexpr std::chrono::milliseconds kBrowserShowDelay{30};
// A window of the program that loses the focus is looked at again this much later: while the
// focus moves from one of its windows to the other (or to the page), none of them is active
// for a moment, and that is no leaving.
inline constexpr std::chrono::milliseconds kLeaveSettleTime{150};

class Desktop {
 public:
  using Clock = std::chrono::steady_clock;
  // at_once: without the pause in which typing on would overtake it (Enter in the box).
  using SearchStarter = std::function<void(SearchKind kind, const std::u16string& text,
                                           int generation, bool at_once)>;
  using SongOpener = std::function<void(SongEntry& entry)>;

  Desktop(DesktopPort& port, DesktopConfig config, std::shared_ptr<SearchChannel> channel,
          SearchStarter start_search, Trace& trace);

  // The start-up steps once the windows exist: the search window at the settings' position or
  // centred, kept on the screen it lands on with the player window (placement.h), the player
  // window placed, the search window shown, the check marks set (to whether an autostart entry
  // exists), the focus in the search box.
  void start(const Settings& settings);

  void post(WindowEvent event);
  void cycle(Clock::time_point now);

  bool exit_requested() const { return exit_requested_; }
  // Writes the settings file: the search window's position and the autostart flag.
  bool save_settings();

  // Called when a row's song is opened the first time; its resolution starts here.
  void set_song_opener(SongOpener opener) { open_song_ = std::move(opener); }
  // Serves the server each cycle and answers its requests and messages. A server that does not
  // listen makes opening a song say so in the list.
  void set_page_server(PageServer* server);
  // The page server's port: its pages' addresses, and the agent's link.
  uint16_t page_port() const;

  // An agent's "INFO 1.0" or "SONG 1.0" message; anything else, a message for no entry, or one
  // whose fields are missing changes nothing.
  void handle_agent_message(std::u16string_view message);
  // An HTTP request for a song page: the reply's bytes (built once per entry and kind, then
  // sent from the entry's cache), or nothing.
  std::optional<std::string> answer_page_request(std::u16string_view request);
  // The browser is about to load url: true to let it; false when it was one of the program's
  // own addresses (the pages' buttons), handled here.
  bool accept_browser_address(std::u16string_view url);
  // The video address a page's link stands for ("?toplink": the top result, "?play=n": version
  // n of the selected song); empty for any other address.
  std::u16string video_address(std::u16string_view url) const;

  SongMap& songs() { return songs_; }
  const std::vector<SongEntry*>& rows() const { return rows_; }
  SongEntry* selected() const { return selected_; }
  RowAnimation& animation() { return animation_; }
  SearchChannel& channel() { return *channel_; }
  bool player_shown() const { return player_shown_; }
  bool placeholder_shown() const { return placeholder_; }
  bool browser_shown() const { return browser_shown_; }
  // The browser follows the selected song's answers: from its opening until the user goes back.
  bool browser_follows() const { return browser_follows_; }
  // The list's message in English (the window shows it in the user's language).
  const std::u16string& list_message() const { return list_message_; }
  // The list shows the chart (Top Tracks from the menu) until a text is typed.
  bool chart_shown() const { return chart_mode_; }
  bool autostart() const { return autostart_; }
  bool loading_clip_playing() const { return loading_clip_playing_; }
  const std::u16string& last_search_text() const { return last_search_text_; }

 private:
  void carry_out_navigation();
  void take_handed_over_track();
  void show_search_ending();
  // An empty phrase source clears the message; values stand for its %1, %2, ...
  void set_list_message(const Phrase& message,
                        std::initializer_list<std::u16string_view> values = {});
  // A connection the page server closed as soon as it came: noted in the trace, and now and
  // then on standard error.
  void note_refused_connection(const net::ServerEvent& refused);
  // Agents that ended at least kAgentEndGrace ago: a song with nothing found shows so.
  void take_agent_endings(Clock::time_point now);
  void go_back();
  void press_escape();
  // Ends the selected song's agent and shows what is known of it.
  void stop_search(SongEntry& entry);
  // The entry's page again, rebuilt (a notice to show).
  void show_notice(const std::u16string& notice);
  // The kind of page the entry's answers make of a request for asked.
  PageKind page_to_serve(const SongEntry& entry, PageKind asked) const;
  void step_animation(Clock::time_point now);
  void watch_mouse();
  void handle_event(const WindowEvent& event);
  void run_command(int command);
  // The box's text changed (or Enter asked for it again, at_once): the search trigger.
  void trigger_search(bool at_once = false);
  // Lists the chart, the box empty and its hint saying so.
  void show_top_tracks();
  // Empties the list and starts a search of that kind.
  void start_listing(SearchKind kind, const std::u16string& text, bool at_once);
  void open_menu_by_key();
  void open_row(int row);
  // Points the browser at url for the entry: its row gets its picture back, the animation
  // stops, the browser counts as shown.
  void point_browser(const std::u16string& url, SongEntry& entry);
  void show_browser_when_due(Clock::time_point now);
  // Hides the player window once a deactivation has settled and the user has left the program.
  void hide_player_when_left(Clock::time_point now);
  void build_page(SongEntry& entry, PageKind kind);
  // The reply with the entry's cover; nothing when it has none.
  std::optional<std::string> cover_of(SongEntry& entry);
  void open_in_web_browser(const std::u16string& url);
  void stop_animation_of(SongEntry& entry);
  void show_player();
  // why: what the trace says of it.
  void hide_player(const std::string& why);
  void place_player();
  // Puts the search window (and the player window with it) back onto a screen.
  void keep_windows_on_screen();
  void show_windows();
  void hide_windows();
  void stop_loading_clip();
  bool pointer_over_windows(Point p) const;

  DesktopPort& port_;
  DesktopConfig config_;
  std::shared_ptr<SearchChannel> channel_;
  SearchStarter start_search_;
  SongOpener open_song_;
  PageServer* page_server_ = nullptr;
  Trace& trace_;
  CycleWatch pace_{trace_};

  SongMap songs_;
  std::vector<SongEntry*> rows_;
  SongEntry* selected_ = nullptr;
  RowAnimation animation_;
  std::deque<WindowEvent> events_;
  std::u16string last_search_text_;
  bool chart_mode_ = false;

  bool exit_requested_ = false;
  bool browser_shown_ = false;
  bool browser_follows_ = false;
  std::u16string list_message_;
  int refusals_unsaid_ = 0;
  std::optional<Clock::time_point> refusals_said_at_;
  std::vector<std::pair<int, Clock::time_point>> agent_endings_;  // entry, when it was heard of
  bool player_shown_ = false;
  bool placeholder_ = true;
  bool search_box_focused_ = false;
  bool activated_ = false;
  bool loading_clip_playing_ = false;
  bool autostart_ = true;
  bool command_handled_ = false;
  bool button_was_down_ = false;
  Clock::time_point now_{};
  std::optional<Clock::time_point> show_browser_at_;
  std::optional<Clock::time_point> leave_check_at_;
  bool dragging_ = false;
  Point drag_pointer_;
  Point drag_window_;
};

}  // namespace qv::ui
