/*
 * Undoes an analytics body layer by layer, Base64, then AES, then JSON, and stops at the first
 * layer that fails with that layer's state code.
 */
#include "apps/devserver/Analytics.h"

#include "apps/devserver/DevServices.h"
#include "platform/crypto/Crypto.h"
#include "platform/json/Record.h"

namespace devserver {

DecodedRecord DecodeAnalyticsBody(std::string_view body, const std::string& key, const std::string& iv) {
  std::string text;
  try {
    const crypto::Bytes cipher = crypto::Base64Decode(body);
    text = crypto::ToText(crypto::AesCbcDecrypt(crypto::AsBytes(key), crypto::AsBytes(iv), cipher));
  } catch (const crypto::Error&) {
    // A wrong key can by chance leave valid padding; the garbage then fails as JSON below, with
    // MalformedBody.
    return {std::nullopt, StateCode::CipherFailed, "the body is not Base64 of AES under the deployment key"};
  }
  const auto record = json::ParseDocument(text);
  if (!record) return {std::nullopt, StateCode::MalformedBody, "the decrypted body is not JSON"};
  if (!record->is_object()) return {std::nullopt, StateCode::MalformedBody, "the decrypted body is not a JSON object"};
  return {json::Dump(*record), 0, {}};
}

}  // namespace devserver
