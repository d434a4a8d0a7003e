// The main loop's pace in the trace: late cycles when they happen, the pace every 250 cycles.
#include "ui/core/app/cycle_watch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/temp_folder.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

// The trace's events, without their times.
std::vector<std::string> events_in(const std::string& path) {
  std::vector<std::string> events;
  std::istringstream lines(test::read_file(path));
  for (std::string line; std::getline(lines, line);) events.push_back(line.substr(line.find(' ') + 1));
  return events;
}

TEST(CycleWatchTest, LateCyclesAreNotedAndThePaceIsReportedEvery250Cycles) {
  test::TempFolder folder;
  const std::string path = folder.path() + "trace";
  {
    Trace trace(path);
    CycleWatch watch(trace);
    CycleWatch::Clock::time_point now{};
    watch.cycle_started(now);  // the first cycle has no gap
    for (int cycle = 1; cycle <= 500; ++cycle) {
      now += cycle == 100 ? 85ms : cycle == 300 ? 60ms : 20ms;
      watch.cycle_started(now);
    }
  }
  // 60 ms is still on time; the pace of the second 250 cycles forgets the first's longest gap.
  EXPECT_EQ(events_in(path), (std::vector<std::string>{
                                 "late cycle 85 ms",
                                 "pace 250 cycles in 5065 ms, longest gap 85 ms",
                                 "pace 250 cycles in 5040 ms, longest gap 60 ms",
                             }));
}

}  // namespace
}  // namespace qv::ui
