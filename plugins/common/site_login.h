// Logging in to a site: the login data, the login state and the form post of the plug-ins that
// log in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/download.h"
#include "plugins/common/config.h"

namespace qv::plugin {

enum LoginState : intptr_t {
  kLoggedOut = 0,
  kLoggedIn = 1,
  kLoginDue = 2,  // the next page fetch logs in
};

// The state, for the page fetch that carries out a due login.
LoginState login_state();
void set_login_state(LoginState state);

// The stored user name and password (what SetLoginData gave last; empty at start).
struct LoginData {
  std::u16string user_name;
  std::u16string password;
};
LoginData login_data();

// SetLoginData: new values (either one differing) are stored and, when logged in, log out.
// Returns 0.
intptr_t set_login_data(const PluginConfig& config, std::u16string_view user_name,
                        std::u16string_view password);
// LogIn: waits until no LogOut runs, then makes the login due. Returns 1.
intptr_t log_in();
// LogOut: forgets the login; a site with a logout page gets it opened once. Returns 0.
intptr_t log_out(const PluginConfig& config);

// DownloadToMemoryPOST: form (as 8-bit code page bytes) posted to host:80 path on the
// plug-in's session; the answer fills the record without a terminating zero. Before initSide
// the record stays as it is. Returns 0.
intptr_t post_login_form(std::u16string_view host, std::u16string_view path, DownloadRecord* record,
                         std::u16string_view form);

}  // namespace qv::plugin
