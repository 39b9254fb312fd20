/*
 * Loads shared libraries from bytes through modules::ModuleLoader and checks what they register,
 * and that unusable images are refused with ModuleError. ReadFile supplies the image, and Host()
 * hands the module the engine, its type registry and the Service lookup. Through that lookup an
 * entry point reaches this program's entryCount and entered, which the tests then read to see
 * which modules really ran. The loading tests run once for each of two storage kinds, a memory
 * file and a private file.
 */
#include "platform/modules/ModuleLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "support/EngineFixture.h"

namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Grows across loads and is not reset, so a test compares it with a value taken just before
// loading.
int entryCount = 0;
std::vector<std::string> entered;  // the type names of the modules whose entry point ran, in order

// Hands out untyped addresses, so a module must cast each name to the type declared above. Names
// are compared by content, as the module's literals have addresses of their own, and an unknown
// name gives null.
void* Service(const char* name) {
  if (std::string_view(name) == "entryCount") return &entryCount;
  if (std::string_view(name) == "entered") return &entered;
  return nullptr;
}

class Modules : public testing_support::EngineFixture {
 protected:
  // Builds a new host for each call, so a test can alter its copy without affecting other loads.
  // The pointers refer to the fixture's engine.
  modules::ModuleHost Host() {
    modules::ModuleHost host;
    host.engine = &engine;
    host.types = &engine.Types();
    host.service = &Service;
    return host;
  }
  // The engine belongs to the base class, so it already exists when this initializer asks for its
  // directory.
  modules::ModuleLoader loader{engine.DataDirectory() / "modules"};
};

TEST_F(Modules, module_from_bytes_registers_types_a_scene_can_use) {
  for (auto storage : {modules::ModuleLoader::Storage::MemoryFile, modules::ModuleLoader::Storage::PrivateFile}) {
    loader.SetStorage(storage);
    const int before = entryCount;
    auto module = loader.Load(ReadFile(TEST_GAME_MODULE), "HotUpdate.dll", Host());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(entryCount, before + 1);
    ASSERT_NE(engine.Types().Find("ModuleWidget"), nullptr);
    // The type name in the scene text can be resolved only once the module has registered it, so
    // the load has to come first.
    engine::Scene* scene = engine.LoadSceneFromText(
        "Main", R"({"entities":[{"name":"W","components":[{"type":"ModuleWidget","level":3}]}]})",
        engine::SceneMode::Single, "main.json");
    ASSERT_EQ(scene->Find("W")->components().size(), 1u);
  }
  // The private fallback leaves no file behind.
  EXPECT_TRUE(!std::filesystem::exists(engine.DataDirectory() / "modules") ||
              std::filesystem::is_empty(engine.DataDirectory() / "modules"));
}

TEST_F(Modules, each_image_loads_as_itself_after_refused_and_earlier_images) {
  using Storage = modules::ModuleLoader::Storage;
  for (auto storage : {Storage::MemoryFile, Storage::PrivateFile}) {
    SCOPED_TRACE(storage == Storage::MemoryFile ? "memory file" : "private file");
    loader.SetStorage(storage);
    // Starts the list afresh for each storage, since the check below expects exactly two names.
    entered.clear();
    // A refused image and a library without the entry point first: their paths were in use once.
    EXPECT_THROW(loader.Load(std::vector<std::uint8_t>{'n', 'o'}, "Bad.dll", Host()), modules::ModuleError);
    EXPECT_THROW(loader.Load(ReadFile(TEST_NO_ENTRY_MODULE), "Other.dll", Host()), modules::ModuleError);
    auto first = loader.Load(ReadFile(TEST_GAME_MODULE), "HotUpdate.dll", Host());
    // Both handles are held at once, so the differing entry addresses compared below belong to two
    // images loaded side by side.
    auto second = loader.Load(ReadFile(TEST_OTHER_GAME_MODULE), "Dependency.dll", Host());
    EXPECT_EQ(entered, (std::vector<std::string>{"ModuleWidget", "OtherWidget"}));  // each its own entry point
    EXPECT_NE(first->Symbol(modules::kModuleEntryName), second->Symbol(modules::kModuleEntryName));
    EXPECT_NE(engine.Types().Find("OtherWidget"), nullptr);
    // Repeated while two modules with entry points are loaded: the lookup must not settle for one
    // of theirs.
    EXPECT_THROW(loader.Load(ReadFile(TEST_NO_ENTRY_MODULE), "Other.dll", Host()), modules::ModuleError);
  }
}

TEST_F(Modules, bytes_that_are_not_a_module_are_refused_with_the_name) {
  // An image with no bytes at all, and a short text that lacks the ELF signature.
  const std::vector<std::vector<std::uint8_t>> images = {{}, {'n', 'o', 't', ' ', 'E', 'L', 'F'}};
  for (const auto& image : images) {
    try {
      loader.Load(image, "HotUpdate.dll", Host());
      ADD_FAILURE() << "loaded " << image.size() << " bytes";
    } catch (const modules::ModuleError& error) {
      EXPECT_NE(std::string(error.what()).find("HotUpdate.dll"), std::string::npos);
    }
  }
}

TEST_F(Modules, library_without_the_entry_point_is_refused) {
  EXPECT_THROW(loader.Load(ReadFile(TEST_NO_ENTRY_MODULE), "Other.dll", Host()), modules::ModuleError);
}

TEST_F(Modules, entry_point_that_fails_is_reported) {
  modules::ModuleHost host = Host();
  host.abiVersion = 99;  // the module refuses a host it does not know
  // The first test loads this same image with the host's abiVersion left alone, so the changed
  // version is what causes the refusal.
  EXPECT_THROW(loader.Load(ReadFile(TEST_GAME_MODULE), "HotUpdate.dll", host), modules::ModuleError);
}

}  // namespace
