#include "platform/engine/StaticState.h"

#include <vector>

namespace engine {
namespace {

// Function-local, so it exists for the registrations made during static initialisation.
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

bool RegisterStaticReset(void (*reset)()) {
  Resets().push_back(reset);
  return true;
}

void ResetStaticState() {
  // A reset may create and register a holder (a destructor that reaches a single instance): run
  // by index, so a registration meanwhile neither invalidates the walk nor is missed next time.
  for (std::size_t i = Resets().size(); i-- > 0;) Resets()[i]();
}

}  // namespace engine
