// PatchEventDefine: the content update's reports, as typed messages of fsm::MessageHub.
//
// The shell sends none of them (its reports travel as named events on EventMgr's bus); they are
// here for the downloaded game code, which may send and receive them. Each class's static
// SendEventMessage(...) takes the fields in order, makes one message and sends it; the listeners
// run inside the call. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/fsm/MessageHub.h"

struct PatchEventDefine {
  // The package could not be initialised.
  class InitializeFailed : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(InitializeFailed{}); }
  };

  // A step of the update began; Tips describes it.
  class PatchStatesChange : public fsm::Message {
   public:
    std::string Tips;
    static void SendEventMessage(std::string tips) {
      PatchStatesChange message;
      message.Tips = std::move(tips);
      fsm::MessageHub::Send(message);
    }
  };

  // Files to download were found.
  class FoundUpdateFiles : public fsm::Message {
   public:
    std::int32_t TotalCount = 0;
    std::int64_t TotalSizeBytes = 0;
    static void SendEventMessage(std::int32_t totalCount, std::int64_t totalSizeBytes) {
      FoundUpdateFiles message;
      message.TotalCount = totalCount;
      message.TotalSizeBytes = totalSizeBytes;
      fsm::MessageHub::Send(message);
    }
  };

  // The download's counters.
  class DownloadProgressUpdate : public fsm::Message {
   public:
    std::int32_t TotalDownloadCount = 0;
    std::int32_t CurrentDownloadCount = 0;
    std::int64_t TotalDownloadSizeBytes = 0;
    std::int64_t CurrentDownloadSizeBytes = 0;
    static void SendEventMessage(std::int32_t totalDownloadCount, std::int32_t currentDownloadCount,
                                 std::int64_t totalDownloadSizeBytes, std::int64_t currentDownloadSizeBytes) {
      DownloadProgressUpdate message;
      message.TotalDownloadCount = totalDownloadCount;
      message.CurrentDownloadCount = currentDownloadCount;
      message.TotalDownloadSizeBytes = totalDownloadSizeBytes;
      message.CurrentDownloadSizeBytes = currentDownloadSizeBytes;
      fsm::MessageHub::Send(message);
    }
  };

  // The version request failed.
  class PackageVersionUpdateFailed : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(PackageVersionUpdateFailed{}); }
  };

  // The manifest update failed.
  class PatchManifestUpdateFailed : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(PatchManifestUpdateFailed{}); }
  };

  // A file failed to download.
  class WebFileDownloadFailed : public fsm::Message {
   public:
    std::string FileName;
    std::string Error;
    static void SendEventMessage(std::string fileName, std::string error) {
      WebFileDownloadFailed message;
      message.FileName = std::move(fileName);
      message.Error = std::move(error);
      fsm::MessageHub::Send(message);
    }
  };
};
