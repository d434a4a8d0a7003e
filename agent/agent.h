// The agent process: one job per run.
#pragma once

#include <string>
#include <vector>

namespace qv::agent {

// Runs the whole life of the process for the given parameters (without the program name).
// Always returns exit code 0.
int run(const std::vector<std::string>& args);

}  // namespace qv::agent
