// trawlex: finds music videos for one job and sends the answer over its links.
#include <string>
#include <vector>

#include "agent/agent.h"

int main(int argc, char** argv) {
  try {
    return qv::agent::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (...) {
    return 0;
  }
}
