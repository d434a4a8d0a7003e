// The code under test paces its downloads with pauses of a millisecond or so between pieces.
// Against the stand-in web of a fuzz target those pauses only slow the fuzzer down, so short
// ones return at once; longer sleeps (the fuzzer's own threads) still sleep.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  constexpr long kShortPause = 100'000'000;  // 100 ms
  if (request && request->tv_sec == 0 && request->tv_nsec < kShortPause) return 0;
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}
