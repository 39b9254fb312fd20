// core::Lifetime: a liveness token for objects that callables and handles may outlive.
//
// An object that derives from Lifetime hands out weak tokens (LivenessToken). The token expires
// when the object ends its lifetime (at the latest in its destructor), so a bound callable or a
// handle that holds one can check it before touching the object: a forgotten listener removal
// skips a call instead of calling into freed memory.
//
// Tokens may be checked on any thread, but objects are ended on the thread that owns them.
#pragma once

#include <memory>

namespace core {

using LivenessToken = std::weak_ptr<const void>;

class Lifetime {
 public:
  Lifetime() : _alive(std::make_shared<char>(0)) {}
  // A copy is a new object with a token of its own.
  Lifetime(const Lifetime&) : Lifetime() {}
  Lifetime& operator=(const Lifetime&) { return *this; }
  ~Lifetime() = default;

  // A weak token that expires when this object's lifetime ends.
  LivenessToken Token() const { return _alive; }
  // True until EndLifetime() has run.
  bool IsAlive() const { return _alive != nullptr; }

 protected:
  // Expires every token handed out so far; the object is treated as gone from now on.
  void EndLifetime() { _alive.reset(); }

 private:
  std::shared_ptr<const void> _alive;
};

}  // namespace core
