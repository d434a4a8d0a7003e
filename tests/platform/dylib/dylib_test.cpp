/*
 * Checks the dylib wrapper against a sample library built for these tests. open gives a Library
 * pointer or null, symbol gives a function address or null, and after each failure last_error
 * holds a message, which for a missing file or symbol names it. Opening the same path twice gives
 * the same pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dylib/dylib.h"

namespace qv::dylib {
namespace {

TEST(dylib, OpensALibraryAndCallsItsFunction) {
  Library* lib = open(QV_SAMPLE_LIBRARY);
  ASSERT_NE(lib, nullptr) << last_error();
  using Add = int (*)(int, int);
  auto add = reinterpret_cast<Add>(symbol(lib, "qv_sample_add"));
  ASSERT_NE(add, nullptr) << last_error();
  EXPECT_EQ(add(40, 2), 42);

  // Opening again gives the same library.
  EXPECT_EQ(open(QV_SAMPLE_LIBRARY), lib);
}

TEST(dylib, MissingFileGivesNullWithAMessage) {
  std::string path = std::string(QUAVERLY_TEST_BIN_DIR) + "/no-such-library.so";
  EXPECT_EQ(open(path), nullptr);
  EXPECT_NE(last_error().find("no-such-library.so"), std::string::npos) << last_error();
}

TEST(dylib, NotALibraryGivesNull) {
  EXPECT_EQ(open(QUAVERLY_TEST_BIN_DIR "/CMakeFiles"), nullptr);
  EXPECT_FALSE(last_error().empty());
}

TEST(dylib, MissingOrUnexportedSymbolGivesNull) {
  Library* lib = open(QV_SAMPLE_LIBRARY);
  ASSERT_NE(lib, nullptr) << last_error();
  EXPECT_EQ(symbol(lib, "qv_sample_missing"), nullptr);
  EXPECT_NE(last_error().find("qv_sample_missing"), std::string::npos) << last_error();
  // qv_sample_hidden is defined in the sample library but without default visibility, so the
  // lookup finds nothing even though the code is there.
  EXPECT_EQ(symbol(lib, "qv_sample_hidden"), nullptr);
  // A null library gives null rather than a lookup.
  EXPECT_EQ(symbol(nullptr, "qv_sample_add"), nullptr);
}

}  // namespace
}  // namespace qv::dylib
