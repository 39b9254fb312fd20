// LoaderEngine::IAsyncObject, LoaderDelgate and LoaderMode: the loader engine's small shared types.
//
// IAsyncObject is what a caller can ask of any asynchronous load: its result object, whether it
// has completed, whether it failed, a message, and whether it succeeded. A result object is a
// std::any: empty for "no result", otherwise what the loader documents (a URL loader's finished
// web transfer, a byte loader's bytes). LoaderDelgate is a completion callback: a comparable bound
// callable (core::Bind or a lambda) that is skipped when its target object is gone.
//
// Main thread only, like the loaders.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Callable.h"
#include "platform/core/Enum.h"

namespace LoaderEngine {

// Completion callback: (isOk, resultObject); resultObject is empty when isOk is false.
using LoaderDelgate = core::Callable<void(bool isOk, const std::any& resultObject)>;

// How a byte loader reads: through the URL loader over frames, or at once from a file.
enum class LoaderMode : std::int32_t { Async = 0, Sync = 1 };

class IAsyncObject {
 public:
  virtual ~IAsyncObject() = default;
  // The result; empty until completed and on failure.
  virtual const std::any& AsyncResult() const = 0;
  // The load has finished, with or without a result.
  virtual bool IsCompleted() const = 0;
  // It finished without a result.
  virtual bool IsError() const = 0;
  // A text about the load (what went wrong, where a loader says so); empty otherwise.
  virtual std::string AsyncMessage() const = 0;
  // It finished with a result that is still wanted.
  virtual bool IsSuccess() const = 0;
};

}  // namespace LoaderEngine

template <>
struct core::EnumTable<LoaderEngine::LoaderMode> {
  static constexpr std::string_view typeName = "LoaderMode";
  static constexpr std::array<core::EnumEntry<LoaderEngine::LoaderMode>, 2> entries{{
      {LoaderEngine::LoaderMode::Async, "Async"},
      {LoaderEngine::LoaderMode::Sync, "Sync"},
  }};
};
