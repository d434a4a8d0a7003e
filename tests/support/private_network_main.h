// The main of a test program whose tests all run in a network of their own (see
// private_network.h): include it in one source file of the program. The network is entered
// before any thread starts, so every thread and program of the test is in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/private_network.h"

// What the test program's network holds besides loop-back.
qv::test::NetworkPlan private_network_plan();

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qv::test::PrivateNetwork network(private_network_plan());
  if (!network.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], network.error().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
