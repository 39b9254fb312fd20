/*
 * Answers the login requests as one chain: the RSA public key goes out, a DES key wrapped with it
 * comes back and is kept under the user's token, and encrypted logins and switches are then read
 * with that key. A plain login skips the exchange but passes the same token check. Helpers throw
 * Refused at the first bad input, and each handler that reads a body turns it into an answer with
 * a non-zero state. A scenario state other than 0 makes valid input fail too, without data. The
 * kept DES keys are shared between requests under a mutex.
 */
#include "apps/devserver/LoginServices.h"

#include <random>

#include "apps/devserver/DevServices.h"
#include "platform/crypto/Crypto.h"
#include "platform/json/Record.h"
#include "shell/common/GameConfig.h"
#include "shell/common/ServerRecords.h"

namespace devserver {
namespace {

// Input that the service refuses: the state code of the answer and why (for the log).
struct Refused {
  std::int32_t code;
  std::string reason;
};

// Checked once, when a key is exchanged, so every key that SessionKey returns has this length.
constexpr std::size_t kDesKeySize = 8;

// Only the shape is checked here: optional fields may still be absent, and the handlers test those
// they need.
template <class T>
T ReadBody(std::string_view body, const char* what) {
  auto read = json::Read<T>(body);
  if (!read) throw Refused{StateCode::MalformedBody, std::string(what) + " is not a JSON object of the expected shape"};
  return std::move(read).value();
}

// An absent field counts as a malformed body, while text that is present but not decodable counts
// as a cipher failure.
crypto::Bytes DecodeBase64(const std::optional<std::string>& text, const char* what) {
  if (!text) throw Refused{StateCode::MalformedBody, std::string(what) + " is missing"};
  try {
    return crypto::Base64Decode(*text);
  } catch (const crypto::Error&) {
    throw Refused{StateCode::CipherFailed, std::string(what) + " is not Base64"};
  }
}

// A short, stable identifier made from the given parts (never the parts themselves).
std::string Digest(const std::string& prefix, std::string_view parts) {
  const auto digest = crypto::Sha256Digest(crypto::AsBytes(parts));
  // Six bytes give twelve hex digits, so an identifier with a one-letter prefix is 13 characters
  // long.
  return prefix + crypto::HexEncode(crypto::ByteView(digest).first(6));
}

std::string NewSessionId() {
  std::random_device random;
  crypto::Bytes bytes(16);
  // Each call yields a wider number of which only the low byte is kept; 16 bytes become 32 hex
  // digits.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return crypto::HexEncode(bytes);
}

bool KnownChannel(std::int32_t channel) {
  // MAX is the end of the range and is itself refused, as are negative numbers.
  return channel >= 0 && channel < static_cast<std::int32_t>(SDKPlatformType::MAX);
}

// The game server that a login goes to: the one with the asked serverId, else the first.
const ServerInfosMap* ChosenServer(const Scenario& scenario, std::int64_t serverId) {
  // The first match wins if a serverId occurs twice. The result points into the scenario, so it
  // must not outlive it; it is null when the scenario has no servers.
  for (const auto& [key, server] : scenario.serverInfosMap)
    if (server.serverId == serverId) return &server;
  return scenario.serverInfosMap.empty() ? nullptr : &scenario.serverInfosMap.front().second;
}

template <class Answer>
Reply RefusedAnswer(const Refused& refused, const char* service) {
  // The answer has the type that the handler's success would have, so a client parses both alike;
  // only the state is set.
  Answer answer;
  answer.state = refused.code;
  return Reply::Json(json::Write(answer), std::string(service) + " refused: state " +
                                              std::to_string(refused.code) + ", " + refused.reason);
}

}  // namespace

LoginServices::LoginServices(const DeploymentSettings& settings, unsigned rsaKeyBits)
    : _aesKey(settings.key),
      _aesIv(settings.iv),
      _desIv(settings.desIv),
      _token(settings.Token),
      _userKey(settings.userKey),
      _rsaKeyBits(rsaKeyBits) {}

const crypto::RsaPrivateKey& LoginServices::Key() {
  // Requests that arrive together wait for one generation and then share the same pair. If
  // generation throws, the flag stays unset and the next call tries again.
  std::call_once(_keyMade, [this] { _key = crypto::RsaPrivateKey::Generate(_rsaKeyBits); });
  return *_key;
}

// The token that an AES-encrypted UserID carries, which must be the accepted one.
std::string LoginServices::TokenOf(const std::optional<std::string>& userId) const {
  const crypto::Bytes cipher = DecodeBase64(userId, "UserID");
  std::string token;
  try {
    token = crypto::ToText(crypto::AesCbcDecrypt(crypto::AsBytes(_aesKey), crypto::AsBytes(_aesIv), cipher));
  } catch (const crypto::Error&) {
    throw Refused{StateCode::CipherFailed, "UserID does not decrypt with the deployment key"};
  }
  if (token != _token) throw Refused{StateCode::WrongToken, "UserID carries a token that is not accepted"};
  return token;
}

std::string LoginServices::SessionKey(const std::string& token) const {
  // The key is returned by value, copied before the lock is released, so a later exchange cannot
  // change it during a decryption.
  const std::lock_guard lock(_mutex);
  const auto found = _desKeys.find(token);
  if (found == _desKeys.end())
    throw Refused{StateCode::NoKeyExchange, "encrypted request without a DES-key exchange for this user"};
  return found->second;
}

// A wrong key that happens to decrypt without an error is not noticed here; the resulting text is
// left for ReadBody to refuse.
std::string LoginServices::DesDecrypt(const std::string& key, const std::optional<std::string>& cipher) const {
  const crypto::Bytes bytes = DecodeBase64(cipher, "encrypt");
  try {
    return crypto::ToText(crypto::DesCbcDecrypt(crypto::AsBytes(key), crypto::AsBytes(_desIv), bytes));
  } catch (const crypto::Error&) {
    throw Refused{StateCode::CipherFailed, "encrypt does not decrypt with the user's DES key"};
  }
}

Reply LoginServices::RsaKey(const Scenario& scenario) {
  HttpBaseCallback answer;
  answer.state = scenario.states.rsaKey;
  // With a forced failure state the key pair is not generated either.
  if (answer.state == 0) answer.data = Key().PublicKey().ToXml();
  return Reply::Json(json::Write(answer));
}

Reply LoginServices::DesKey(std::string_view body, const Scenario& scenario) {
  try {
    const auto request = ReadBody<HttpMessageDes>(body, "the DES-key body");
    const crypto::Bytes wrapped = DecodeBase64(request.DESKey, "DESKey");
    crypto::Bytes desKey;
    try {
      desKey = Key().DecryptPkcs1v15(wrapped);
    } catch (const crypto::Error&) {
      throw Refused{StateCode::CipherFailed, "DESKey does not decrypt with the service's RSA key"};
    }
    // RSA unwrapping accepts a message of other lengths, so the size needs its own check before
    // the key is kept.
    if (desKey.size() != kDesKeySize)
      throw Refused{StateCode::CipherFailed, "DESKey does not hold an 8-byte DES key"};
    const std::string token = TokenOf(request.UserID);

    HttpBaseCallback answer;
    answer.state = scenario.states.desKey;
    // Nothing is stored until the key and the token have both passed. A new exchange for the same
    // token replaces the earlier key, and a forced failure leaves any earlier key in place.
    if (answer.state == 0) {
      const std::lock_guard lock(_mutex);
      _desKeys[token] = crypto::ToText(desKey);
    }
    return Reply::Json(json::Write(answer), answer.state == 0 ? "DES key kept for the user" : "");
  } catch (const Refused& refused) {
    return RefusedAnswer<HttpBaseCallback>(refused, "DES key");
  }
}

Reply LoginServices::Login(std::string_view body, const Scenario& scenario) {
  try {
    const auto envelope = ReadBody<HttpLoginEncrypt>(body, "the login body");
    HttpLoginData record;
    std::string token;
    // The same body is read in two ways: a plain login has no encrypt field, so it is parsed again
    // below as the login record itself.
    bool encrypted = envelope.encrypt.has_value();
    if (encrypted) {
      // The token comes first because it selects the DES key that opens the record.
      token = TokenOf(envelope.UserID);
      record = ReadBody<HttpLoginData>(DesDecrypt(SessionKey(token), envelope.encrypt), "the decrypted login record");
      if (TokenOf(record.UserID) != token)
        throw Refused{StateCode::WrongToken, "the login record's UserID differs from the envelope's"};
    } else {
      record = ReadBody<HttpLoginData>(body, "the login body");
      token = TokenOf(record.UserID);
    }
    if (!record.UserKey || *record.UserKey != _userKey)
      throw Refused{StateCode::WrongUserKey, "the user key is not accepted"};

    // Presence alone decides: an empty ChannelUserId still makes this a tourist login, and is
    // accepted for channel 0 only.
    const bool tourist = record.ChannelUserId.has_value();
    if (tourist) {
      if (!KnownChannel(record.Channel)) throw Refused{StateCode::BadChannel, "Channel is not a known platform"};
      if (record.Channel != 0 && record.ChannelUserId->empty())
        throw Refused{StateCode::BadChannel, "a platform channel needs a ChannelUserId"};
      if (!record.DeviceId || record.DeviceId->empty())
        throw Refused{StateCode::BadChannel, "a tourist login needs a DeviceId"};
    }

    ServerDataLoginData answer;
    answer.state = tourist ? scenario.states.touristLogin : scenario.states.login;
    if (answer.state == 0) {
      ServerDataLogin data;
      const std::string serverText = std::to_string(record.ServerID);
      // The same inputs give the same user on every login. For a tourist on channel 0 with an
      // empty ChannelUserId and device "abc", the hashed text is "0::abc".
      data.userId = tourist ? Digest("t", std::to_string(record.Channel) + ":" + *record.ChannelUserId + ":" +
                                              record.DeviceId.value_or(""))
                            : Digest("u", token);
      // The server number is part of the hash, so one user has a different role on each server.
      data.roleId = Digest("r", *data.userId + ":" + serverText);
      data.roleName = tourist ? scenario.touristRoleName : scenario.roleName;
      data.sessionId = NewSessionId();
      data.serverId = serverText;
      // An unknown ServerID is echoed in serverId while ip and port come from the first server;
      // with no servers, both stay unset.
      if (const ServerInfosMap* server = ChosenServer(scenario, record.ServerID)) {
        data.ip = server->ip;
        data.port = server->port;
      }
      answer.data = data;
    }
    std::string note = std::string(tourist ? "tourist login" : "login") + (encrypted ? ", encrypted" : ", plain");
    return Reply::Json(json::Write(answer), std::move(note));
  } catch (const Refused& refused) {
    return RefusedAnswer<ServerDataLoginData>(refused, "login");
  }
}

Reply LoginServices::Switch(std::string_view body, const Scenario& scenario) {
  try {
    const auto envelope = ReadBody<HttpSwitchEncrypt>(body, "the switch body");
    // A switch has no plain form, so it needs an earlier key exchange; the key is looked up before
    // the encrypt field is examined.
    const std::string token = TokenOf(envelope.UserID);
    const auto record =
        ReadBody<HttpSwitchData>(DesDecrypt(SessionKey(token), envelope.encrypt), "the decrypted switch record");
    if (!KnownChannel(record.channelId)) throw Refused{StateCode::BadChannel, "channelId is not a known platform"};
    if (!record.tokenId || record.tokenId->empty()) throw Refused{StateCode::BadChannel, "tokenId is empty"};

    ServerDataSwitchData answer;
    answer.state = scenario.states.accountSwitch;
    // Channel 2 with tokenId "abc" hashes "2:abc", so repeating a switch gives the same
    // identifier.
    if (answer.state == 0) answer.data = Digest("u", std::to_string(record.channelId) + ":" + *record.tokenId);
    return Reply::Json(json::Write(answer));
  } catch (const Refused& refused) {
    return RefusedAnswer<ServerDataSwitchData>(refused, "switch");
  }
}

}  // namespace devserver
