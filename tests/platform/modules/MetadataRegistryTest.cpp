/*
 * Registers small assembly images in a fresh registry and checks both the returned error code and
 * what the registry then answers. MakeImage writes an assembly name and its type names into a byte
 * string, Bytes turns that into a view, and Register reads the view under a given mode. The mode
 * matters once an assembly is already known, so that test registers a first image before trying a
 * second.
 */
#include "platform/modules/MetadataRegistry.h"

#include <gtest/gtest.h>

namespace {

using modules::MetadataError;
using modules::MetadataMode;
using modules::MetadataRegistry;

// The span borrows the string's memory, so the string must outlive the use of the view. A
// temporary passed inside a call lives until the full expression ends.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MetadataRegistry, registers_images_and_answers_queries) {
  MetadataRegistry registry;
  const std::string image = MetadataRegistry::MakeImage("System.dll", {"System.Uri", "System.Random"});
  EXPECT_EQ(registry.Register(Bytes(image), MetadataMode::SuperSet), MetadataError::Ok);
  EXPECT_TRUE(registry.IsRegistered("System.dll"));
  EXPECT_TRUE(registry.HasType("System.dll", "System.Uri"));
  EXPECT_FALSE(registry.HasType("System.dll", "System.Text"));
  EXPECT_EQ(registry.Assemblies(), std::set<std::string>{"System.dll"});
}

TEST(MetadataRegistry, modes_decide_what_a_second_image_of_an_assembly_may_be) {
  struct Case {
    std::set<std::string> second;
    MetadataMode mode;
    MetadataError expected;
  };
  // The second image meets one holding A and B. Adding C breaks Consistent but suits SuperSet,
  // while {A} alone lacks B and gives MissingTypes.
  const Case cases[] = {
      {{"A", "B"}, MetadataMode::Consistent, MetadataError::Ok},
      {{"A", "B", "C"}, MetadataMode::Consistent, MetadataError::Inconsistent},
      {{"A", "B", "C"}, MetadataMode::SuperSet, MetadataError::Ok},
      {{"A"}, MetadataMode::SuperSet, MetadataError::MissingTypes},
      {{"A", "B"}, static_cast<MetadataMode>(5), MetadataError::UnknownMode},
  };
  for (const auto& c : cases) {
    MetadataRegistry registry;
    ASSERT_EQ(registry.Register(Bytes(MetadataRegistry::MakeImage("mscorlib.dll", {"A", "B"})), MetadataMode::SuperSet),
              MetadataError::Ok);
    EXPECT_EQ(registry.Register(Bytes(MetadataRegistry::MakeImage("mscorlib.dll", c.second)), c.mode), c.expected);
  }
}

TEST(MetadataRegistry, bytes_that_are_not_an_image_are_refused) {
  MetadataRegistry registry;
  // The explicit lengths 4 and 14 keep the embedded zero bytes, at which a plain literal would be
  // cut.
  for (const std::string& bad : {std::string(""), std::string("SHMETA1\n"), std::string("MZ\x90\x00", 4),
                                std::string("SHMETA1\nname\0x", 14)}) {
    EXPECT_EQ(registry.Register(Bytes(bad), MetadataMode::SuperSet), MetadataError::BadImageFormat);
  }
  EXPECT_TRUE(registry.Assemblies().empty());
}

}  // namespace
