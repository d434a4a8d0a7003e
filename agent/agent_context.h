// What the agent's jobs share during the one run of the process.
#pragma once

#include <memory>

#include "agent/command_line.h"
#include "agent/server_plugins.h"
#include "agent/song_job/song_job.h"
#include "platform/inet/qinet.h"

namespace qv::agent {

struct AgentContext {
  CommandLine command_line;
  qinet* session = nullptr;  // null when no session could be opened
  ServerPlugins plugins;     // the site table, then the plug-ins loaded from it
  // The song job of jobs "2", "3", "5" and "7", kept for its version phase, and the searches
  // it reads.
  std::unique_ptr<PluginSearchSource> song_search;
  std::unique_ptr<SongJob> song_job;
};

}  // namespace qv::agent
