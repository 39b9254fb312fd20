// devserver::LoginServices: the login service's side of the key exchange, the logins and the
// account switch.
//
// The RSA key pair is made on first use. The DES-key exchange decrypts the RSA-wrapped DES key
// with the private key and the AES-encrypted UserID with the deployment key and IV, checks that
// the UserID carries the accepted token, and keeps the DES key for that token. A login takes the
// plain record, or the DES-encrypted one when it carries "encrypt" (which needs a key exchange
// first); it checks the token and the user key, and a tourist login (a record with a
// ChannelUserId) the channel fields. Every answer is a JSON record of the launcher's own records;
// refused input gets a non-zero StateCode and a note saying why (never the value that was wrong).
//
// Thread-safe: the services call it from several threads at once. Internal to the development
// services.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "apps/devserver/Reply.h"
#include "apps/devserver/Scenario.h"
#include "platform/crypto/Keys.h"
#include "shell/common/DeploymentSettings.h"

namespace devserver {

class LoginServices {
 public:
  LoginServices(const DeploymentSettings& settings, unsigned rsaKeyBits);

  // The RSA-key answer: HttpBaseCallback with the public key's RSAKeyValue text.
  Reply RsaKey(const Scenario& scenario);
  // The DES-key answer to an HttpMessageDes body: HttpBaseCallback with its state only.
  Reply DesKey(std::string_view body, const Scenario& scenario);
  // The login or tourist-login answer (ServerDataLoginData) to an HttpLoginData or
  // HttpLoginEncrypt body.
  Reply Login(std::string_view body, const Scenario& scenario);
  // The account-switch answer (ServerDataSwitchData) to an HttpSwitchEncrypt body.
  Reply Switch(std::string_view body, const Scenario& scenario);

 private:
  const crypto::RsaPrivateKey& Key();
  std::string TokenOf(const std::optional<std::string>& userId) const;
  std::string SessionKey(const std::string& token) const;
  std::string DesDecrypt(const std::string& key, const std::optional<std::string>& cipher) const;

  const std::string _aesKey;
  const std::string _aesIv;
  const std::string _desIv;
  const std::string _token;
  const std::string _userKey;
  const unsigned _rsaKeyBits;

  std::once_flag _keyMade;
  std::optional<crypto::RsaPrivateKey> _key;

  mutable std::mutex _mutex;
  std::map<std::string, std::string> _desKeys;  // by token: the DES key of its last exchange
};

}  // namespace devserver
