/*
 * Sends shell messages through their static SendEventMessage calls and collects what one listener
 * group hears, as one string per message, in a shared list. The listeners are added before the
 * first send, and no frame runs between the sends and the final comparison. The expected list is
 * therefore met only when each message is delivered during its own call, in sending order, with
 * its fields intact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fsm/TypeName.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/SceneEventDefine.h"
#include "shell/patch/UserEventDefine.h"

namespace {

TEST(MessageClasses, send_event_message_delivers_one_message_with_its_fields_inside_the_call) {
  // Declared before the group, so it is destroyed after the group whose listeners write into it by
  // reference.
  std::vector<std::string> heard;
  fsm::ListenerGroup group;
  group.AddListener<UserEventDefine::UserBeginDownloadWebFiles>(
      [&](const fsm::Message& m) { heard.push_back(fsm::TypeNameOf(m)); });
  group.AddListener<PatchEventDefine::DownloadProgressUpdate>([&](const fsm::Message& m) {
    // The listener is registered for this class, so the cast back to it matches the message
    // received.
    const auto& p = *m.As<PatchEventDefine::DownloadProgressUpdate>();
    heard.push_back(std::to_string(p.TotalDownloadCount) + " " + std::to_string(p.CurrentDownloadCount) + " " +
                    std::to_string(p.TotalDownloadSizeBytes) + " " + std::to_string(p.CurrentDownloadSizeBytes));
  });
  group.AddListener<PatchEventDefine::WebFileDownloadFailed>([&](const fsm::Message& m) {
    const auto& f = *m.As<PatchEventDefine::WebFileDownloadFailed>();
    heard.push_back(f.FileName + ": " + f.Error);
  });
  group.AddListener<PatchEventDefine::FoundUpdateFiles>([&](const fsm::Message& m) {
    const auto& f = *m.As<PatchEventDefine::FoundUpdateFiles>();
    heard.push_back(std::to_string(f.TotalCount) + " files, " + std::to_string(f.TotalSizeBytes) + " bytes");
  });
  group.AddListener<PatchEventDefine::PatchStatesChange>(
      [&](const fsm::Message& m) { heard.push_back(m.As<PatchEventDefine::PatchStatesChange>()->Tips); });
  group.AddListener<SceneEventDefine::ChangeToBattleScene>([&](const fsm::Message& m) { heard.push_back(fsm::TypeNameOf(m)); });

  UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage();
  UserEventDefine::UserTryInitialize::SendEventMessage();  // nobody listens
  // The total needs more than 32 bits: cut to an unsigned 32-bit value, 5000000000 would be heard
  // as 705032704.
  PatchEventDefine::DownloadProgressUpdate::SendEventMessage(4, 1, 5'000'000'000, 1'250'000'000);
  PatchEventDefine::WebFileDownloadFailed::SendEventMessage("b1.bundle", "timeout");
  PatchEventDefine::FoundUpdateFiles::SendEventMessage(3, 3'145'728);
  PatchEventDefine::PatchStatesChange::SendEventMessage("manifest");
  SceneEventDefine::ChangeToBattleScene::SendEventMessage();

  // Seven sends give six entries. Comparing the whole list also catches a message that is
  // delivered twice or out of order.
  EXPECT_EQ(heard, (std::vector<std::string>{"UserEventDefine::UserBeginDownloadWebFiles",
                                             "4 1 5000000000 1250000000", "b1.bundle: timeout",
                                             "3 files, 3145728 bytes", "manifest",
                                             "SceneEventDefine::ChangeToBattleScene"}));
}

}  // namespace
