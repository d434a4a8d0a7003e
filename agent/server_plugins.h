// The agent's site plug-ins: the table of known sites, the plug-ins loaded from it, their
// search threads and the exchange of results with them.
//
// Each loaded plug-in has one SearchSlot record (see plugins/common/plugin_abi.h) that stays at
// the same address for the whole run. A plug-in's search runs in a thread of its own and hands
// over result records one at a time through the record's result block: the plug-in writes a
// record and publishes it by storing 0 into the result-slot-free flag; the host reads it,
// clears the block and hands the slot back by storing 1. The result block, that flag and the
// kill-list cells are the only things shared with search threads; everything else here belongs
// to the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/inet/qinet.h"
#include "plugins/common/plugin_abi.h"

namespace qv::agent {

// One row of the site table: the plug-in's file name in plugins/ and the site it serves.
struct SiteRow {
  std::string file_name;
  std::string site_domain;
};

class ServerPlugins {
 public:
  static constexpr size_t kSiteRoom = 21;
  // A file that is there but does not load is tried this often.
  static constexpr int kLoadAttempts = 3;
  // Characters of the search text a plug-in gets: what its block holds before the terminator.
  static constexpr size_t kSearchTextLimit = plugin::kSearchTextBlockBytes / 2 - 1;

  ServerPlugins();
  // Search threads still running are left to end on their own (with their records kept alive
  // for them); nothing here waits for a plug-in.
  ~ServerPlugins();
  ServerPlugins(const ServerPlugins&) = delete;
  ServerPlugins& operator=(const ServerPlugins&) = delete;

  // The nine known sites (plug-in file, site domain), in the order plug-ins are loaded and
  // asked.
  static constexpr std::pair<std::string_view, std::string_view> kKnownSites[] = {
      {"corvan.so", "corvan.example"}, {"lunbi.so", "lunbi.example"},
      {"ibisco.so", "ibisco.example"}, {"osprel.so", "osprel.example"},
      {"merlet.so", "merlet.example"}, {"pelvar.so", "pelvar.example"},
      {"sabrel.so", "sabrel.example"}, {"harlen.so", "harlen.example"},
      {"gannix.so", "gannix.example"},
  };
  void fill_site_table();
  // The domain of a known site's plug-in file; empty for others.
  static std::string_view known_site_domain(std::string_view file_name);
  std::span<const SiteRow> site_table() const { return {sites_.data(), site_count_}; }

  // Loads, in table order, every plug-in found as base_folder/plugins/<file name> (a regular
  // file of at least one byte), and calls its initSide with the session (which may be null).
  // Call once.
  void load(qinet* session, const std::filesystem::path& base_folder = ".");

  // The loaded plug-ins in table order.
  size_t size() const { return count_; }
  plugin::SearchSlot* record(size_t position) const {
    return position < count_ ? index_[position] : nullptr;
  }

  // The first plug-in whose IsURLVideo accepts the URL; null when none does.
  plugin::SearchSlot* route_url(std::u16string_view url) const;

  // Starts a search for the text in every plug-in (a thread each for those with GetPageSearch).
  // A plug-in whose earlier search is still running is left out: that search still uses the
  // record's blocks.
  void start_search(std::u16string_view search_text, bool song_job);

  // True when the record's search has ended or it never had a search thread. A record that
  // arrived before the end may still wait in the block: take it after seeing this.
  bool search_finished(const plugin::SearchSlot& record) const;

  // The record waiting in the plug-in's result block (an empty one counts), which hands the
  // slot back; nothing when no record waits.
  std::optional<std::u16string> take_result(plugin::SearchSlot& record);

  // The record waiting in the plug-in's result block, left waiting; nothing when none waits.
  std::optional<std::u16string> waiting_result(const plugin::SearchSlot& record) const;
  // Hands the slot back to the plug-in, its block cleared first or left as it is.
  void hand_back(plugin::SearchSlot& record, bool clear_block);

  // Puts every search on its plug-in's kill list (an entry the plug-in has not taken yet stays
  // the only one) and lets go of the threads still running: a search that honours the kill
  // list ends soon, one that does not ends with the process.
  void stop_searches();

  // GetMovieFLV of the plug-in: its answer, trimmed of spaces; empty without the export.
  std::u16string movie_flv(plugin::SearchSlot& record, std::u16string_view page_url,
                           std::u16string_view pass_through,
                           std::u16string_view known_title) const;

  struct Loaded;  // a plug-in's record with everything it points to

 private:
  void add_site(std::string file_name, std::string site_domain);
  std::unique_ptr<Loaded> load_one(const SiteRow& row, qinet* session,
                                   const std::filesystem::path& folder);

  std::array<SiteRow, kSiteRoom> sites_;
  size_t site_count_ = 0;

  std::vector<std::unique_ptr<Loaded>> loaded_;             // list order
  std::array<plugin::SearchSlot*, kSiteRoom> index_{};      // list position to record
  size_t count_ = 0;
};

}  // namespace qv::agent
