// Linked into every test program: after each test, once its fixture is gone, the process-wide
// state returns to its first state (engine::ResetStaticState), so a program run whole, in any
// order, gives every test the fresh process that ctest's one test per process gives it.
#include <gtest/gtest.h>

#include "platform/engine/StaticState.h"

namespace {

class StaticStateReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { engine::ResetStaticState(); }
};

// Appended before main() runs the tests (gtest_main does not know of it).
[[maybe_unused]] const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StaticStateReset);
  return true;
}();

}  // namespace
