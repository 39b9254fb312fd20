// The content server: files of a content folder under the offered version, with byte ranges,
// ETag and If-Range, and paths that never leave the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunningServices.h"
#include "support/TempFolder.h"

namespace {

using devservertest::RunningServices;

// The platform and default content version under which the files are offered; the temporary folder
// itself has no such subfolders.
constexpr const char* kFolder = "/content/Android/1.0.0/";

// Serves a temporary folder holding one 100000-byte bundle and a version file, so ranges can be
// compared with known bytes.
class ContentServer : public ::testing::Test {
 protected:
  ContentServer()
      : bundle(Pattern(100000)),
        written(folder.Write("bundles/a.bundle", bundle)),
        running([this] {
          devserver::Options options;
          options.contentDir = folder.Path();
          return options;
        }()) {
    // Written after the services have started, so the version file is found only if the folder is
    // looked up at request time.
    folder.Write("DefaultPackage.version", "1.0.0");
  }

  // Bytes that show a misplaced range. Multiples of 7 alone would repeat every 256 bytes; adding i
  // / 251 shifts them, so byte 0 is 0 while byte 256 is 1792 + 1, which is 1 after the mask.
  static std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
  }
  httplib::Result Get(const std::string& path, httplib::Headers headers = {}) {
    return running.Client().Get(path.c_str(), headers);
  }

  // The order of these members matters: the bundle is written into the folder, and the services
  // need the folder's path. In destruction the services go first.
  enginetest::TempFolder folder;
  std::string bundle;
  // Path of the bundle on disk, kept so that a test can change its modification time.
  std::filesystem::path written;
  RunningServices running;
};

TEST_F(ContentServer, whole_file_comes_with_its_length_and_a_strong_etag) {
  const auto result = Get(std::string(kFolder) + "bundles/a.bundle");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, bundle);
  EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(bundle.size()));
  EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
  const std::string etag = result->get_header_value("ETag");
  // 32 characters between two quotes. A weak tag would begin with W/, so the leading quote shows a
  // strong one, which If-Range requires.
  EXPECT_EQ(etag.size(), 34u);
  EXPECT_EQ(etag.front(), '"');

  // HEAD must give the same tag as GET, so a client can check a file without downloading it.
  const auto head = running.Client().Head((std::string(kFolder) + "bundles/a.bundle").c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("ETag"), etag);
}

// The query is ignored when the file is looked up, so a client can add a time stamp to get past
// caches.
TEST_F(ContentServer, version_file_is_served_whatever_its_time_stamp_query) {
  const auto result = Get(std::string(kFolder) + "DefaultPackage.version?t=1767225600123");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "1.0.0");
}

TEST_F(ContentServer, byte_ranges_are_answered_with_partial_content) {
  const std::string size = std::to_string(bundle.size());
  // The range header as sent, then the part of the bundle expected back as offset and length.
  struct Case {
    const char* range;
    std::size_t first;
    std::size_t length;
  };
  const Case cases[] = {
      {"bytes=0-0", 0, 1},
      {"bytes=10-19", 10, 10},
      {"bytes=99990-", 99990, 10},
      {"bytes=-25", 99975, 25},
      {"bytes=99000-200000", 99000, 1000},  // the end is clipped to the file
      {"bytes=-200000", 0, 100000},         // so is a suffix longer than the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const auto result = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", c.range}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 206);
    EXPECT_EQ(result->body, bundle.substr(c.first, c.length));
    // The last position is inclusive, hence the - 1: offset 10 and length 10 give "bytes
    // 10-19/100000".
    EXPECT_EQ(result->get_header_value("Content-Range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.length - 1) + "/" + size);
  }
}

// The last byte is number 99999, so a range from 100000 starts just past the end. A suffix of zero
// bytes, a reversed range and a unit other than bytes are refused as well.
TEST_F(ContentServer, ranges_that_cannot_be_met_get_416) {
  for (const char* range : {"bytes=100000-", "bytes=500000-600000", "bytes=-0", "bytes=20-10", "pages=1-2"}) {
    SCOPED_TRACE(range);
    const auto result = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", range}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 416);
    EXPECT_TRUE(result->body.empty());
  }
  // The refusal still tells the file's size, so a client can correct its range.
  const auto past = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", "bytes=100000-"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->get_header_value("Content-Range"), "bytes */100000");
}

// A download is split at byte 1000 and resumed with the tag of the first part; the pieces must
// join to the exact bundle.
TEST_F(ContentServer, if_range_resumes_only_the_same_version_of_the_file) {
  const auto first = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", "bytes=0-999"}});
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");

  const auto resumed = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", "bytes=1000-"}, {"If-Range", etag}});
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->status, 206);
  EXPECT_EQ(first->body + resumed->body, bundle);

  // The file is rebuilt (same size, other bytes): a resume with the old tag gets the whole new file.
  std::string rebuilt = bundle;
  // XOR with a nonzero value changes the byte whatever it was, while the size stays the same.
  rebuilt[5] = static_cast<char>(rebuilt[5] ^ 0x5a);
  folder.Write("bundles/a.bundle", rebuilt);
  // Moves the modification time forward, so the two versions differ in time even if both writes
  // fall within one clock tick.
  std::filesystem::last_write_time(written, std::filesystem::last_write_time(written) + std::chrono::seconds(1));
  const auto stale = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", "bytes=1000-"}, {"If-Range", etag}});
  ASSERT_TRUE(stale);
  // 200 and not 206: the client must drop its first part, since old and new bytes cannot be
  // joined.
  EXPECT_EQ(stale->status, 200);
  EXPECT_EQ(stale->body, rebuilt);
  EXPECT_NE(stale->get_header_value("ETag"), etag);

  // Several ranges at once are answered with the whole file.
  const auto several = Get(std::string(kFolder) + "bundles/a.bundle", {{"Range", "bytes=0-1,5-6"}});
  ASSERT_TRUE(several);
  EXPECT_EQ(several->status, 200);
  // The whole file comes back, not the 4 bytes the two ranges cover.
  EXPECT_EQ(several->body.size(), rebuilt.size());
}

TEST_F(ContentServer, paths_never_leave_the_content_folder) {
  const enginetest::TempFolder outside;
  outside.Write("secret.txt", "outside");
  // A link inside the content folder leads out of it, so checking the text of the path alone would
  // not catch this case.
  std::filesystem::create_directory_symlink(outside.Path(), folder / "link");
  // The first four lead outside, by dots, encoded dots or the link. The others stay inside but are
  // not the plain name of a file: a doubled slash, a leading dot, a folder and an empty path.
  for (const std::string path : {"../secret.txt", "bundles/../../secret.txt", "%2e%2e/secret.txt", "link/secret.txt",
                                 "bundles//a.bundle", "./DefaultPackage.version", "bundles", ""}) {
    SCOPED_TRACE(path);
    const auto result = Get(std::string(kFolder) + path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    // The answer must not carry any of the outside file's text either.
    EXPECT_EQ(result->body.find("outside"), std::string::npos);
  }
}

// The version in the path is compared with the scenario's content version, not with a folder on
// disk. After the change to 2.0.0 the same file is found under the new path and no longer under
// the old one.
TEST_F(ContentServer, only_the_offered_content_version_is_served) {
  const auto other = Get("/content/Android/0.9.0/DefaultPackage.version");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);

  running.services.SetScenario(devserver::Scenario::Parse(R"({"contentVersion": "2.0.0"})", "test"));
  const auto moved = Get("/content/Android/2.0.0/DefaultPackage.version");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200);
  const auto old = Get(std::string(kFolder) + "DefaultPackage.version");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 404);
}

// Without a content folder in the options, even the path of the default version gives 404 and the
// server keeps answering.
TEST(ContentServerWithoutFolder, answers_not_found) {
  RunningServices running;
  const auto result = running.Client().Get("/content/Android/1.0.0/DefaultPackage.version");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
}

}  // namespace
