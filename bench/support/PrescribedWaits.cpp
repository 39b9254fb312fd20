/*
 * Searches the launcher's C++ sources as text at run time and turns what it finds into waits. Each
 * read goes through Source, and a missing file, constant or use of kStepWait throws rather than
 * counting as no wait. The patterns match exact spelling, so reformatting a declaration there can
 * make FromSources throw.
 */
#include "bench/support/PrescribedWaits.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

std::string Source(const std::string& file) {
  std::ifstream in(std::string(SHELL_SOURCE_DIR) + "/" + file);
  if (!in) throw std::runtime_error("cannot read " + file + " for the prescribed waits");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of `constexpr double <name> = <value>;` in `file`.
double Constant(const std::string& file, const std::string& name) {
  std::smatch match;
  // The match holds iterators into this string, so it must stay a named local until match[1] is
  // read.
  const std::string text = Source(file);
  // Only digits and dots before the semicolon match: 0.5 is found, while 5e-1 or 0.5f throws.
  if (!std::regex_search(text, match, std::regex("constexpr double " + name + R"( = ([0-9.]+);)")))
    throw std::runtime_error(file + " has no constant " + name + " for the prescribed waits");
  return std::stod(match[1]);
}

}  // namespace

PrescribedWaits PrescribedWaits::FromSources() {
  constexpr const char* kPatchNodes = "shell/patch/PatchNodes.cpp";
  PrescribedWaits waits;
  waits.stepSeconds = Constant(kPatchNodes, "kStepWait");
  const std::string nodes = Source(kPatchNodes);
  const std::regex stepWait(R"(WaitRealSeconds\{kStepWait\})");
  waits.stepsPerPass =
      static_cast<int>(std::distance(std::sregex_iterator(nodes.begin(), nodes.end(), stepWait), std::sregex_iterator()));
  if (waits.stepsPerPass == 0) throw std::runtime_error(std::string(kPatchNodes) + " waits on no kStepWait");
  waits.settleSeconds = Constant("shell/launch/GameStart.cpp", "kSettle");
  return waits;
}

std::string PrescribedWaits::Describe(int passes) const {
  char text[160];
  std::snprintf(text, sizeof text, "%d pass%s x %d waits x %g s + %g s settle = %.2f s", passes, passes == 1 ? "" : "es",
                stepsPerPass, stepSeconds, settleSeconds, Seconds(passes));
  return text;
}

}  // namespace bench
