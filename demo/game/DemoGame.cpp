// The demo's game-logic module: built as a shared library and packed into the demo content as
// "Scripts/HotUpdate.dll". Its one component, DemoGame, lives in the content scene "Scenes/Main"
// and shows that the game code runs on the shell's services: it logs in through the RSA and DES
// key exchange of the network component, shows the role name it got, a text of the content's
// language files and a sprite of the content's atlas.
#include <string>

#include "platform/core/Callable.h"
#include "platform/engine/Component.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ref.h"
#include "platform/engine/TypeRegistry.h"
#include "platform/engine/Widgets.h"
#include "platform/json/Record.h"
#include "platform/modules/ModuleAbi.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/ServerRecords.h"
#include "shell/i18n/I18NModule.h"
#include "shell/net/NetWork.h"
#include "shell/resources/Atlas.h"

namespace {

using I18NFramework::I18NModule;

class DemoGame : public engine::Component {
 public:
  engine::Ref<engine::Text> welcome;
  engine::Ref<engine::Text> role;
  engine::Ref<engine::Image> crest;

  void OnStart() override {
    engine::Log::Info("demo: the game logic runs");
    EventMgr::Event().addEventListener(EventMId::CallBackHttpLogin, core::Bind(this, &DemoGame::OnLogin));
    EventMgr::Event().addEventListener(EventMId::CallBackMessageEncryption, core::Bind(this, &DemoGame::OnRsaKey));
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
  }

 private:
  // The launch's handlers are gone after the hand-over, so the game code takes the RSA key and
  // goes on with the DES-key exchange itself (which then starts the login).
  void OnRsaKey(CEvent& e) {
    const core::Value::List* items = e.data().AsList();
    NetWork* network = NetWork::Instance();
    if (!items || items->empty() || !network) return;
    try {
      const auto answer = json::Read<HttpBaseCallback>((*items)[0].ToString());
      if (answer.state != 0 || !answer.data || answer.data->empty()) {  // no key: nothing to exchange
        if (role) role->text = "key exchange refused (" + std::to_string(answer.state) + ")";
        return;
      }
      GameConfig::self().RsaKey = *answer.data;
      network->_startRequestSendDes = true;
      network->StartRoutine(network->SendDesRoutine(false));
    } catch (const std::exception& error) {
      engine::Log::Error(std::string("demo: the RSA-key answer is unreadable: ") + error.what());
    }
  }

  void OnLogin(CEvent& e) {
    if (e.data().IsNull()) return;
    try {
      const auto answer = json::Read<ServerDataLoginData>(e.data().ToString());
      if (answer.state != 0 || !answer.data || !answer.data->roleName) {
        if (role) role->text = "login refused (" + std::to_string(answer.state) + ")";
        return;
      }
      GameConfig::self().RoleName = answer.data->roleName;
      if (role) role->text = I18NModule::StrFormat(900002, *answer.data->roleName);
      engine::Log::Info("demo: logged in as " + *answer.data->roleName);
    } catch (const std::exception& error) {
      engine::Log::Error(std::string("demo: the login answer is unreadable: ") + error.what());
    }
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int GameModuleEntry(const modules::ModuleHost* host) {
  if (!host || host->abiVersion != modules::kModuleAbiVersion || !host->types) return 1;
  host->types->Register<DemoGame>("DemoGame")
      .Field("welcome", &DemoGame::welcome)
      .Field("role", &DemoGame::role)
      .Field("crest", &DemoGame::crest);
  return 0;
}
