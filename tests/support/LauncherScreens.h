// The loading screen and the tip dialog as the launcher's first scene lays them out, on a
// manual-clock engine, with fixed texts for the loading screen's keys.
#pragma once

#include <string>

#include "shell/i18n/I18NModule.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "support/EngineFixture.h"

namespace uitest {

// Builds a ready-made launcher scene for UI tests: a JSON text describes a canvas with a loading
// screen and a hidden tip dialog, and a fixture loads it into its own engine. Each controller
// component names its widgets by full path from the canvas, so renaming an entity means changing
// the matching path string too. The fixture's constructor fills the text table, registers the
// component types, loads the scene and then looks up both controllers, in that order. It steps no
// frame itself; tests do that through the base fixture.
constexpr const char* kScreensScene = R"({"entities":[
  {"name":"Canvas","children":[
    {"name":"Loading",
     "components":[{"type":"GameLoading","loadSlider":"Canvas/Loading/Bar","processText":"Canvas/Loading/Percent",
                    "tipsText":"Canvas/Loading/Hint","tip_Image":"Canvas/Loading/Art","tips":"Canvas/Loading/Status",
                    "waittingUI":"Canvas/Loading/Waiting","tip_Version":"Canvas/Loading/Version",
                    "speedText":"Canvas/Loading/Speed"}],
     "children":[{"name":"Bar","components":[{"type":"Slider"}]},
                 {"name":"Percent","active":false,"components":[{"type":"Text"}]},
                 {"name":"Speed","active":false,"components":[{"type":"Text"}]},
                 {"name":"Hint","components":[{"type":"Text"}]},
                 {"name":"Art","components":[{"type":"Image"}]},
                 {"name":"Status","components":[{"type":"Text"}]},
                 {"name":"Waiting"},
                 {"name":"Version","components":[{"type":"Text","text":"scene text"}]}]},
    {"name":"Tip","active":false,
     "components":[{"type":"GameDualTipUI","title":"Canvas/Tip/Title","details":"Canvas/Tip/Details",
                    "blankButton":"Canvas/Tip/Blank","closeButton":"Canvas/Tip/Close",
                    "confirmButton":"Canvas/Tip/Ok","cancelButton":"Canvas/Tip/Cancel"}],
     "children":[{"name":"Blank","components":[{"type":"Button"}]},
                 {"name":"Title","components":[{"type":"Text"}]},
                 {"name":"Details","components":[{"type":"Text"}]},
                 {"name":"Close","components":[{"type":"Button"}]},
                 {"name":"Ok","components":[{"type":"Button"}],
                  "children":[{"name":"Label","components":[{"type":"Text","text":"OK"}]}]},
                 {"name":"Cancel","components":[{"type":"Button"}],
                  "children":[{"name":"Label","components":[{"type":"Text","text":"Cancel"}]}]}]}]}
]})";

class LauncherScreens : public testing_support::EngineFixture {
 protected:
  LauncherScreens() {
    I18NFramework::I18NModule::InitStrDict({{"100267", "Fetching the configuration"},
                                            {"100268", "Checking the device"},
                                            {"100269", "Downloading resources"},
                                            {"100270", "Downloading resources {0}MB/{1}MB"}});
    // The scene text refers to GameLoading and GameDualTipUI by type name, so both registrations
    // come before the load.
    RegisterLoadingScreenTypes(engine.Types());
    RegisterTipDialogTypes(engine.Types());
    engine.LoadSceneFromText("Launcher", kScreensScene, engine::SceneMode::Single, "screens.json");
    loading = engine.Find("Canvas/Loading")->GetComponent<GameLoading>();
    // Tip starts inactive and engine.Find passes over hidden entities, so this lookup goes through
    // the scene, which finds them too.
    dialog = engine.ActiveScene()->Find("Canvas/Tip")->GetComponent<GameDualTipUI>();
  }

  // The widget of type W on the entity at `path` below the loading screen, shown or not.
  template <class W>
  W& Widget(const std::string& path) {
    // Both results are dereferenced unchecked: the entity must exist and carry a W.
    // Widget<engine::Text>("Percent") reads Canvas/Loading/Percent even while it is inactive.
    return *engine.ActiveScene()->Find("Canvas/Loading/" + path)->GetComponent<W>();
  }
  // Relies on engine.Find returning null for an inactive entity; a misspelled path therefore also
  // reads as not shown.
  bool Shown(const std::string& path) { return engine.Find("Canvas/Loading/" + path) != nullptr; }
  // Reads the widget wired to the controller's `tips` field; `tipsText` points at Hint instead.
  std::string Status() { return Widget<engine::Text>("Status").text; }

  // Borrowed from the scene's entities, not owned by the fixture.
  GameLoading* loading = nullptr;
  GameDualTipUI* dialog = nullptr;
};

}  // namespace uitest
