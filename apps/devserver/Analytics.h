// devserver::DecodeAnalyticsBody: what the analytics endpoint makes of one request body.
//
// The body is the bare Base64 of AES-CBC (PKCS #7) of one JSON record under the deployment key
// and IV. A body that decodes, decrypts and parses as a JSON object gives the record as one
// compact JSON line; anything else gives no line, the state code of the refusal and why.
//
// A pure function; any thread. Internal to the development services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

struct DecodedRecord {
  std::optional<std::string> line;  // the record as compact JSON, when accepted
  std::int32_t state = 0;           // 0, or the StateCode of the refusal
  std::string why;                  // the reason of a refusal (never the body)
};

// Decodes one analytics body under the AES key and IV texts.
DecodedRecord DecodeAnalyticsBody(std::string_view body, const std::string& key, const std::string& iv);

}  // namespace devserver
