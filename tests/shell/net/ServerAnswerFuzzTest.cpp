// Drives the server-answer fuzzer entry point over deterministic mutations of real answers, so
// the entry point stays built and the parsers' error paths are walked on every test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/crypto/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Feed(const std::string& text) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(ServerAnswerFuzz, mutated_answers_end_only_in_the_parsers_own_errors) {
  const std::string seeds[] = {
      R"({"state":0,"data":{"addr":"http://c/","auditServer":true}})",
      R"({"state":0,"data":{"serverInfosMap":{"a":{"ip":"h","port":"1"}},"versionInfos":)"
      R"([{"versionNumber":"1.0","versionType":1}],"clientServerInfo":{"needMemery":5},)"
      R"("walletInfo":{"roninConnectPort":"80"}}})",
      R"({"Server":[{"id":1,"ip":"a","port":2,"name":"n"}],"WriteToken":false})",
      crypto::RsaPrivateKey::Generate(512).PublicKey().ToXml(),
  };
  // A fixed start value gives the same number sequence on every run, and unsigned overflow simply
  // wraps.
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (const auto& seed : seeds) {
    Feed(seed);
    // Feeds every proper prefix, from the empty text to one character short, to cover input cut
    // off at any point.
    for (std::size_t cut = 0; cut < seed.size(); ++cut) Feed(seed.substr(0, cut));
    for (int round = 0; round < 2000; ++round) {
      std::string text = seed;
      for (int edits = 1 + next() % 4; edits > 0; --edits) {
        const std::size_t at = next() % text.size();
        switch (next() % 4) {
          case 0: text[at] = static_cast<char>(next() >> 16); break;
          case 1: text.erase(at, 1 + next() % 8); break;
          // `substr` makes a copy first, so inserting a piece of the text into itself is well
          // defined.
          case 2: text.insert(at, text.substr(next() % text.size(), 1 + next() % 16)); break;
          // The literal holds 15 characters, so the index never reaches its terminating zero.
          default: text[at] = "{}[]\":,0-eE.nt\\"[next() % 15]; break;
        }
        // An erase can remove everything, and the next edit would then take a remainder by zero.
        if (text.empty()) text = "{";
      }
      Feed(text);
    }
  }
  // Reaching this point is the result: an exception that escaped the entry point would already
  // have failed the test.
  SUCCEED();
}

}  // namespace
