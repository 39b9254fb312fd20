// The demo's game-logic module: built as a shared library and packed into the demo content as
// "Scripts/HotUpdate.dll". Its one component, DemoGame, lives in the content scene "Scenes/Main"
// and shows that the game code runs on the shell's services, which it finds through the host's
// service look-up: it records the content version it came with, logs in through the RSA and DES
// key exchange of the network component and shows the role name it got (or a tip when the login
// exchange fails), shows a text of the content's language files and a sprite of the content's
// atlas, and, once logged in, sets the wallet up from the configuration's wallet record: it shows
// the connected account, signs a message with it and checks the signature by recovering its
// signer on the chain ("wallet unavailable" when no wallet node answers).
#include <algorithm>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/Assets.h"
#include "launcher/Engine.h"
#include "launcher/GameModule.h"
#include "launcher/Shell.h"
#include "launcher/Wallet.h"

namespace {

using I18NFramework::I18NModule;
using Json = nlohmann::json;

// The demo's texts in the content's language files.
constexpr std::int32_t kWalletAccountText = 70000220;   // "Wallet: {0}"
constexpr std::int32_t kWalletVerifiedText = 70000221;  // "Wallet: {0}, signature verified"
constexpr std::int32_t kWalletUnavailableText = 70000222;
constexpr std::int32_t kLoginFailedText = 70000223;     // the tip: "{0}" is the failure's message
constexpr std::int32_t kUnreadableAnswerText = 70000212;  // a service answer that is not its record

constexpr const char* kSignedMessage = "Welcome to the launcher demo";
// The chain's signature-recovery contract.
constexpr const char* kRecoverContract = "0x0000000000000000000000000000000000000001";

// The host's service look-up, kept from the entry point.
void* (*lookUp)(const char*) = nullptr;

template <class T>
T* Service(const char* name) {
  return lookUp ? static_cast<T*>(lookUp(name)) : nullptr;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The eth_call input of the recovery contract for a personal-message signature (65 bytes: r, s, v).
std::string RecoverInput(const std::string& message, const wallet::Bytes& signature) {
  const wallet::Hash digest =
      wallet::Keccak256("\x19" "Ethereum Signed Message:\n" + std::to_string(message.size()) + message);
  wallet::Bytes input(digest.begin(), digest.end());
  const std::uint8_t v = signature.at(64) < 27 ? static_cast<std::uint8_t>(signature[64] + 27) : signature[64];
  input.resize(input.size() + 31, 0);
  input.push_back(v);
  input.insert(input.end(), signature.begin(), signature.begin() + 64);
  return wallet::ToHex(input);
}

class DemoGame : public engine::Component {
 public:
  engine::Ref<engine::Text> welcome;
  engine::Ref<engine::Text> role;
  engine::Ref<engine::Image> crest;
  engine::Ref<engine::Text> walletLine;
  engine::Ref<engine::Text> tip;

  void OnStart() override {
    engine::Log::Info("demo: the game logic runs");
    RecordContentVersion();
    EventMgr::Event().addEventListener(EventMId::CallBackHttpLogin, core::Bind(this, &DemoGame::OnLogin));
    EventMgr::Event().addEventListener(EventMId::CallBackMessageEncryption, core::Bind(this, &DemoGame::OnRsaKey));
    // The launch's tip dialog went with the first scene: the exchanges' failures come here.
    EventMgr::Event().addEventListener(EventMId::ToolsShowDualTipConnectionTimeout,
                                       core::Bind(this, &DemoGame::OnTip));
    EventMgr::Event().addEventListener(EventMId::OnOpenGameDualTipUI, core::Bind(this, &DemoGame::OnTip));
    if (auto* wallet = Service<wallet::Wallet>("wallet"))
      wallet->AddResponseListener(core::Bind(this, &DemoGame::OnWalletAnswer));
    // The content's own language files replace the launcher's texts from here on.
    I18NModule::InitModuleLang(I18NModule::Lang(), false);
    AtlasMgr::LoadImage("demo/crest", [ref = engine::Ref<DemoGame>(this)](std::shared_ptr<const engine::Sprite> sprite) {
      if (DemoGame* self = ref.get(); self && self->crest && sprite) self->crest->sprite = sprite;
    });
    if (NetWork* network = NetWork::Instance()) {
      network->RequestMessageEncryption(false);
    } else {
      engine::Log::Error("demo: no network component; cannot log in");
    }
  }

  void OnUpdate() override {
    // The language file arrives through the resource manager a frame or two after the request.
    if (welcome && welcome->text.empty()) {
      const std::string text = I18NModule::Str("900001");
      if (text != "900001") welcome->text = text;
    }
  }

  void OnDestroy() override {
    EventMgr::Event().removeEventListener(EventMId::CallBackHttpLogin, core::Bind(this, &DemoGame::OnLogin));
    EventMgr::Event().removeEventListener(EventMId::CallBackMessageEncryption, core::Bind(this, &DemoGame::OnRsaKey));
    EventMgr::Event().removeEventListener(EventMId::ToolsShowDualTipConnectionTimeout,
                                          core::Bind(this, &DemoGame::OnTip));
    EventMgr::Event().removeEventListener(EventMId::OnOpenGameDualTipUI, core::Bind(this, &DemoGame::OnTip));
    if (auto* wallet = Service<wallet::Wallet>("wallet"))
      wallet->RemoveResponseListener(core::Bind(this, &DemoGame::OnWalletAnswer));
  }

 private:
  // The content the player now has is the package's active version: it is what the version line
  // of the loading screen shows and the configuration request sends from the next start on.
  void RecordContentVersion() {
    auto* package = Service<assets::Package>("assets");
    const std::string version = package ? package->GetPackageVersion() : std::string();
    if (version.empty()) return;
    GameConfig::self().ResVersionNum = version;
    PlayerPrefTools::SetString(PrefKeys::GameConfig_ResVersionNum, version);
    PlayerPrefTools::SetString(PrefKeys::ResVersionNum, version);
    engine::Log::Info("demo: content version " + version + " recorded");
  }

  // The launch's handlers are gone after the hand-over, so the game code takes the RSA key and
  // goes on with the DES-key exchange itself (which then starts the login).
  void OnRsaKey(CEvent& e) {
    const core::Value::List* items = e.data().AsList();
    NetWork* network = NetWork::Instance();
    if (!items || items->empty() || !network) return;
    try {
      const auto read = json::Read<HttpBaseCallback>((*items)[0].ToString());
      if (!read) {
        engine::Log::Error("demo: the RSA-key answer is unreadable: " + read.error());
        LoginFailed(I18NModule::Str(kUnreadableAnswerText), "unreadable RSA-key answer");
        return;
      }
      const HttpBaseCallback& answer = *read;
      if (answer.state != 0 || !answer.data || answer.data->empty()) {  // no key: nothing to exchange
        if (role) role->text = "key exchange refused (" + std::to_string(answer.state) + ")";
        return;
      }
      GameConfig::self().RsaKey = *answer.data;
      network->_startRequestSendDes = true;
      network->StartRoutine(network->SendDesRoutine(false));
    } catch (const std::exception& error) {
      engine::Log::Error(std::string("demo: the RSA-key answer is unreadable: ") + error.what());
      LoginFailed(I18NModule::Str(kUnreadableAnswerText), "unreadable RSA-key answer");
    }
  }

  void OnLogin(CEvent& e) {
    if (e.data().IsNull()) return;
    try {
      const auto read = json::Read<ServerDataLoginData>(e.data().ToString());
      if (!read) {
        engine::Log::Error("demo: the login answer is unreadable: " + read.error());
        LoginFailed(I18NModule::Str(kUnreadableAnswerText), "unreadable login answer");
        return;
      }
      const ServerDataLoginData& answer = *read;
      if (answer.state != 0 || !answer.data || !answer.data->roleName) {
        if (role) role->text = "login refused (" + std::to_string(answer.state) + ")";
        return;
      }
      GameConfig::self().RoleName = answer.data->roleName;
      if (role) role->text = I18NModule::StrFormat(900002, *answer.data->roleName);
      engine::Log::Info("demo: logged in as " + *answer.data->roleName);
      StartWallet();
    } catch (const std::exception& error) {
      engine::Log::Error(std::string("demo: the login answer is unreadable: ") + error.what());
      LoginFailed(I18NModule::Str(kUnreadableAnswerText), "unreadable login answer");
    }
  }

  // A failed exchange (its payload: the title, the message, the LoadTipState).
  void OnTip(CEvent& e) {
    const core::Value::List* items = e.data().AsList();
    if (!items || items->size() < 3) return;
    LoginFailed((*items)[1].ToString(), (*items)[2].ToString());
  }

  // A login that cannot go on, for `why` (a tip kind, or what was wrong with an answer): the
  // player is told, in place of "logging in...", and the game goes on logged out.
  void LoginFailed(const std::string& message, const std::string& why) {
    if (tip) tip->text = I18NModule::StrFormat(kLoginFailedText, message);
    if (role) role->text.clear();
    engine::Log::Warning("demo: login failed: " + message + " (" + why + ")");
  }

  // [SECTION] Wallet

  void StartWallet() {
    auto* wallet = Service<wallet::Wallet>("wallet");
    const std::string node = GameConfig::self().RoninConnectUrl;
    // The demo speaks to a wallet node's JSON-RPC address; another kind of address (a wallet
    // application's connection) is not one it can use.
    if (!wallet || !(node.starts_with("http://") || node.starts_with("https://"))) {
      WalletUnavailable("the configuration names no wallet node (\"" + node + "\")");
      return;
    }
    _node = node;
    try {
      if (!wallet->IsSetUp())
        wallet->Setup(wallet::AppSetup{"launcher-demo", "launcher-demo://wallet", wallet::NetworkSettings::Test(node),
                                       15});
    } catch (const std::exception& error) {
      WalletUnavailable(error.what());
      return;
    }
    _authorization = wallet->RequestAuthorization("demo");
  }

  void OnWalletAnswer(const std::string& state, const std::string& response) {
    auto* wallet = Service<wallet::Wallet>("wallet");
    if (!wallet) return;
    const Json answer = Json::parse(response, nullptr, false);
    if (state == _authorization) {
      if (!wallet->IsConnected()) {
        const Json error = answer.is_object() ? answer.value("error", Json()) : Json();
        WalletUnavailable(error.is_object() && error.contains("message") ? error["message"].dump() : response);
        return;
      }
      _account = wallet->Accounts().front();
      if (walletLine) walletLine->text = I18NModule::StrFormat(kWalletAccountText, _account);
      engine::Log::Info("demo: wallet connected as " + _account);
      _signing = wallet->PersonalSign(kSignedMessage, _account);
    } else if (state == _signing) {
      if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_string()) {
        engine::Log::Error("demo: the wallet did not sign: " + response.substr(0, 200));
        return;
      }
      StartRoutine(CheckSignature(answer["result"].get<std::string>()));
    }
  }

  // Recovers the signer of the signed message on the chain and compares it with the account.
  engine::Routine CheckSignature(std::string signatureHex) {
    const auto signature = wallet::ParseHex(signatureHex);
    if (!signature) {
      engine::Log::Error("demo: the signature is unreadable: " + signature.error());
      co_return;
    }
    std::string input;
    try {
      input = RecoverInput(kSignedMessage, *signature);
    } catch (const std::exception& error) {
      engine::Log::Error(std::string("demo: the signature is unreadable: ") + error.what());
      co_return;
    }
    wallet::RpcClient rpc(_node, {}, 15);
    Json call = Json::array({Json{{"to", kRecoverContract}, {"data", input}}, "latest"});
    const wallet::RpcReply reply = co_await rpc.Call("eth_call", std::move(call));
    const std::string word = reply.ok && reply.result.is_string() ? reply.result.get<std::string>() : std::string();
    const std::string signer = word.size() >= 40 ? "0x" + word.substr(word.size() - 40) : std::string();
    if (signer.empty() || Lower(signer) != Lower(_account)) {
      engine::Log::Error("demo: the signature recovers to \"" + signer + "\", not to " + _account);
      co_return;
    }
    if (walletLine) walletLine->text = I18NModule::StrFormat(kWalletVerifiedText, _account);
    engine::Log::Info("demo: wallet " + _account + " signed a message; its signature recovers to it");
  }

  void WalletUnavailable(const std::string& why) {
    if (walletLine) walletLine->text = I18NModule::Str(kWalletUnavailableText);
    engine::Log::Warning("demo: wallet unavailable: " + why);
  }

  std::string _node;
  std::string _authorization;
  std::string _signing;
  std::string _account;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int GameModuleEntry(const modules::ModuleHost* host) {
  if (!host || host->abiVersion != modules::kModuleAbiVersion || !host->types || !host->service) return 1;
  lookUp = host->service;
  host->types->Register<DemoGame>("DemoGame")
      .Field("welcome", &DemoGame::welcome)
      .Field("role", &DemoGame::role)
      .Field("crest", &DemoGame::crest)
      .Field("wallet", &DemoGame::walletLine)
      .Field("tip", &DemoGame::tip);
  return 0;
}
