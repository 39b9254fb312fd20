// UserEventDefine: the user's orders to the content update, as typed messages of fsm::MessageHub.
//
// The patch operation listens to all five and changes its machine to the matching node. Each
// class's static SendEventMessage() makes one message and sends it; the listeners run inside the
// call. Only UserBeginDownloadWebFiles is sent by the shell (by the download service); the other
// four are there for the game code. Main thread only.
#pragma once

#include "platform/fsm/MessageHub.h"

struct UserEventDefine {
  // Initialise the package again.
  class UserTryInitialize : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(UserTryInitialize{}); }
  };

  // Begin downloading the files the downloader found.
  class UserBeginDownloadWebFiles : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(UserBeginDownloadWebFiles{}); }
  };

  // Ask the content server for the package version again.
  class UserTryUpdatePackageVersion : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(UserTryUpdatePackageVersion{}); }
  };

  // Fetch the manifest again.
  class UserTryUpdatePatchManifest : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(UserTryUpdatePatchManifest{}); }
  };

  // Create the downloader again (and so retry a failed download).
  class UserTryDownloadWebFiles : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(UserTryDownloadWebFiles{}); }
  };
};
