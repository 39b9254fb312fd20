// SHELL_TRY: pass a failed core::Result up to the caller in one word.
//
//   core::Result<Manifest> ReadManifest(const fs::path& file) {
//     std::string text = SHELL_TRY(ReadWholeText(file));   // returns the read's error if it failed
//     SHELL_TRY(CheckSignature(text));                      // Result<void> works the same way
//     ...
//   }
//
// `SHELL_TRY(expr)` evaluates `expr` (a core::Result<T>) once. On an error it returns that error
// from the enclosing function, whose return type must be some core::Result<U>; on success the
// whole expression is the moved-out value (nothing for Result<void>). `SHELL_TRY_PREFIXED(expr,
// prefix)` does the same and puts `prefix` (a text) in front of the error, for a caller that adds
// where the failure happened ("settings.json: ...").
//
// Both are GNU statement expressions (g++ and clang); `__extension__` keeps -Wpedantic quiet.
// They cannot be used in a coroutine (they `return`, not `co_return`) or in a constructor.
//
// Not thread-bound: pure control flow.
#pragma once

#include "platform/core/Result.h"

#include <string>
#include <string_view>
#include <utility>

namespace core::detail {

template <typename T>
T TakeValue(Result<T>&& result) {
  return std::move(result).value();
}
inline void TakeValue(Result<void>&&) {}

// The error passed up, with `prefix` in front of its text when there is one.
inline Error Prefixed(std::string_view prefix, Error error) {
  if (!prefix.empty()) error.text.insert(0, prefix);
  return error;
}

}  // namespace core::detail

#define SHELL_TRY_JOIN_(a, b) a##b
#define SHELL_TRY_NAME_(counter) SHELL_TRY_JOIN_(shell_try_result_, counter)

#define SHELL_TRY_IMPL_(name, expr, prefix)                                                   \
  __extension__({                                                                             \
    auto name = (expr);                                                                       \
    if (!name.ok()) return ::core::detail::Prefixed((prefix), std::move(name).TakeError());   \
    ::core::detail::TakeValue(std::move(name));                                               \
  })

// The value of `expr`, or a return of its error.
#define SHELL_TRY(expr) SHELL_TRY_IMPL_(SHELL_TRY_NAME_(__COUNTER__), expr, std::string_view())

// The value of `expr`, or a return of its error with `prefix` (a text) in front.
#define SHELL_TRY_PREFIXED(expr, prefix) SHELL_TRY_IMPL_(SHELL_TRY_NAME_(__COUNTER__), expr, prefix)
