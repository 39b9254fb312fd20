/*
 * Plays the SDK's class behind the Bridge interface. FindClass gives out a SimClass, whose
 * "getInstance" gives out a SimObject; both share one State with the bridge, holding the profile,
 * the settings and the counters. Text and float members are answered at once, while callback
 * requests go through Answer, which posts a closure from frame to frame and finally calls the
 * message sink. Handles own the State and can outlive the bridge; pending closures refer to it
 * only weakly.
 */
#include "platform/java/SimulatedBridge.h"

#include <algorithm>
#include <utility>

#include "platform/engine/Log.h"

namespace java {

struct SimulatedBridge::State {
  SdkProfile profile;
  Settings settings;
  int instanceRequests = 0;
  int storeVisits = 0;
  bool bridgeAlive = true;  // answers pending when the bridge goes are dropped
};

namespace {

using State = SimulatedBridge::State;

// These signatures only go into the error for an unknown member; members are matched by name
// alone.
constexpr std::string_view kObjectSignature = "()Ljava/lang/Object;";
constexpr std::string_view kStringSignature = "()Ljava/lang/String;";
constexpr std::string_view kFloatSignature = "()F";
constexpr std::string_view kVoidSignature = "()V";

// Posts `text` for the callback target and re-posts it until `frames` frames have begun.
void Answer(const std::weak_ptr<State>& weak, int frames, std::string text) {
  const auto state = weak.lock();
  // Tested before posting too, because a class handle that outlives the bridge can still make a
  // request.
  if (!state || !state->bridgeAlive) return;
  state->settings.post([weak, frames, text = std::move(text)]() mutable {
    const auto state = weak.lock();
    if (!state || !state->bridgeAlive) return;
    // With frames = 3 the closure runs three times, holding 3, 2 and 1, and delivers on the third
    // run. The count is one of frames only because a closure posted during a drain waits for the
    // next one.
    if (frames > 1) {
      Answer(weak, frames - 1, std::move(text));
      return;
    }
    const CallbackTarget& target = state->settings.target;
    // The locked `state` keeps `target` valid during the call, even if the receiver destroys the
    // bridge.
    state->settings.deliver(target.objectName, target.method, text);
  });
}

class SimClass;

class SimObject final : public ObjectImpl {
 public:
  explicit SimObject(std::shared_ptr<State> state) : _state(std::move(state)) {}

  std::shared_ptr<const ClassImpl> GetClass() const override;

  std::string CallString(std::string_view member) const override {
    const SdkProfile& profile = _state->profile;
    const std::optional<std::string>* text = nullptr;
    if (member == "GetConfigurationUrl") text = &profile.configurationUrl;
    else if (member == "GetReqConfigurationUrl") text = &profile.reqConfigurationUrl;
    else if (member == "GetLogUrl") text = &profile.logUrl;
    else if (member == "GetUUID") text = &profile.uuid;
    else ThrowNoSuchMethod(_state->settings.className, member, kStringSignature);
    // Past the chain `text` is set, since an unknown name has thrown. A text that is present but
    // empty is returned as it is; only an absent one is asked of the host.
    if (*text) return **text;
    return _state->settings.hostText ? _state->settings.hostText(member) : std::string();
  }

  float CallFloat(std::string_view member) const override {
    if (member != "GetAvaMemory")
      ThrowNoSuchMethod(_state->settings.className, member, kFloatSignature);
    return _state->profile.availableMemory;
  }

  void CallVoid(std::string_view member) const override {
    ThrowNoSuchMethod(_state->settings.className, member, kVoidSignature);
  }

 private:
  std::shared_ptr<State> _state;
};

class SimClass final : public ClassImpl {
 public:
  explicit SimClass(std::shared_ptr<State> state) : _state(std::move(state)) {}

  const std::string& Name() const override { return _state->settings.className; }

  Object CallStaticObject(std::string_view member) const override {
    if (member != "getInstance") ThrowNoSuchMethod(Name(), member, kObjectSignature);
    ++_state->instanceRequests;
    // Each call makes a new object over the same State, so the counter shows how often callers ask
    // rather than how many objects live.
    return Object(std::make_shared<SimObject>(_state));
  }

  std::string CallStaticString(std::string_view member) const override {
    ThrowNoSuchMethod(Name(), member, kStringSignature);
  }

  float CallStaticFloat(std::string_view member) const override {
    ThrowNoSuchMethod(Name(), member, kFloatSignature);
  }

  void CallStaticVoid(std::string_view member) const override {
    const SdkProfile& profile = _state->profile;
    const int frames = std::max(1, profile.answerAfterFrames);
    if (member == "GetTotalMemery") {
      // With the default profile the text is "GetTotalMemery,7,8589934592,33". It is built at the
      // time of the request; only its delivery waits.
      Answer(_state, frames,
             "GetTotalMemery,7," + std::to_string(profile.totalMemory) + "," +
                 std::to_string(profile.sdkLevel));
    } else if (member == "GetWifiName") {
      Answer(_state, frames, "GetWifiName,8," + profile.wifiName);
    } else if (member == "GoStore") {
      ++_state->storeVisits;
      engine::Log::Info("simulated SDK: the store page was opened");
    } else {
      ThrowNoSuchMethod(Name(), member, kVoidSignature);
    }
  }

 private:
  std::shared_ptr<State> _state;
};

std::shared_ptr<const ClassImpl> SimObject::GetClass() const {
  return std::make_shared<SimClass>(_state);
}

// The name as JNI reports it in NoClassDefFoundError: slashes for dots.
std::string SlashedName(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  return slashed;
}

}  // namespace

SimulatedBridge::SimulatedBridge(SdkProfile profile, Settings settings)
    : _state(std::make_shared<State>(State{std::move(profile), std::move(settings)})) {}

// The flag is needed beside the weak pointers: while a Class or Object handle keeps the State
// alive, a pending closure can still lock it, and only the flag tells it to drop the answer.
SimulatedBridge::~SimulatedBridge() { _state->bridgeAlive = false; }

Class SimulatedBridge::FindClass(std::string_view name) {
  // The match is exact, so a class configured with dots is not found by its slashed name.
  if (name != _state->settings.className)
    throw Exception("java.lang.NoClassDefFoundError", SlashedName(name));
  return Class(std::make_shared<SimClass>(_state));
}

int SimulatedBridge::InstanceRequests() const { return _state->instanceRequests; }
int SimulatedBridge::StoreVisits() const { return _state->storeVisits; }

}  // namespace java
