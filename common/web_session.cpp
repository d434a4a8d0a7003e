/*
 * Opens the session by trying access 0, then 1, then 3 with a named proxy. It returns the first
 * handle that is not null.
 */
#include "common/web_session.h"

#include <string>

namespace qv {

qinet* open_web_session(std::u16string_view identity, const SessionOpener& opener) {
  const std::u16string agent(identity);
  if (qinet* session = opener(agent.c_str(), 0, nullptr)) return session;
  if (qinet* session = opener(agent.c_str(), 1, nullptr)) return session;
  return opener(agent.c_str(), 3, u"....");
}

}  // namespace qv
