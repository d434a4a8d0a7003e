/*
 * Turns a plug-in's media description into the two-line media/page answer, following the media
 * link through the redirect probe on the shared session.
 */
#include "agent/media/media_answer.h"

#include "common/markers.h"
#include "common/redirect_probe.h"
#include "platform/address/outside_address.h"

namespace qv::agent {

Redirect session_redirect(qinet* session) {
  // The session pointer is captured as it is, so the session must outlive the returned Redirect.
  return [session](std::u16string_view link) { return probe_redirect(session, link); };
}

std::u16string media_page_pair(const Redirect& redirect, std::u16string_view text_with_link,
                               std::u16string_view page_url) {
  const std::u16string link = text_between(text_with_link, u"<a href=\"", u"\"");
  if (link.empty()) return {};
  std::u16string media = redirect(link);
  if (media.empty()) return {};
  if (!address::is_outside_web_address(media)) media = link;
  return media + u"\n" + std::u16string(page_url) + u"\n";
}

}  // namespace qv::agent
