// core::Result<T>: the one failure shape of the platform's fallible operations.
//
// A Result holds either a value or an error text that says, for a developer's log, what went
// wrong ("cannot read bundles/a.bundle: No such file or directory"). It replaces the pairs of an
// empty optional with a `std::string*` out-parameter, and the per-reader result structs. It is
// `[[nodiscard]]`: a caller that drops a Result drops the error with it, which the compiler
// reports. Failures of the outside world (files, servers, content) are Results; misuse by the
// programmer stays an assertion or an exception.
//
// Result<void> carries no value: it is success or an error text.
//
// `SHELL_TRY(expr)` (core/Try.h) passes a failed Result up in one word.
//
// Not thread-bound: a Result is a plain value.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace core {

// The error side of a Result, so that `return core::Error("...")` converts to any Result<T>.
struct Error {
  std::string text;
  explicit Error(std::string message) : text(std::move(message)) {}
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : _state(std::in_place_index<1>, std::move(error.text)) {}  // NOLINT

  // True when the Result holds a value.
  bool ok() const { return _state.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(_state);
  }
  const T& value() const& {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(_state);
  }
  T&& value() && {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(std::move(_state));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty when ok().
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(_state);
  }
  // The error, moved out to be passed up; only when !ok().
  Error TakeError() && {
    assert(!ok() && "Result::TakeError() on a value: check ok() first");
    return Error(std::get<1>(std::move(_state)));
  }

 private:
  std::variant<T, std::string> _state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : _error(std::move(error.text)), _failed(true) {}  // NOLINT: implicit on purpose

  bool ok() const { return !_failed; }
  explicit operator bool() const { return ok(); }
  // The error text; empty when ok().
  const std::string& error() const { return _error; }
  // The error, moved out to be passed up; only when !ok().
  Error TakeError() && {
    assert(!ok() && "Result::TakeError() on a success: check ok() first");
    return Error(std::move(_error));
  }

 private:
  std::string _error;
  bool _failed = false;
};

}  // namespace core
