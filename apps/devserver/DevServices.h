// devserver::DevServices: the configuration, login, analytics and content services on loopback,
// for development, tests and the launcher's demo start.
//
// One HTTP server on 127.0.0.1 answers, under the paths of devserver::Paths:
//   - the configuration-URL service (the address of the configuration) and the configuration
//     service (versions, endpoints, device limits, game servers, wallet information);
//   - the login service: its RSA public key (a real key pair, made on first use), the DES-key
//     exchange (the RSA-wrapped DES key is decrypted and kept per user, keyed by the token that the
//     AES-encrypted UserID carries), the login and tourist login (plain, or DES-encrypted after a
//     key exchange; token, user key and channel fields are checked), the account switch, and the
//     login list;
//   - the analytics endpoint: each body is Base64 of AES-256-CBC of one JSON record; it is
//     decrypted and appended as one line to the analytics file (and kept in memory);
//   - a content server for a content-builder output folder, under "/content/Android/<content
//     version>/", with byte ranges (206 with Content-Range, 416 for a range outside the file), a
//     strong ETag and If-Range, so a resumed download never mixes two versions of a file.
// How the network treats them (latency, pace, stalls, resets, requests never answered) comes from
// the scenario's network conditions (NetworkConditions.h), which a test may change while the
// services run. What the answers say comes from a Scenario (Scenario.h). Input that is wrong (not JSON of the
// expected shape, a cipher text that does not decrypt, a wrong token or user key, a login without
// a key exchange) gets an answer with a non-zero state code (devserver::StateCode), never a crash.
// The cipher keys (AES key and IV, DES IV) and the accepted token and user key come from the
// deployment settings given in the options, the same ones the launcher uses.
//
// Logging: one line per request to the log sink: method, path, the "version" and "platform"
// headers, the HTTP status, and for a refused request the state code and why. Never a body, a key
// or a token.
//
// Threading: the services answer on their own threads, one per open connection. Start() and
// Stop() belong to the owner's thread; the other operations may be called from any thread. The
// log sink is called on the services' threads, one call at a time, so an owner that keeps a
// single-threaded log (the launcher's trace) hands the lines over to its own thread. Not for production use: no TLS, loopback only, keys live only in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/devserver/Scenario.h"
#include "shell/common/DeploymentSettings.h"

namespace devserver {

// State codes of the answers to input that the services refuse.
namespace StateCode {
inline constexpr std::int32_t MalformedBody = 40001;   // not a JSON object of the expected shape
inline constexpr std::int32_t CipherFailed = 40002;    // Base64, RSA, AES or DES that does not decrypt
inline constexpr std::int32_t WrongToken = 40003;      // the UserID does not carry the accepted token
inline constexpr std::int32_t WrongUserKey = 40004;    // the login record's user key is not accepted
inline constexpr std::int32_t NoKeyExchange = 40005;   // an encrypted request without a DES key for the user
inline constexpr std::int32_t BadChannel = 40006;      // tourist or switch channel fields not accepted
}  // namespace StateCode

// The URL paths of the services (the query string is ignored everywhere).
namespace Paths {
inline constexpr std::string_view ConfigurationUrl = "/userServer/getServerAddr";  // GET
inline constexpr std::string_view Configuration = "/userServer/getServerData";     // GET
inline constexpr std::string_view RsaKey = "/login/rsaKey";                        // GET
inline constexpr std::string_view DesKey = "/login/desKey";                        // POST
inline constexpr std::string_view Login = "/login/login";                          // POST, login and tourist login
inline constexpr std::string_view Switch = "/login/switch";                        // POST
inline constexpr std::string_view LoginList = "/userlist.json";                    // GET
inline constexpr std::string_view Analytics = "/logServers/dotLog";                // POST
inline constexpr std::string_view Content = "/content/";  // GET/HEAD Android/<version>/<file>
}  // namespace Paths

// How the services start.
struct Options {
  int port = 0;                          // 0: any free port
  std::filesystem::path contentDir;      // content-builder output; empty: no content is served
  std::filesystem::path analyticsFile;   // where records are appended; empty: memory only
  Scenario scenario = Scenario::BuiltIn();
  DeploymentSettings settings = DeploymentSettings::BuiltIn();  // ciphers, token and user key
  unsigned rsaKeyBits = 2048;            // size of the RSA key pair made on first use
  // A wallet node's JSON-RPC address (http:// or https://) that the configuration's wallet record
  // names as its roninConnectUrl (and the address's port as roninConnectPort), whatever the
  // scenario says; empty: the scenario decides. The constructor refuses another scheme.
  std::string walletNode;
  std::function<void(const std::string&)> log;  // one line per request; empty: no log
};

// The full addresses of the running services.
struct Endpoints {
  std::string base;          // "http://127.0.0.1:PORT"
  std::string getUrl;        // configuration-URL service
  std::string url;           // configuration service
  std::string rsaKeyUrl;     // RSA public key
  std::string desKeyUrl;     // DES-key exchange
  std::string loginUrl;      // login and tourist login
  std::string switchUrl;     // account switch
  std::string loginJsonUrl;  // login list
  std::string logServer;     // analytics
  std::string contentBase;   // base of the content server, ending in "/" (customRemoteUrl)
};

class DevServices {
 public:
  // Throws std::invalid_argument for a wallet node that is not an http:// or https:// address.
  explicit DevServices(Options options);
  // Stops the services.
  ~DevServices();
  DevServices(const DevServices&) = delete;
  DevServices& operator=(const DevServices&) = delete;

  // Binds 127.0.0.1 on the options' port and starts answering on the services' threads; returns
  // the port. Connections are accepted as soon as it returns. Throws std::runtime_error when the
  // port cannot be bound, std::logic_error when already started.
  int Start();
  // Stops answering and waits for the services' threads; a delay in progress is cut short, and
  // answers held or paced by the network conditions are dropped.
  // Does nothing when not running.
  void Stop();

  // The bound port (0 before Start()).
  int Port() const;
  // The services' addresses (after Start()).
  Endpoints Urls() const;
  // `settings` with the endpoints a launcher starts from (getUrl, url, logServer, loginJsonUrl,
  // CustomRemoteUrl) pointed at these services; everything else is kept.
  DeploymentSettings PointSettingsAt(DeploymentSettings settings) const;

  // Replaces the scenario in force (its network conditions too); the per-path request counts
  // start again.
  void SetScenario(Scenario scenario);

  // [SECTION] Network conditions (NetworkConditions.h), changed while the services run. Answers
  // in progress follow the change at once: a stall lifted sends the rest, a new pace applies from
  // the next piece, a request held unanswered gets its answer.

  // Sets the conditions of `path` (an exact path, or a prefix ending in "/": "/content/" is all
  // content); its count of `times` starts again. Throws std::invalid_argument for values out of
  // range, as a scenario file would.
  void SetNetwork(const std::string& path, NetworkConditions conditions);
  // Removes the conditions set under `path` (other keys may still cover it).
  void LiftNetwork(const std::string& path);
  // Removes every network condition.
  void ClearNetwork();
  // How many answers a stall or a never-answered request holds right now (for a test to wait on).
  int HeldAnswers() const;
  // The scenario in force.
  Scenario CurrentScenario() const;
  // Every analytics record accepted so far, as the compact JSON lines written to the file.
  std::vector<std::string> AnalyticsRecords() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace devserver
