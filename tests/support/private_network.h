// A network of the test's own (a network namespace): the loop-back interface up, with addresses
// of this machine that are neither loop-back nor private on it ("203.0.113.7/32",
// "2001:db8::7/128"), so that a test can see them refused as this machine's own. Needs root.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

// Addresses a test puts on its machine: public-looking ones from the documentation ranges.
inline constexpr const char* kOwnAddress4 = "203.0.113.7";
inline constexpr const char* kOwnAddress6 = "2001:db8::7";

// Moves the calling process into a network namespace of its own, brings its loop-back interface
// up and adds the addresses to it. Call it before any thread starts (threads started earlier
// stay where they were). False, with why, when it cannot.
bool enter_private_network(const std::vector<std::string>& addresses, std::string& why);

// kOwnAddress4 and kOwnAddress6 as enter_private_network takes them.
std::vector<std::string> own_addresses();

}  // namespace qv::test
