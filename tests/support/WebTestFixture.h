// An engine on a manual clock with a web::Client beside it, and a bounded wait for transfers.
//
// The I/O thread works in real time, so waiting for a transfer steps frames until it is done,
// with a short real pause between frames and a hard bound; engine time stays on the manual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/web/Client.h"
#include "support/EngineFixture.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("shell-test-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "x"));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

class WebFixture : public EngineFixture {
 protected:
  // Steps frames until the transfer is done.
  bool Await(const web::Transfer& transfer) {
    return StepUntil([&] { return transfer.IsDone(); });
  }
  // Sends `request` and waits for it to end.
  std::shared_ptr<web::Transfer> Fetch(web::Request request) {
    auto transfer = web->Send(std::move(request));
    Await(*transfer);
    return transfer;
  }

  // Replaces the client by one with `options` (the old one ends its open transfers).
  void Reopen(web::ClientOptions options = {}) {
    web.reset();
    web.emplace(engine.MainQueue(), std::move(options));
  }

  std::optional<web::Client> web{std::in_place, engine.MainQueue()};
};

}  // namespace testing_support
