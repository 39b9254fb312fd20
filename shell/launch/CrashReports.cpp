/*
 * Turns crash record files into JSON and hands them to the analytics sender. SendEarlier lists the
 * text files in the crash folder, parses each one and passes its JSON on; a file is deleted when
 * it cannot be parsed or when the sender's callback reports success.
 */
#include "shell/launch/CrashReports.h"

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/engine/Log.h"
#include "shell/net/PutPointManager.h"

namespace CrashReports {

namespace fs = std::filesystem;

namespace {

fs::path Folder(const fs::path& dataDirectory) { return dataDirectory / "crashes"; }

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the closing zero, 19 characters. An offset of 4096
  // gives "0x1000".
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

fs::path FileOfThisProcess(const fs::path& dataDirectory) {
  return Folder(dataDirectory) / ("crash-" + std::to_string(::getpid()) + ".txt");
}

std::string ToJson(const engine::CrashRecord& record) {
  // The ordered type writes keys in the order given here instead of sorting them.
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (const auto& frame : record.frames) frames.push_back({{"module", frame.module}, {"offset", Hex(frame.offset)}});
  const nlohmann::ordered_json json = {{"signal", record.signal},
                                       {"signalName", record.signalName},
                                       {"address", record.address},
                                       {"contentVersion", record.Fact(CrashReportFacts::ContentVersion)},
                                       {"moduleSha256", record.Fact(CrashReportFacts::Module)},
                                       {"frameCount", record.frameCount},
                                       {"frames", std::move(frames)}};
  return json.dump();
}

void SendEarlier(const fs::path& dataDirectory) {
  std::error_code error;
  std::vector<fs::path> files;
  // With the error code passed in, a crash folder that does not exist gives an empty loop instead
  // of an exception. Paths are collected first, so no file is removed while the folder is being
  // walked.
  for (const auto& entry : fs::directory_iterator(Folder(dataDirectory), error))
    if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  for (const fs::path& file : files) {
    const auto record = engine::ReadCrashRecord(Contents(file));
    if (!record) {
      engine::Log::Warning("crash reports: " + file.filename().string() + " is not a crash record; removed");
      fs::remove(file, error);
      continue;
    }
    engine::Log::Warning("crash reports: an earlier start ended by " + record->signalName + " (content " +
                         record->Fact(CrashReportFacts::ContentVersion) + "); reporting it");
    // The callback holds its own copy of the path and its own error code, so it does not depend on
    // this function's locals if it runs after the return.
    PutPointManager::Instance().LogAppCrash(ToJson(*record), [file](bool sent) {
      std::error_code ignored;
      if (sent) fs::remove(file, ignored);
    });
  }
}

}  // namespace CrashReports
