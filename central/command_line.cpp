/*
 * Reads the central server's settings into a CentralSettings from a configuration file,
 * QUAVERLY_CENTRAL_ environment variables and command-line flags, and builds the help text. Each
 * setting name maps, through the kOptions table, to a parser that writes its field and reports
 * whether the value was good. read_settings turns every source into Given entries and applies them
 * in the order file, environment, flags, so a later one overwrites an earlier one. Every error
 * names where the bad setting came from: the flag, the variable, or the file and its line.
 */
#include "central/command_line.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace qv::central {
namespace {

// An environment variable's name is this prefix plus the setting's name in capitals with '_' for
// '-', e.g. "max-connections" becomes QUAVERLY_CENTRAL_MAX_CONNECTIONS.
constexpr std::string_view kEnvironmentPrefix = "QUAVERLY_CENTRAL_";
// A configuration file is a few lines: anything larger is not one.
constexpr size_t kLargestConfigFile = 64 * 1024;

// Takes the whole text as one decimal number within [least, most]. Empty text, a leading space or
// '+', trailing characters and values outside the type's range all fail.
template <typename Number>
bool read_number(const std::string& text, Number& value, Number least, Number most) {
  Number read{};
  // from_chars stops at the first character it cannot use, so "80x" leaves end short of the text's
  // end and is refused; "70000" for uint16_t gives result_out_of_range.
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (failure != std::errc() || end != text.data() + text.size() || read < least || read > most)
    return false;
  // The target is written only on success, so a refused value leaves whatever the field held
  // before.
  value = read;
  return true;
}

// Accepts only literal IPv4 or IPv6 addresses as inet_pton reads them; a host name is refused.
bool numeric_address(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// "ADDRESS:PORT" or "[IPv6]:PORT".
bool read_address_port(const std::string& text, std::string& address, uint16_t& port) {
  // The last colon separates the port, since an IPv6 address has colons of its own. "[::1]:9090"
  // gives host "::1" and port 9090; "::1:9090" is refused because its host part still has a colon.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  // Port 0 is accepted. The port is written only when both checks pass, because the address check
  // runs first and short-circuits.
  if (!numeric_address(host) || !read_number<uint16_t>(text.substr(colon + 1), port, 0, 65535)) {
    return false;
  }
  address = host;
  return true;
}

// Strips spaces, tabs and carriage returns from both ends; the '\r' covers files with CRLF line
// ends, which getline leaves in. An all-blank line gives an empty string.
std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// One known setting. reloadable is what reloadable_setting reports; apply writes the value into
// the settings and returns false for a bad one.
struct Option {
  std::string_view name;
  bool reloadable;
  // Read from the configuration file only (a secret).
  bool file_only;
  bool (*apply)(CentralSettings& settings, const std::string& value);
};

// Every known setting, looked up by exact name for flags, file lines and environment variables
// alike. A false result from any parser makes read_settings return no settings, so a value written
// before its check failed is never handed out.
const Option kOptions[] = {
    {"agent-port", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<uint16_t>(v, s.agent_port, 0, 65535);
     }},
    {"versions-port", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<uint16_t>(v, s.versions_port, 0, 65535);
     }},
    {"listen", false, false,
     [](CentralSettings& s, const std::string& v) {
       s.server.listen = v;
       return numeric_address(v);
     }},
    {"admin-listen", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_address_port(v, s.server.admin_listen, s.server.admin_port);
     }},
    {"database", false, false,
     [](CentralSettings& s, const std::string& v) {
       s.store.sqlite_path = v;
       return !v.empty();
     }},
    {"postgres", false, false,
     [](CentralSettings& s, const std::string& v) {
       s.store.postgres = v;
       return !v.empty();
     }},
    {"postgres-read", false, false,
     [](CentralSettings& s, const std::string& v) {
       s.store.postgres_read = v;
       return !v.empty();
     }},
    {"postgres-password", false, true,
     [](CentralSettings& s, const std::string& v) {
       s.store.postgres_password = v;
       return true;
     }},
    {"quorum", true, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<int>(v, s.store.quorum, 1, 1000);
     }},
    {"site-hosts", true, false,
     [](CentralSettings& s, const std::string& v) {
       s.server.site_hosts = SiteHosts(v);
       return !s.server.site_hosts.hosts().empty();
     }},
    {"rate", true, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<int>(v, s.server.rate, 0, 1000000);
     }},
    {"max-connections", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<size_t>(v, s.server.max_connections, 1, 100000);
     }},
    {"max-connections-per-source", false, false,
     [](CentralSettings& s, const std::string& v) {
       // Unlike max-connections, 0 is accepted here; the usage text calls it no limit.
       return read_number<size_t>(v, s.server.max_connections_per_source, 0, 100000);
     }},
    {"source-prefix-v4", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<int>(v, s.server.source_prefixes.v4, 0, 32);
     }},
    {"source-prefix-v6", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<int>(v, s.server.source_prefixes.v6, 0, 128);
     }},
    {"trusted-proxies", false, false,
     [](CentralSettings& s, const std::string& v) {
       // On a list that cannot be read, the earlier trusted_proxies stay as they were and the
       // setting fails.
       const auto networks = read_networks(v);
       if (networks) s.server.trusted_proxies = *networks;
       return networks.has_value();
     }},
    {"workers", false, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<size_t>(v, s.server.workers, 1, 256);
     }},
    {"cache-mb", false, false,
     [](CentralSettings& s, const std::string& v) {
       // Megabytes become bytes by a shift of 20, e.g. 32 gives 33554432. The 65536 cap keeps the
       // result at 2^36.
       size_t megabytes = 0;
       if (!read_number<size_t>(v, megabytes, 0, 65536)) return false;
       s.store.cache_bytes = megabytes << 20;
       return true;
     }},
    {"forget-after", true, false,
     [](CentralSettings& s, const std::string& v) {
       return read_number<int>(v, s.store.forget_after_days, 0, 100000);
     }},
    {"replica-max-lag", true, false,
     [](CentralSettings& s, const std::string& v) {
       // At most 86400 seconds, one day.
       int seconds = 0;
       if (!read_number<int>(v, seconds, 0, 86400)) return false;
       s.store.replica_max_lag = std::chrono::seconds(seconds);
       return true;
     }},
    {"stop-drain", false, false,
     [](CentralSettings& s, const std::string& v) {
       int seconds = 0;
       if (!read_number<int>(v, seconds, 0, 3600)) return false;
       s.stop_drain = std::chrono::seconds(seconds);
       return true;
     }},
    {"log-level", true, false,
     [](CentralSettings& s, const std::string& v) {
       const auto level = read_log_level(v);
       if (level) s.log_level = *level;
       return level.has_value();
     }},
    {"log-format", true, false,
     [](CentralSettings& s, const std::string& v) {
       const auto format = read_log_format(v);
       if (format) s.log_format = *format;
       return format.has_value();
     }},
    {"log-file", true, false,
     [](CentralSettings& s, const std::string& v) {
       s.log_file = v;
       return !v.empty();
     }},
};

// A linear search of the table; nullptr for an unknown name.
const Option* find_option(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// One setting as given somewhere, with where (for errors).
struct Given {
  std::string name;
  std::string value;
  std::string where;
  bool from_command_line = false;
};

// "postgres-read" becomes QUAVERLY_CENTRAL_POSTGRES_READ.
std::string environment_name(std::string_view name) {
  std::string text(kEnvironmentPrefix);
  for (char c : name) text += c == '-' ? '_' : static_cast<char>(std::toupper(c));
  return text;
}

// The file's settings; false (error says why) when it cannot be read or a line is wrong.
bool read_config_file(const std::string& path, std::vector<Given>& given, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read";
    return false;
  }
  // Reads one byte past the limit, so a larger file can be told apart: a file of exactly 64 KB
  // gives gcount 65536 and passes, a larger one gives 65537 and is refused.
  std::string text(kLargestConfigFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kLargestConfigFile) {
    error = path + ": larger than " + std::to_string(kLargestConfigFile / 1024) + " KB";
    return false;
  }
  std::istringstream lines(text);
  int number = 0;
  // number counts every line, skipped ones too, so an error points at the file's own line.
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string where = path + " line " + std::to_string(number);
    const std::string content = trimmed(line);
    // Blank lines and lines beginning with '#' after trimming are skipped; a '#' later in a line
    // is part of the value.
    if (content.empty() || content.front() == '#') continue;
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
      error = where + ": not \"name = value\"";
      return false;
    }
    // Only the first '=' splits, so a value may hold '='. One pair of enclosing double quotes is
    // removed, e.g. name = "a b" gives a b; a lone '"' or inner quotes stay.
    std::string value = trimmed(std::string_view(content).substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Names are not checked here: an empty or unknown name fails later in apply, with this line as
    // where.
    given.push_back({trimmed(std::string_view(content).substr(0, equals)), value, where});
  }
  return true;
}

// Checks run in order: a known name, then file-only settings coming from the file, then the value
// itself. The first failure sets error and stops.
bool apply(CentralSettings& settings, const Given& given, std::string& error) {
  const Option* option = find_option(given.name);
  if (!option) {
    error = given.where + ": unknown setting " + given.name;
    return false;
  }
  // Flags ("--name") and environment variables (QUAVERLY_CENTRAL_NAME) never contain " line ", so
  // a file-only setting is taken only from the file.
  if (option->file_only && given.where.find(" line ") == std::string::npos) {
    error = given.where + ": " + given.name +
            " is read from the configuration file only (or use PGPASSWORD or PGPASSFILE)";
    return false;
  }
  if (!option->apply(settings, given.value)) {
    error = given.where + ": bad value for " + given.name + ": " + given.value;
    return false;
  }
  // Keeps the last applied value for each name. A file-only value is recorded as "(set)", so the
  // secret itself is not kept there.
  settings.given[given.name] = option->file_only ? "(set)" : given.value;
  const bool connection_string = given.name == "postgres" || given.name == "postgres-read";
  // The warning is given only for flags. A connection string from the environment or the file with
  // a password in it passes silently.
  if (given.from_command_line && connection_string && conninfo_has_password(given.value)) {
    settings.warnings.push_back(
        "a password on the command line (" + given.where +
        ") shows in the process list: put it in the configuration file (postgres-password) or "
        "in PGPASSFILE");
  }
  return true;
}

}  // namespace

// False for an unknown name as well as for a setting taken only at start.
bool reloadable_setting(const std::string& name) {
  const Option* option = find_option(name);
  return option && option->reloadable;
}

std::optional<CentralSettings> read_settings(const std::vector<std::string>& args,
                                             const std::vector<std::string>& environment,
                                             std::string& error,
                                             std::string_view config_file) {
  // Defaults, applied before any source, so any given value replaces them.
  CentralSettings settings;
  settings.store.sqlite_path = "central.db";
  settings.store.quorum = 2;
  settings.store.cache_bytes = size_t{32} << 20;
  settings.store.forget_after_days = 365;

  // The command line: its command, where its file is, and its settings (read last).
  std::vector<Given> from_args;
  std::string config(config_file);
  bool config_named = false;
  size_t first = 0;
  // "migrate" counts only as the first argument; anywhere else it lacks "--" and is an unknown
  // argument.
  if (!args.empty() && args[0] == "migrate") {
    settings.command = CentralSettings::Command::kMigrate;
    first = 1;
  }
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // --help and --version do not stop the loop, so a malformed flag after them still fails. After
    // the loop they return before the environment and the file are read, so neither can block the
    // help text.
    if (flag == "--help" || flag == "-h") {
      settings.help = true;
      continue;
    }
    if (flag == "--version") {
      settings.version = true;
      continue;
    }
    // Every other argument is "--name value". The form "--name=value" gives a name with '=' in it,
    // which is unknown.
    if (!flag.starts_with("--")) {
      error = "unknown argument " + flag;
      return std::nullopt;
    }
    const std::string name = flag.substr(2);
    // Refused with a message that points to --trusted-proxies instead.
    if (name == "proxy-protocol") {
      error =
          "--proxy-protocol is gone: name the load balancer's networks with --trusted-proxies "
          "CIDR[,CIDR...]";
      return std::nullopt;
    }
    const Option* option = find_option(name);
    // A flag with no argument after it: a known name or config "needs a value", any other is an
    // unknown argument. An unknown name that has a value goes on and fails in apply.
    if (i + 1 >= args.size()) {
      error = name == "config" || option ? flag + " needs a value" : "unknown argument " + flag;
      return std::nullopt;
    }
    if (name == "config") {
      // The last --config wins. config_named makes the file required, so one that cannot be read
      // is an error instead of being skipped.
      config = args[++i];
      config_named = true;
      continue;
    }
    // The next argument is taken as the value even when it begins with "--".
    from_args.push_back({name, args[++i], flag, true});
  }
  if (settings.help || settings.version) return settings;

  std::vector<Given> from_environment;
  for (const std::string& entry : environment) {
    // Entries without the prefix are ignored; a prefixed name that no option has is an error.
    if (!entry.starts_with(kEnvironmentPrefix)) continue;
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string variable = entry.substr(0, equals);
    const std::string value = entry.substr(equals + 1);
    // QUAVERLY_CENTRAL_CONFIG names the file only when no --config flag did.
    if (variable == environment_name("config")) {
      if (!config_named) {
        config = value;
        config_named = true;
      }
      continue;
    }
    bool known = false;
    for (const Option& option : kOptions) {
      if (environment_name(option.name) != variable) continue;
      from_environment.push_back({std::string(option.name), value, variable});
      known = true;
    }
    if (!known) {
      error = variable + ": unknown setting";
      return std::nullopt;
    }
  }

  std::vector<Given> all;
  // An empty path reads no file. A path the caller passed as default is read only when it opens,
  // while a named one must be read; either way settings.config_file records the file that was
  // read.
  if (!config.empty()) {
    std::ifstream probe(config);
    if (probe || config_named) {
      if (!read_config_file(config, all, error)) return std::nullopt;
      settings.config_file = config;
    }
  }
  // File first, then environment, then flags, each applied in turn, so the last write wins: rate =
  // 60 in the file, QUAVERLY_CENTRAL_RATE=100 and --rate 200 give 200.
  all.insert(all.end(), from_environment.begin(), from_environment.end());
  all.insert(all.end(), from_args.begin(), from_args.end());
  for (const Given& given : all) {
    if (!apply(settings, given, error)) return std::nullopt;
  }
  // Checked after every source is applied, so the two may come from different sources.
  if (!settings.store.postgres_read.empty() && settings.store.postgres.empty()) {
    error = "--postgres-read needs --postgres";
    return std::nullopt;
  }
  return settings;
}

std::optional<CentralSettings> read_command_line(const std::vector<std::string>& args,
                                                 std::string& error) {
  // No environment and no default file; a --config flag still names a file to read.
  return read_settings(args, {}, error, "");
}

// The default site hosts are spliced in between two raw strings, inside the --site-hosts line.
std::string usage_text() {
  std::string hosts(kDefaultSiteHosts);
  return R"(usage: central [FLAGS]
       central migrate [FLAGS]    create or upgrade the database's schema (as its owner), end

The central server: agents send their "INFO 1.0" and "SONG 1.0" answers to the agent port; the
desktop program asks for known versions on the versions port with
/?getversions=N&artist=A&title=T&key=MD5, and operators ask GET /healthz (alive), GET /readyz
(200 when the database answers a trivial query within 1 s, else 503 with the reason) and
GET /metrics (Prometheus text format) there, without a signature (or on --admin-listen).
The first line of output is the QUAVERLY_CONNECT_TO setting that sends central.quaverly.example
here (text log format); then the log. A source is a network: the quorum, the rate and the
connections count networks, not addresses. SIGINT or SIGTERM stop it (below); SIGHUP reads the
configuration file again and reopens the log file, dropping no connection.

Settings come from the configuration file, then QUAVERLY_CENTRAL_<NAME> environment variables
(NAME in capitals, "_" for "-"), then the flags; a later one wins.

  --config FILE           "name = value" lines, names as the flags' (default
                          /etc/quaverly/central.conf when it exists)
  --agent-port N          agents' links (default 3003; 0 picks a free port)
  --versions-port N       versions requests over HTTP (default 3001; 0 picks a free port)
  --listen ADDRESS        numeric IPv4 or IPv6 address to listen on (default 127.0.0.1)
  --admin-listen ADDRESS:PORT  /healthz, /readyz and /metrics on a port of their own ([::1]:N
                          for IPv6); the versions port then answers them 404
  --database FILE         SQLite database file (default central.db in the working folder;
                          :memory: keeps nothing after the end)
  --postgres CONNINFO     PostgreSQL instead of SQLite (libpq connection string, e.g.
                          "host=/run/postgresql dbname=quaverly"); several instances may share it
  --postgres-read CONNINFO  send the versions lookups to this read replica
  postgres-password = P   (configuration file only) PostgreSQL's password, unless a connection
                          string names one; or libpq's PGPASSWORD / PGPASSFILE
  --replica-max-lag S     a replica that lags more than S seconds, or fails, is left for the
                          primary until it is well again (default 5)
  --cache-mb N            answers kept in memory, in MB (default 32; 0: none); an answer is
                          never older than the last stored report plus 1 s
  --forget-after DAYS     forget the songs neither reported nor asked for in DAYS days (default
                          365; 0: never), in small batches, one instance at a time
  --quorum N              serve a version once N distinct source networks reported it
                          (default 2)
  --site-hosts H,H,...    keep only http/https page addresses on these hosts (default
                          )" +
         hosts + R"()
  --rate N                messages a minute read per source network (default 120; INFO and
                          SONG count one each; 0 = no limit)
  --max-connections N     open connections per port; more are closed at once, but one from a
                          network with fewer takes the place of the longest idle connection of
                          the network with the most (default 512)
  --max-connections-per-source N
                          open connections per source network and port; more are closed at
                          once (default 16; 0 = no limit)
  --source-prefix-v4 N    a source network is an IPv4 address's first N bits (default 24)
  --source-prefix-v6 N    ... and an IPv6 address's first N bits (default 48); an IPv4 address
                          in IPv6 (::ffff:a.b.c.d) counts as IPv4
  --trusted-proxies CIDR[,CIDR...]
                          load balancers: a connection from these networks must begin with a
                          PROXY protocol v1 header, whose address is then the client's; a
                          connection from anywhere else is taken as it is (a PROXY header it
                          sends is an unknown message or a bad request). Default: none
  --workers N             threads for the lookups, and as many for storing (default 8)
  --stop-drain S          on SIGTERM or SIGINT, answer /readyz 503 for S seconds before the stop
                          (serving as before meanwhile), so that a load balancer's health check
                          takes the instance out first (default 0)
  --log-level L           error, warn, info (default: a summary a minute) or debug (a line per
                          request and message)
  --log-format F          text (default) or json
  --log-file FILE         append the log to FILE (reopened on SIGHUP) instead of standard output
  --version               the program's version and schema version
  --help                  this text

A reload (SIGHUP) takes quorum, site-hosts, rate, replica-max-lag, forget-after and the log
settings; the others are taken at the next start.

Bounds:
  versions connection: closed when a whole request has not come within 10 s (after it opened
    or after the last answer); request head at most 16 KB; at most min(N, 64) versions answered
  agent link: closed when nothing arrived for 120 s, or a message it began has not ended
    within 10 s; a message over 256 KB is dropped with its connection
  a message with a field over 2048 characters or holding a control character is dropped
  at most 16 versions of one message are kept; a network vouches for at most 16 versions of
    one song (more replace its own least recently reported ones); at most 64 versions of a song
    are at or past the quorum (one more replaces the one with the fewest networks); a version
    keeps the reports of the max(quorum, 32) networks that reported it most recently (one more
    replaces the least recent one's)
  the room the readers of all connections keep: 16 MB (past it the connection keeping the most
    is closed); answers waiting to be sent: 8 MB (likewise); request bytes after a request:
    16 KB
  SQLite: 1 MB of page cache per connection
  a report waits up to 20 s for a database that cannot be reached; a lookup answers 503 then
  a refusal of a network (over its connections or its rate) is told at most once a minute
  /readyz and /metrics: no signature, never counted as lookups; a check of the database at most
    every quarter second whoever asks

Stopping (SIGINT or SIGTERM): no more connections are taken and nothing more is read; every
message already read is stored and every whole request already read answered (up to 8 s), then
the connections are closed and one line tells what was stored and what was not. A link with a
message that was read and not stored (over the rate, refused by the store, cut by a bound or by
the stop) is reset rather than closed normally.
)";
}

}  // namespace qv::central
