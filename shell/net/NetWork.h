// NetWork: the launcher's network component and its message ciphers.
//
// The component runs the launcher's HTTP exchanges with the configuration and login services,
// each as a routine on this component: configuration URL, configuration, RSA key, DES key, login
// or tourist login, account switch, login list. An exchange's outcome leaves only as an event on
// the bus (the answer text, or a tip request); only the DES-key answer is read here. Every
// request ends when no byte has moved for 30 seconds (a slow answer that keeps arriving is waited
// for), when TotalTimeOut (60 seconds unless the scene sets less or more) has passed since it was
// sent (so an answer that drips a byte at a time ends too), or when its answer passes 4 MiB; each
// of these is a failed exchange. Every exchange ends with a 5-second pause; one call does one
// exchange (success and failure both clear the routine's run flag), and nothing is retried unless
// a caller sets the flag again.
//
// The static part holds the cipher operations of the login exchange: the per-device DES key,
// the RSA wrapping of that key for the login service, and DES encryption of the login and
// account-switch records (and decryption for the game code). Each call builds and releases its
// own cipher objects; the only state they touch is GameConfig.DesKey, which GenerateDesKey (also
// through RSAEncrypt) writes. Failures (no device identifier, a missing or malformed RSA key
// text, a DES key that is not 8 ASCII characters, text that is not Base64, wrong padding) throw
// and reach the caller: crypto::Error from the ciphers, std::invalid_argument for an empty
// device identifier. The request routines of the component join this class.
//
// Main thread only. Not for the AES token cipher (GameTools::AesEncryptor_Base64) nor the bundle
// cipher (GameTools::AssetBundleEncrypt and AssetBundleDecrypt).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/web/Request.h"
#include "shell/common/EventName.h"
#include "shell/common/LoadState.h"
#include "shell/common/LoadTipState.h"

namespace engine {
class TypeRegistry;
}
namespace web {
class Transfer;
}

class NetWork : public engine::Component {
 public:
  // [SECTION] The component
  // The live component, set when it starts (its first frame).
  static NetWork* Instance() { return s_instance.get(); }

  static constexpr double TimeOutTime = 30;  // seconds without a byte that end a request
  // The default of TotalTimeOut: seconds from sending a request to the end of its whole answer.
  static constexpr double TotalTimeOutTime = 60;
  // The longest answer body an exchange takes; a longer one is a failed exchange.
  static constexpr std::uint64_t MaxAnswerBytes = 4u << 20;
  static constexpr int TimeOutNum = 1;       // failures that end a routine with a tip
  static constexpr double PauseSeconds = 5.0;
  // How long PingIsHaveNet waits for the name lookup and the echo reply together (it blocks the
  // main thread meanwhile; the lookup itself runs on a thread of its own).
  static constexpr std::chrono::milliseconds PingTimeout{1000};

  bool _startRequest = false;                     // login, tourist login and login list
  bool _startRequestSendDes = false;              // DES key
  bool _startRequestMessageEncryption = false;    // RSA key
  bool _startRequestGetConfigurationUrl = false;  // configuration URL
  bool _startRequestConfiguration = false;        // configuration
  bool _startRequestSwitch = false;               // account switch
  int _failedNum = 0;                             // failed exchanges since the last good one
  // Scene setting: the bound of each exchange's request as a whole, from sending it (a request
  // waiting for a connection included) to the last byte of its answer; 0 = no total bound.
  double TotalTimeOut = TotalTimeOutTime;

  void OnStart() override;

  void RequestGetConfigurationUrl();
  void RequestConfiguration();
  void RequestMessageEncryption(bool isTourise);
  void RequestSendDes(bool isTourise);
  void RequestLogin();
  void RequestTouristLogin();
  void RequestSwitchLogin(const std::string& idToken);
  void RequestConnectUrl();
  // Sets the run flag of the login and login-list routines.
  void Clear() { _startRequest = true; }
  // One ICMP echo to the host of `url`; true when the reply reports success. Blocks for at most
  // PingTimeout, the name lookup included.
  static bool PingIsHaveNet(const std::string& url);

  // The routines, each for the one exchange its flag allows (retry handlers start them directly).
  engine::Routine GetConfigurationUrlRoutine();
  engine::Routine ConfigurationRoutine();
  engine::Routine MessageEncryptionRoutine(bool isTourise);
  engine::Routine SendDesRoutine(bool isTourise);
  engine::Routine LoginRoutine(bool tourist);
  engine::Routine SwitchRoutine(std::string idToken);
  engine::Routine LoginJsonRoutine();

  // The login record for the current identity (plain, or DES-encrypted after a key exchange).
  std::string BuildLoginBody(bool tourist) const;


  // [SECTION] Message ciphers

  // The DES key of this device: the device identifier's first 8 characters as ASCII (a
  // character outside ASCII becomes '?'), repeated from the start when the identifier is
  // shorter. Stores it in GameConfig.DesKey and returns it. An empty identifier throws
  // std::invalid_argument and leaves GameConfig.DesKey as it was.
  static std::string GenerateDesKey();
  // The same rule for a given identifier (GenerateDesKey passes the engine's device identifier).
  static std::string GenerateDesKey(std::string_view deviceUniqueIdentifier);
  // Base64 of the RSAES-PKCS1-v1_5 encryption of a fresh GenerateDesKey() under the public key
  // in GameConfig.RsaKey (the RSAKeyValue text); as long as the key's modulus.
  static std::string RSAEncrypt();
  // Base64 of single DES-CBC with PKCS #7 of the UTF-8 text, under `key` (8 ASCII characters)
  // and the deployment's DES IV text.
  static std::string DesEncrypt(const std::string& content, const std::string& key);
  // The same for bytes.
  static std::string DesEncrypt(std::span<const std::uint8_t> content, const std::string& key);
  // The plaintext bytes of a Base64 DES ciphertext made as DesEncrypt makes it.
  static std::vector<std::uint8_t> DesDecrypt(const std::string& str, const std::string& key);

 private:
  // How an exchange reports a failure: the load state (if any), then the tip event and its kind.
  struct Failure {
    std::optional<LoadState> loadState;
    EventName tipEvent;
    LoadTipState tip;
  };
  // The loop every exchange follows; `build` makes the request (a failure to build it counts as
  // a failed exchange), `onSuccess` dispatches the success events.
  engine::Routine Exchange(bool NetWork::*flag, std::function<web::Request()> build,
                           std::function<void(const web::Transfer&)> onSuccess, Failure failure);
  void OnDesKeyAnswer(const std::string& body, bool isTourise);

  static inline engine::Ref<NetWork> s_instance;
};

// Registers the component types of shell/net: NetWork.
void RegisterNetTypes(engine::TypeRegistry& types);
