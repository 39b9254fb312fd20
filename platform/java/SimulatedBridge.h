// java::SimulatedBridge: a platform SDK played in C++ from an SdkProfile, without a JVM.
//
// It knows one class, the SDK's (its name is given), with the SDK's members:
//   static  "getInstance"            -> the platform object
//   static  "GetTotalMemery"         -> nothing; answers later "GetTotalMemery,7,<total>,<level>"
//   static  "GetWifiName"            -> nothing; answers later "GetWifiName,8,<wifi name>"
//   static  "GoStore"                -> nothing; counts a store visit and logs it
//   object  "GetConfigurationUrl", "GetReqConfigurationUrl", "GetLogUrl", "GetUUID" -> text
//   object  "GetAvaMemory"           -> float
// Any other class or member raises java::Exception as Java would (NoClassDefFoundError,
// NoSuchMethodError). A text the profile leaves out is asked of the host (HostText) at the time
// of the call, so "absent" means "as without an SDK".
//
// Answers go to the callback target's method through the message sink, answerAfterFrames frames
// after the request (at least the next frame): the answer is posted to the main thread and
// re-posted once per frame, since a closure posted while the main-thread queue drains runs in the
// next frame. An answer still pending when the bridge is destroyed is dropped.
//
// Threading: main thread only, like every bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/java/Bridge.h"
#include "platform/java/SdkProfile.h"

namespace java {

class SimulatedBridge final : public Bridge {
 public:
  // The host's value for a text member the profile leaves out, given the member's name.
  using HostText = std::function<std::string(std::string_view member)>;

  struct Settings {
    std::string className;  // the SDK's fully qualified class name
    CallbackTarget target;  // where callback answers go
    PostToMain post;        // the main-thread queue
    MessageSink deliver;    // messages to named objects
    HostText hostText;      // answers for absent texts; none: ""
  };

  SimulatedBridge(SdkProfile profile, Settings settings);
  ~SimulatedBridge() override;

  Class FindClass(std::string_view name) override;
  std::string_view Kind() const override { return "simulated"; }

  // How often "getInstance" was called (observing the callers' handle caching).
  int InstanceRequests() const;
  // How often "GoStore" was called.
  int StoreVisits() const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace java
