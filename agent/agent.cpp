/*
 * Runs the agent process from start to end. It installs the fault report, reads the parameters,
 * opens a web session and fills the plug-in site table, then opens the two answer links. The
 * selected job runs, its "INFO 1.0" answer goes out when the command line asks for one, and song
 * jobs then send their "SONG 1.0" versions before the links linger and close.
 */
#include "agent/agent.h"

#include "agent/agent_context.h"
#include "agent/fault_report.h"
#include "agent/jobs.h"
#include "agent/links.h"
#include "agent/messages.h"
#include "common/browser_identity.h"
#include "common/web_session.h"

namespace qv::agent {

int run(const std::vector<std::string>& args) {
  install_fault_report();

  AgentContext context;
  context.command_line = parse_command_line(args);
  const CommandLine& line = context.command_line;

  context.session = open_web_session(compose_browser_identity(default_random()));
  context.plugins.fill_site_table();

  Links links;
  links.open(line.link1, line.link2);
  // With no link connected, the process ends here, before plug-ins load or any job runs.
  if (!links.any_open()) return 0;

  // The agent runs in its data folder: the plug-ins are in its plugins/.
  context.plugins.load(context.session);

  const Job job = job_for_code(line.job_code);
  const std::u16string answer = run_job(job, line.job_text, context);

  if (line.wants_info_answer()) {
    links.send_info(info_message(line.answer_id, line.echo_a, line.echo_b, answer));
  }
  // The version phase reads context.song_job, which run_job created, so it must follow the main
  // job.
  if (has_version_phase(job)) {
    const std::u16string versions = run_version_phase(job, context);
    if (!versions.empty()) links.send_song(song_message(line.answer_id, versions));
  }

  links.linger();
  links.close();
  return 0;
}

}  // namespace qv::agent
