// What the agent's jobs share during the one run of the process.
#pragma once

#include "agent/command_line.h"
#include "agent/server_plugins.h"
#include "platform/inet/qinet.h"

namespace qv::agent {

struct AgentContext {
  CommandLine command_line;
  qinet* session = nullptr;  // null when no session could be opened
  ServerPlugins plugins;     // the site table, then the plug-ins loaded from it
};

}  // namespace qv::agent
