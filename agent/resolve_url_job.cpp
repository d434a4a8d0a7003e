#include "agent/resolve_url_job.h"

#include "agent/media_probe.h"
#include "common/markers.h"
#include "common/redirect_probe.h"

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

std::u16string media_page_pair(qinet* session, std::u16string_view text_with_link,
                               std::u16string_view page_url) {
  const std::u16string link = text_between(text_with_link, u"<a href=\"", u"\"");
  if (link.empty()) return {};
  const std::u16string media = probe_redirect(session, link);
  if (media.empty()) return {};
  return media + u"\n" + std::u16string(page_url) + u"\n";
}

std::u16string run_resolve_url_job(std::u16string_view page_url, AgentContext& context) {
  return media_page_pair(context.session, resolve_page(page_url, context), page_url);
}

}  // namespace qv::agent
