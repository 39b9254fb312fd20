// Drives the request-body fuzzer entry point over deterministic mutations of real bodies, so the
// entry point stays built and the services' refusal paths are walked on every test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/json/Record.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/ServerRecords.h"

// Five seed bodies go through the fuzzer entry point whole, cut short and randomly edited. The
// test has no expectations of its own: it fails when an exception leaves the entry point or the
// process crashes. The random numbers start from a fixed value, so every run feeds the same texts
// in the same order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Feed(const std::string& text) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Uses the built-in settings, as the entry point does, so an unedited seed is encrypted under the
// key and IV that are used there.
std::string Aes(const std::string& text) {
  const DeploymentSettings settings = DeploymentSettings::BuiltIn();
  return crypto::Base64Encode(
      crypto::AesCbcEncrypt(crypto::AsBytes(settings.key), crypto::AsBytes(settings.iv), crypto::AsBytes(text)));
}

TEST(RequestBodyFuzz, mutated_bodies_end_only_in_answers_or_the_scenario_error) {
  const DeploymentSettings settings = DeploymentSettings::BuiltIn();
  HttpLoginData login;
  login.UserID = Aes(settings.Token);
  login.UserKey = settings.userKey;
  login.ChannelUserId = "c";
  HttpMessageDes des;
  des.UserID = login.UserID;
  // 64 bytes are 512 bits, the size of the RSA key the entry point creates.
  des.DESKey = crypto::Base64Encode(crypto::Bytes(64, 3));
  HttpLoginEncrypt encrypted;
  encrypted.UserID = login.UserID;
  encrypted.encrypt = crypto::Base64Encode(crypto::Bytes(16, 5));
  const std::string seeds[] = {
      json::Write(login),
      json::Write(des),
      json::Write(encrypted),
      Aes(R"({"EventName":"x","RoleID":""})"),
      R"({"states":{"login":1},"paths":{"/x":{"status":500,"delay":0.5}},"walletInfo":null})",
  };
  std::uint32_t x = 2024;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (const auto& seed : seeds) {
    Feed(seed);
    // Feeds the prefixes of 0, 3, 6 and so on bytes, always shorter than the seed.
    for (std::size_t cut = 0; cut < seed.size(); cut += 3) Feed(seed.substr(0, cut));
    for (int round = 0; round < 300; ++round) {
      std::string text = seed;
      // One to four edits; an erase can empty the text, and the loop must then stop because `%
      // text.size()` would divide by zero.
      for (int edits = 1 + next() % 4; edits > 0 && !text.empty(); --edits) {
        const std::size_t at = next() % text.size();
        switch (next() % 4) {
          case 0: text[at] = static_cast<char>(next() >> 16); break;
          case 1: text.erase(at, 1 + next() % 8); break;
          case 2: text.insert(at, text.substr(next() % text.size(), 1 + next() % 16)); break;
          // The literal has 18 characters, so the index 0 to 17 never picks its terminating null.
          default: text[at] = "{}[]\":,0-eE.nt\\=+/"[next() % 18]; break;
        }
      }
      Feed(text);
    }
  }
}

}  // namespace
