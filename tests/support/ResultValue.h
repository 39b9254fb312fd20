// ValueOf: the value of a core::Result that a test expects to succeed.
//
// A failed Result fails the test with its error text and gives a default value, so the test goes
// on to its next assertion instead of reading a value that is not there. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "platform/core/Result.h"

template <class T>
T ValueOf(core::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << "expected a value, got the error: " << result.error();
    return T{};
  }
  return std::move(result).value();
}
