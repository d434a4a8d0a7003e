// TestKill: kill entries, parked searches and the search gate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/search/search_gate.h"
#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

using TestKillFn = intptr_t (*)(SearchSlot*, void*, intptr_t*, intptr_t);

// A slot and its kill-list block as the host keeps them.
struct Search {
  std::unique_ptr<SearchSlot> slot = std::make_unique<SearchSlot>();
  std::unique_ptr<char[]> kill_list = std::make_unique<char[]>(kKillListBlockBytes);

  Search() { slot->kill_list = kill_list.get(); }
  void set_list(const std::u16string& list) {
    std::memcpy(kill_list.get(), list.c_str(), (list.size() + 1) * sizeof(char16_t));
  }
  std::u16string list() const { return reinterpret_cast<const char16_t*>(kill_list.get()); }
  intptr_t pending() const { return load_acquire(slot->pending_kill_count); }
  void set_current(intptr_t id) { store_release(slot->current_search_id, id); }
  intptr_t test_kill(TestKillFn fn, intptr_t id) {
    return fn(slot.get(), kill_list.get(), &slot->current_search_id, id);
  }
};

struct KillCase {
  const char* name;
  std::u16string list;
  intptr_t pending;
  intptr_t search_id;
  intptr_t result;
  std::u16string list_after;
  intptr_t pending_after;
};

const KillCase kKillCases[] = {
    {"entry_of_another_search", u"\n7\n", 1, 5, 0, u"\n7\n", 1},
    {"longer_id_is_another_search", u"\n15\n\n51\n", 1, 5, 0, u"\n15\n\n51\n", 1},
    {"own_entry_removed_everywhere", u"\n5\n\n7\n\n5\n", 2, 5, 1, u"\n7\n", 1},
    {"own_entry_formed_by_a_removal", u"\n\n5\n5\n\n", 1, 5, 1, u"\n", 0},
    {"nothing_pending_list_not_read", u"\n5\n", 0, 5, 0, u"\n5\n", 0},
    {"empty_list", u"", 3, 5, 0, u"", 3},
    {"negative_id", u"\n-4\n", 1, -4, 1, u"", 0},
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class TestKillEntryTest : public ::testing::TestWithParam<KillCase> {};

// The current search: no waiting, so the staged plug-ins' export answers at once.
TEST_P(TestKillEntryTest, CurrentSearchIsStoppedOnlyByItsOwnEntry) {
  const KillCase& c = GetParam();
  for (const char* plugin : {"wrenlo", "pelvar"}) {
    auto test_kill = export_of<TestKillFn>(load_plugin(plugin), "TestKill");
    ASSERT_NE(test_kill, nullptr);
    Search search;
    search.set_list(c.list);
    search.slot->pending_kill_count = c.pending;
    search.set_current(c.search_id);
    EXPECT_EQ(search.test_kill(test_kill, c.search_id), c.result) << plugin;
    EXPECT_EQ(text::utf16_to_utf8(search.list()), text::utf16_to_utf8(c.list_after)) << plugin;
    EXPECT_EQ(search.pending(), c.pending_after) << plugin;
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, TestKillEntryTest, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest runs on the shared services directly, so the test can hold the gate as the search
// skeleton does.
TestKillFn shared_test_kill() {
  return &qv::plugin::test_kill;
}

TEST(TestKillGateTest, ParkedSearchGoesOnOnlyOnceItIsCurrentAgain) {
  Search search;
  search.set_current(9);
  take_search_gate();  // the search is working
  auto parked =
      std::async(std::launch::async, [&] { return search.test_kill(shared_test_kill(), 5); });
  // TestKill lets the gate go while the search waits its turn.
  take_search_gate();
  release_search_gate();
  EXPECT_EQ(parked.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  search.set_current(5);
  EXPECT_EQ(parked.get(), 0);
  EXPECT_EQ(search_gate_count(), 1);  // the search holds the gate again
  release_search_gate();
}

TEST(TestKillGateTest, ParkedSearchKilledWhileWaiting) {
  Search search;
  search.set_current(9);
  take_search_gate();
  auto parked =
      std::async(std::launch::async, [&] { return search.test_kill(shared_test_kill(), 5); });
  take_search_gate();
  release_search_gate();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // parked by now
  // The host writes the entry, then counts it.
  search.set_list(u"\n3\n\n5\n");
  fetch_add(search.slot->pending_kill_count, 1);
  EXPECT_EQ(parked.get(), 1);
  EXPECT_EQ(text::utf16_to_utf8(search.list()), "\n3\n");
  EXPECT_EQ(search.pending(), 0);
  // A killed search leaves through the gate without waiting for it: its exit releases it.
  EXPECT_EQ(search_gate_count(), 1);
  release_search_gate();
}

TEST(TestKillGateTest, FinalStepWaitsWhileAnotherSearchHoldsTheGate) {
  Search search;
  search.set_current(5);
  take_search_gate();       // this search
  enter_search_gate_now();  // another one, let in by a kill
  auto finishing =
      std::async(std::launch::async, [&] { return search.test_kill(shared_test_kill(), 5); });
  EXPECT_EQ(finishing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  release_search_gate();  // the other search ends
  EXPECT_EQ(finishing.get(), 0);
  EXPECT_EQ(search_gate_count(), 1);
  release_search_gate();
}

TEST(TestKillGateTest, GateLetsOneSearchInAtATime) {
  take_search_gate();
  std::atomic<bool> entered{false};
  std::thread second([&] {
    take_search_gate();
    entered = true;
    release_search_gate();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(entered);
  release_search_gate();
  second.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(search_gate_count(), 0);
}

}  // namespace
}  // namespace qv::plugin::testing
