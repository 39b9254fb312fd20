// A test engine with the SDK's callback receiver in its scene, and a recorder of the events the
// SDK side dispatches on the bus ("OnCheckMemerySdkBack", "OnOpenGameDualTipUI",
// "OnAndroidCallBack"), in order, with their payloads and the thread they ran on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/sdk/SdkBridgeSetup.h"
#include "shell/sdk/TalvoSDKManager.h"
#include "support/EngineFixture.h"

namespace sdktest {

struct Dispatch {
  std::string name;
  core::Value data;
  std::thread::id thread;
};

class SdkFixture : public testing_support::EngineFixture {
 protected:
  SdkFixture() {
    RegisterSdkTypes(engine.Types());
    manager = &engine.CreateEntity(std::string(kSdkCallbackObject)).AddComponent<TalvoSDKManager>();
    for (std::string_view name :
         {EventMId::OnCheckMemerySdkBack, EventMId::OnOpenGameDualTipUI, EventMId::OnAndroidCallBack}) {
      DataEventHandlerFunction listener([this](CEvent& e) {
        dispatches.push_back({std::string(e.name()), e.data(), std::this_thread::get_id()});
      });
      EventMgr::Event().addEventListener(EventName(name), listener);
      _listeners.emplace_back(name, listener);
    }
  }
  ~SdkFixture() override {
    for (auto& [name, listener] : _listeners) EventMgr::Event().removeEventListener(EventName(name), listener);
  }

  // Names of the recorded dispatches, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& d : dispatches) names.push_back(d.name);
    return names;
  }

  // Steps frames until `done` holds; false after `frames` frames. A JVM answers from a thread of
  // its own, so each frame also waits briefly (bounded) for it.
  template <class Done>
  bool StepUntil(Done done, int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Step();
      if (engine.MainQueue().Empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  TalvoSDKManager* manager = nullptr;
  std::vector<Dispatch> dispatches;
  engine::ScopedLogCapture log;

 private:
  std::vector<std::pair<std::string_view, DataEventHandlerFunction>> _listeners;
};

// The launcher's own endpoints, limits and device identifier, set apart from any SDK's.
class SdkBridge : public SdkFixture {
 protected:
  SdkBridge() {
    GameConfig& config = GameConfig::self();
    config.url = "http://127.0.0.1:1/launcher-config";
    config.getUrl = "http://127.0.0.1:1/launcher-req";
    config.logServer = "http://127.0.0.1:1/launcher-log";
    config.NeedMemery = 6000;
    config.NeedSdkVersion = 29;
    engine.GetDevice().deviceId = "engine-device";
  }

  bool Dispatched(std::string_view name) const {
    for (const auto& d : dispatches)
      if (d.name == name) return true;
    return false;
  }
};

// The texts of a list payload.
inline std::vector<std::string> Texts(const core::Value& value) {
  std::vector<std::string> texts;
  if (const auto* list = value.AsList())
    for (const auto& item : *list) texts.push_back(item.ToString());
  return texts;
}

}  // namespace sdktest
