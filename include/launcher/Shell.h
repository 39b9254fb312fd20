// launcher/Shell.h: the launcher's own services that stay for the game after the hand-over.
//
// The event bus (EventMgr::Event(), event names in EventMId) shared with the launcher, the
// launcher state (GameConfig: identity, endpoints and the configuration gathered during the
// start), the preferences written through (PlayerPrefTools) and the small tools (GameTools), the
// tip kinds (LoadTipState), the server records and their JSON reading (json::Read), the network
// component's login exchanges (NetWork), the language texts (I18NFramework::I18NModule), the
// resource manager (ResourceManager) and the sprite atlases (AtlasMgr).
//
// Main thread only, like the launcher itself.
#pragma once

#include "platform/json/Record.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/ServerRecords.h"
#include "shell/i18n/I18NModule.h"
#include "shell/net/NetWork.h"
#include "shell/resources/Atlas.h"
#include "shell/resources/ResourceManager.h"
