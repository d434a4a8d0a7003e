// The main of a test program whose tests all run in a network of its own (see
// private_network.h): include it in one source file of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/private_network.h"

// The addresses the test program's network gives this machine besides loop-back ones.
std::vector<std::string> private_network_addresses();

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!qv::test::enter_private_network(private_network_addresses(), why)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
