#include "agent/resolve_url_job.h"

#include "agent/media/media_answer.h"
#include "agent/media/media_probe.h"
#include "common/markers.h"
#include "platform/text/controls.h"

namespace qv::agent {
namespace {

constexpr int kAttempts = 2;

}  // namespace

std::u16string resolve_page(std::u16string_view page_url, AgentContext& context) {
  std::u16string description;
  for (int attempt = 0; attempt < kAttempts && description.empty(); ++attempt) {
    if (trim_spaces(page_url).empty()) continue;
    plugin::SearchSlot* record = context.plugins.route_url(page_url);
    if (!record) break;
    const std::u16string media = context.plugins.movie_flv(*record, page_url, u"", u"");
    if (media.empty()) continue;
    ProbeFigures figures;
    description = probe_media(media, u"", figures);
  }
  return description;
}

std::u16string run_resolve_url_job(std::u16string_view page_url, AgentContext& context) {
  // The page goes into the answer as asked for: one holding a control character (a separator of
  // the answer's message) is no address.
  if (text::has_control(page_url)) return {};
  return media_page_pair(session_redirect(context.session), resolve_page(page_url, context),
                         page_url);
}

}  // namespace qv::agent
