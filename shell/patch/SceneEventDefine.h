// SceneEventDefine: scene changes the game code may ask for, as typed messages of
// fsm::MessageHub. The shell neither sends nor receives them. Main thread only.
#pragma once

#include "platform/fsm/MessageHub.h"

struct SceneEventDefine {
  // Go to the home scene.
  class ChangeToHomeScene : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(ChangeToHomeScene{}); }
  };

  // Go to the battle scene.
  class ChangeToBattleScene : public fsm::Message {
   public:
    static void SendEventMessage() { fsm::MessageHub::Send(ChangeToBattleScene{}); }
  };
};
