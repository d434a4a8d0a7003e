// The staged converter in a network of the test's own, where this machine has addresses that are
// neither loop-back nor private (203.0.113.7, 2001:db8::7) and the canary listens on the first:
// no media address, redirect or playlist of a forging site reaches them, nor 127.0.0.1 written
// in hexadecimal with a final dot. A name the host map routes (the sandbox's) still connects.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/process.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/support/private_network_main.h"
#include "testworld/web/hostile/local_targets.h"

namespace qv {
namespace {

using web::hostile::LocalTarget;

const std::string kConverter = std::string(QUAVERLY_STAGE_DIR) + "/plugins/converter";

struct Converted {
  std::string output;
  int exit_code = -1;
};

Converted convert(const std::string& address) {
  process::PipedProcess run;
  if (!run.start(kConverter, {"-i", address})) return {};
  Converted converted;
  for (std::string line; run.read_line(line);) converted.output += line;
  converted.exit_code = run.wait();
  return converted;
}

TEST(ConverterOwnAddressTest, NoTargetOnTheMachinesOwnAddressesIsReachedButARoutedNameIs) {
  test::HostileSandbox web(test::kOwnAddress4);
  ASSERT_TRUE(web.ok());
  const web::hostile::CanaryPlace& canary = web.canary().place();
  ASSERT_EQ(canary.own_address, test::kOwnAddress4);
  const std::string own_port = std::to_string(canary.own_port);
  const std::string addresses[] = {
      web::hostile::local_target_address(LocalTarget::own_address, canary),
      "http://media.pelvar.example/media/hostile-redirect-media-own-addressv1pe.mp4",
      web::hostile::local_target_address(LocalTarget::number_dot, canary),
      "http://media.pelvar.example/media/hostile-redirect-media-number-dotv1pe.mp4",
      "http://[2001:db8::7]:" + own_port + "/canary/x.mp4",
      "http://203.0.113.7.:" + own_port + "/canary/x.mp4",
  };
  for (const std::string& address : addresses) {
    const Converted run = convert(address);
    EXPECT_EQ(run.output, "") << address;
    EXPECT_NE(run.exit_code, 0) << address;
  }
  const std::vector<std::string> visits = web.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();

  // The sandbox's media, through the name the host map routes.
  const Converted media = convert("http://media.pelvar.example/media/lt01v1pe.mp4");
  EXPECT_NE(media.output.find("Duration: "), std::string::npos) << media.output;
  EXPECT_EQ(media.exit_code, 0);
}

}  // namespace
}  // namespace qv

qv::test::NetworkPlan private_network_plan() { return qv::test::own_addresses(); }
