/*
 * Maps a job code to a Job and runs it. The three song jobs build a SongJob through new_song_job.
 * It is stored in the context together with its plug-in search source, so that run_version_phase
 * can later continue with the same job. The other jobs run as plain functions on the job text and
 * the context.
 */
#include "agent/jobs.h"

#include <array>
#include <utility>

#include "agent/media/media_answer.h"
#include "agent/lists/playlist_import.h"
#include "agent/resolve_url_job.h"
#include "agent/song_job/song_job.h"
#include "agent/song_job/song_request.h"
#include "agent/lists/title_lists_job.h"
#include "platform/process/output.h"

namespace qv::agent {
namespace {

// Codes "3" and "7" both give kSong, and "4", "8" and other codes have no entry.
constexpr std::array<std::pair<std::u16string_view, Job>, 8> kJobCodes{{
    {u"1", Job::kResolveUrl},
    {u"2", Job::kSongSelection},
    {u"3", Job::kSong},
    {u"5", Job::kUrlThenSong},
    {u"6", Job::kXmlTitles},
    {u"7", Job::kSong},
    {u"10", Job::kJsonTitles},
    {u"20", Job::kPlaylistImport},
}};

SongJob& new_song_job(AgentContext& context) {
  qinet* session = context.session;
  // The search source is owned by the context and handed to the job as a reference to it; a new
  // song job replaces both.
  context.song_search = std::make_unique<PluginSearchSource>(context.plugins);
  context.song_job = std::make_unique<SongJob>(
      *context.song_search, plugin_resolver(context.plugins), steady_phase_clock(),
      session_redirect(session),
      MusicSiteScraper(session_page_fetcher(session), plugin_resolver(context.plugins)));
  // The starter may read what the job is doing on the standard output (a line each change).
  context.song_job->set_progress_report([](const AgentProgress& progress) {
    process::write_standard_output(progress_line(progress));
  });
  return *context.song_job;
}

}  // namespace

Job job_for_code(std::u16string_view code) {
  for (const auto& [text, job] : kJobCodes) {
    // Text must match exactly, so " 3" or "03" is kUnknown.
    if (text == code) return job;
  }
  return Job::kUnknown;
}

bool has_version_phase(Job job) {
  return job == Job::kSongSelection || job == Job::kSong || job == Job::kUrlThenSong;
}

std::u16string run_job(Job job, std::u16string_view job_text, AgentContext& context) {
  switch (job) {
    case Job::kUnknown:
      return u" ";
    case Job::kXmlTitles:
      return run_xml_titles_job(job_text, context);
    case Job::kJsonTitles:
      return run_json_titles_job(job_text, context);
    case Job::kResolveUrl:
      return run_resolve_url_job(job_text, context);
    case Job::kSongSelection:
      // true asks for the selection listing; job "3" passes false for the top result.
      return new_song_job(context).run_song(read_song_job_text(job_text), true);
    case Job::kSong:
      return new_song_job(context).run_song(read_song_job_text(job_text), false);
    case Job::kUrlThenSong:
      return new_song_job(context).run_url(
          read_url_job_text(job_text),
          [&context](std::u16string_view url) { return run_resolve_url_job(url, context); });
    case Job::kPlaylistImport:
      return run_playlist_import_job(job_text, context.session);
  }
  // Reached only by a Job value outside the enumerators.
  return u" ";
}

std::u16string run_version_phase(Job job, AgentContext& context) {
  // Empty when no song job was made, which the caller takes as nothing to send.
  if (!has_version_phase(job) || !context.song_job) return u"";
  return context.song_job->run_version_phase();
}

}  // namespace qv::agent
