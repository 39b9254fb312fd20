// The template's game: one component, TemplateGame, that the content scene "Scenes/Main" holds.
// It shows a title and the number of frames it has run, logs once that it runs with the content
// version it came with. Start here; docs/modules.md says what a module may do.
#include <string>

#include "launcher/Launcher.h"

namespace {

class TemplateGame : public engine::Component {
 public:
  engine::Ref<engine::Text> title;    // set from the scene file
  engine::Ref<engine::Text> counter;
  std::string greeting = "Hello from the game module";

  void OnStart() override {
    assets::Package* package = launcher::Services::Assets();
    const std::string content = package ? package->GetPackageVersion() : std::string("none");
    engine::Log::Info("template game: running (content " + content + ")");
    if (title) title->text = greeting;
  }

  void OnUpdate() override {
    ++_frames;
    if (counter && _frames % 60 == 0) counter->text = std::to_string(_frames / 60) + " s in the game";
  }

 private:
  long _frames = 0;
};

}  // namespace

LAUNCHER_GAME_MODULE_ENTRY(host) {
  if (!launcher::Accepts(host)) return 1;
  launcher::Services::Keep(host);
  host->types->Register<TemplateGame>("TemplateGame")
      .Field("title", &TemplateGame::title)
      .Field("counter", &TemplateGame::counter)
      .Field("greeting", &TemplateGame::greeting);
  return 0;
}
