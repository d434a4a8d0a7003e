#include "central/command_line.h"

#include <charconv>

namespace qv::central {
namespace {

template <typename Number>
bool read_number(const std::string& text, Number& value, Number least, Number most) {
  Number read{};
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (failure != std::errc() || end != text.data() + text.size() || read < least || read > most)
    return false;
  value = read;
  return true;
}

}  // namespace

std::optional<CentralSettings> read_command_line(const std::vector<std::string>& args,
                                                 std::string& error) {
  CentralSettings settings;
  settings.store.sqlite_path = "central.db";
  settings.store.quorum = 2;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      settings.help = true;
      continue;
    }
    if (flag == "--proxy-protocol") {
      error =
          "--proxy-protocol is gone: name the load balancer's networks with --trusted-proxies "
          "CIDR[,CIDR...]";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = flag.starts_with("--") ? flag + " needs a value" : "unknown argument " + flag;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    bool ok = true;
    if (flag == "--agent-port") {
      ok = read_number<uint16_t>(value, settings.agent_port, 0, 65535);
    } else if (flag == "--versions-port") {
      ok = read_number<uint16_t>(value, settings.versions_port, 0, 65535);
    } else if (flag == "--listen") {
      settings.server.listen = value;
    } else if (flag == "--database") {
      ok = !value.empty();
      settings.store.sqlite_path = value;
    } else if (flag == "--postgres") {
      settings.store.postgres = value;
    } else if (flag == "--postgres-read") {
      settings.store.postgres_read = value;
    } else if (flag == "--max-connections") {
      ok = read_number<size_t>(value, settings.server.max_connections, 1, 100000);
    } else if (flag == "--max-connections-per-source") {
      ok = read_number<size_t>(value, settings.server.max_connections_per_source, 0, 100000);
    } else if (flag == "--source-prefix-v4") {
      ok = read_number<int>(value, settings.server.source_prefixes.v4, 0, 32);
    } else if (flag == "--source-prefix-v6") {
      ok = read_number<int>(value, settings.server.source_prefixes.v6, 0, 128);
    } else if (flag == "--trusted-proxies") {
      const auto networks = read_networks(value);
      ok = networks.has_value();
      if (ok) settings.server.trusted_proxies = *networks;
    } else if (flag == "--rate") {
      ok = read_number<int>(value, settings.server.rate, 0, 1000000);
    } else if (flag == "--quorum") {
      ok = read_number<int>(value, settings.store.quorum, 1, 1000);
    } else if (flag == "--site-hosts") {
      settings.server.site_hosts = SiteHosts(value);
      ok = !settings.server.site_hosts.hosts().empty();
    } else if (flag == "--workers") {
      ok = read_number<size_t>(value, settings.server.workers, 1, 256);
    } else {
      error = "unknown argument " + flag;
      return std::nullopt;
    }
    if (!ok) {
      error = "bad value for " + flag + ": " + value;
      return std::nullopt;
    }
  }
  if (!settings.store.postgres_read.empty() && settings.store.postgres.empty()) {
    error = "--postgres-read needs --postgres";
    return std::nullopt;
  }
  return settings;
}

std::string usage_text() {
  std::string hosts(kDefaultSiteHosts);
  return R"(usage: central [FLAGS]

The central server: agents send their "INFO 1.0" and "SONG 1.0" answers to the agent port; the
desktop program asks for known versions on the versions port with
/?getversions=N&artist=A&title=T&key=MD5. The first line of output is the QUAVERLY_CONNECT_TO
setting that sends central.quaverly.example here; then one line per message and request. A
source is a network: the quorum, the rate and the connections count networks, not addresses.

  --agent-port N          agents' links (default 3003; 0 picks a free port)
  --versions-port N       versions requests over HTTP (default 3001; 0 picks a free port)
  --listen ADDRESS        numeric IPv4 or IPv6 address to listen on (default 127.0.0.1)
  --database FILE         SQLite database file (default central.db in the working folder;
                          :memory: keeps nothing after the end)
  --postgres CONNINFO     PostgreSQL instead of SQLite (libpq connection string, e.g.
                          "host=/run/postgresql dbname=quaverly"); several instances may share it
  --postgres-read CONNINFO  send the versions lookups to this read replica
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
  --help                  this text

Bounds:
  versions connection: closed when a whole request has not come within 10 s (after it opened
    or after the last answer); request head at most 16 KB; at most min(N, 64) versions answered
  agent link: closed when nothing arrived for 120 s, or a message it began has not ended
    within 10 s; a message over 256 KB is dropped with its connection
  a message with a field over 2048 characters or holding a control character is dropped
  at most 16 versions of one message are kept; a network vouches for at most 16 versions of
    one song (more replace its own least recently reported ones); at most 64 versions of a song
    are at or past the quorum (one more replaces the one with the fewest networks)
  the room the readers of all connections keep: 16 MB (past it the connection keeping the most
    is closed); answers waiting to be sent: 8 MB (likewise); request bytes after a request:
    16 KB
  SQLite: 1 MB of page cache per connection
  a report waits up to 20 s for a database that cannot be reached; a lookup answers 503 then
  a refusal of a network (over its connections or its rate) is told at most once a minute

Stopping (SIGINT or SIGTERM): no more connections are taken and nothing more is read; every
message already read is stored and every whole request already read answered (up to 8 s), then
the connections are closed and one line tells what was stored and what was not. A link with a
message that was read and not stored (over the rate, refused by the store, cut by a bound or by
the stop) is reset rather than closed normally. SIGHUP is ignored.
)";
}

}  // namespace qv::central
