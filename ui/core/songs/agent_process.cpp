/*
 * Runs an agent as a child process in its own process group and reads its output on a detached
 * thread that holds a shared pointer to the object, so the object lives until reading ends. That
 * thread passes on each progress line, marks the process reaped under the mutex, waits for it and
 * then calls ended; stop() kills it only while it is not yet marked.
 */
#include "ui/core/songs/agent_process.h"

#include <thread>

namespace qv::ui {

std::shared_ptr<AgentProcess> AgentProcess::start(const std::string& path,
                                                  const std::vector<std::string>& args,
                                                  Callbacks callbacks, int* error) {
  std::shared_ptr<AgentProcess> agent(new AgentProcess());
  agent->callbacks_ = std::move(callbacks);
  process::StartOptions options;
  options.own_group = true;  // stopping it ends the converters it runs as well
  if (!agent->process_.start(path, args, {}, options)) {
    if (error) *error = agent->process_.error();
    return nullptr;
  }
  // The thread's copy of agent keeps the object alive after every caller has dropped theirs.
  std::thread([agent] { agent->read_until_end(); }).detach();
  return agent;
}

void AgentProcess::read_until_end() {
  std::string line;
  bool cut = false;
  while (process_.read_line(line, kLongestLine, &cut)) {
    // A line longer than kLongestLine is skipped whole rather than read as a shortened progress
    // line.
    if (cut) continue;
    if (const std::optional<AgentProgress> progress = read_progress_line(line)) {
      if (callbacks_.progress) callbacks_.progress(*progress);
    }
  }
  {
    // Marking reaped_ under the mutex before wait() means stop() never kills a child that has
    // already been waited for, whose process id the system may have handed on.
    std::lock_guard<std::mutex> lock(mutex_);
    reaped_ = true;
  }
  process_.wait();
  if (callbacks_.ended) callbacks_.ended();
}

void AgentProcess::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reaped_) process_.kill_now();
}

}  // namespace qv::ui
