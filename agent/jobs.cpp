#include "agent/jobs.h"

#include <array>
#include <utility>

#include "agent/resolve_url_job.h"
#include "agent/title_lists_job.h"

namespace qv::agent {
namespace {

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

}  // namespace

Job job_for_code(std::u16string_view code) {
  for (const auto& [text, job] : kJobCodes) {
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
    case Job::kSong:
    case Job::kUrlThenSong:
    case Job::kPlaylistImport:
      // No site is searched yet: the job finds nothing.
      return u"";
  }
  return u" ";
}

std::u16string run_version_phase(Job job, AgentContext& context) { return u""; }

}  // namespace qv::agent
