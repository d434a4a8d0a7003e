/*
 * Keeps one process-wide login record behind a mutex: the stored user name and password, the login
 * state and a count of logouts in progress. set_login_data stores changed credentials and calls
 * log_out when the state is kLoggedIn. log_in blocks on the condition variable until that count is
 * zero, then marks the login due. log_out clears the state, opens the configured logout page
 * outside the lock, then lowers the count and wakes the waiters. post_login_form converts the form
 * to code-page bytes and posts it on the plug-in's session.
 */
#include "plugins/common/site_login.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "common/form_post.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_state.h"

namespace qv::plugin {
namespace {

struct Login {
  std::mutex mutex;
  std::condition_variable logouts_done;
  std::u16string user_name;
  std::u16string password;
  LoginState state = kLoggedOut;
  int logouts_running = 0;
};

Login g_login;

}  // namespace

LoginState login_state() {
  std::lock_guard lock(g_login.mutex);
  return g_login.state;
}

void set_login_state(LoginState state) {
  std::lock_guard lock(g_login.mutex);
  g_login.state = state;
}

LoginData login_data() {
  std::lock_guard lock(g_login.mutex);
  return {g_login.user_name, g_login.password};
}

intptr_t set_login_data(const PluginConfig& config, std::u16string_view user_name,
                        std::u16string_view password) {
  bool log_out_now = false;
  {
    std::lock_guard lock(g_login.mutex);
    // Identical credentials return at once, so a repeated call neither rewrites them nor triggers
    // a logout.
    if (user_name == g_login.user_name && password == g_login.password) return 0;
    g_login.user_name = user_name;
    g_login.password = password;
    // Only kLoggedIn logs out here; a kLoginDue state stays due and will use the new credentials.
    log_out_now = g_login.state == kLoggedIn;
  }
  // log_out is called after the lock is released because it takes the same mutex, which is not
  // recursive.
  if (log_out_now) log_out(config);
  return 0;
}

intptr_t log_in() {
  std::unique_lock lock(g_login.mutex);
  g_login.logouts_done.wait(lock, [] { return g_login.logouts_running == 0; });
  g_login.state = kLoginDue;
  return 1;
}

intptr_t log_out(const PluginConfig& config) {
  bool was_logged_in = false;
  {
    std::lock_guard lock(g_login.mutex);
    // The count rises in the same locked step that clears the state, so a log_in arriving after
    // this point waits until the logout page has been opened.
    ++g_login.logouts_running;
    // kLoginDue counts as logged in too, so a pending login is dropped and the logout page is
    // still opened.
    was_logged_in = g_login.state != kLoggedOut;
    g_login.state = kLoggedOut;
  }
  // The logout page is opened outside the lock; LogIn keeps waiting on the count meanwhile.
  if (was_logged_in && !config.logout_host.empty()) {
    if (qinet* web = session()) {
      const std::u16string url = u"http://" + std::u16string(config.logout_host) + u"/logout.php";
      qinet_close(qinet_open_url(web, url.c_str(), QINET_PASSIVE));
    }
  }
  {
    std::lock_guard lock(g_login.mutex);
    --g_login.logouts_running;
  }
  // notify_all because several log_in calls may be waiting; the count was lowered under the lock,
  // so the waiters' predicate sees zero.
  g_login.logouts_done.notify_all();
  return 0;
}

intptr_t post_login_form(std::u16string_view host, std::u16string_view path, DownloadRecord* record,
                         std::u16string_view form) {
  const std::string form_bytes = text::to_ansi(form);
  qinet* web = session();
  // Without a session or a record nothing is posted and the record is untouched; the result is 0
  // either way.
  if (!web || !record) return 0;
  post_form(web, host, path, form_bytes, *record, /*terminate=*/false);
  return 0;
}

}  // namespace qv::plugin
