/*
 * Pins down when two callables compare equal and what a call does once its target is gone. The
 * fixtures stand for the kinds of target: a plain object, a method inherited from a base, an
 * object that carries a lifetime, and free functions. Calls leave their mark in counters, which
 * the tests read back.
 */
#include "platform/core/Callable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Counter {
  int hits = 0;
  void Hit() { ++hits; }
  // The same signature and effect as Hit, so in the comparison only the method tells the two
  // callables apart.
  void Other() { ++hits; }
  int Get() const { return hits; }
};

struct Base {
  virtual ~Base() = default;
  int calls = 0;
  void Poke() { ++calls; }
};
struct Derived : Base {};

struct Living : core::Lifetime {
  int hits = 0;
  void Hit() { ++hits; }
  // Ends the lifetime while the object still stands in memory, so a test can read hits afterwards
  // and see that a call was skipped.
  void End() { EndLifetime(); }
};

// Never reset: the check for exactly 1 holds only while a single call in the process reaches
// FreeFunction.
int freeCalls = 0;
void FreeFunction() { ++freeCalls; }
void OtherFree() {}

TEST(Callable, equal_when_target_and_method_are_the_same) {
  Counter a, b;
  EXPECT_EQ(core::Bind(&a, &Counter::Hit), core::Bind(&a, &Counter::Hit));
  EXPECT_NE(core::Bind(&a, &Counter::Hit), core::Bind(&b, &Counter::Hit));
  EXPECT_NE(core::Bind(&a, &Counter::Hit), core::Bind(&a, &Counter::Other));
  EXPECT_EQ(core::Bind(&FreeFunction), core::Bind(&FreeFunction));
  EXPECT_NE(core::Bind(&FreeFunction), core::Bind(&OtherFree));
  EXPECT_EQ(core::Bind(&FreeFunction).Target(), nullptr);
}

TEST(Callable, lambda_equals_only_its_copies) {
  core::Callable<void()> first([] {});
  core::Callable<void()> second([] {});
  core::Callable<void()> copy = first;
  EXPECT_EQ(first, copy);
  EXPECT_NE(first, second);
}

TEST(Callable, calls_the_bound_method_with_arguments_and_result) {
  Counter c;
  auto hit = core::Bind(&c, &Counter::Hit);
  hit();
  hit();
  EXPECT_EQ(core::Bind(static_cast<const Counter*>(&c), &Counter::Get)(), 2);
  core::Bind(&FreeFunction)();
  EXPECT_EQ(freeCalls, 1);
  core::Callable<int(int, int)> add([](int x, int y) { return x + y; });
  EXPECT_EQ(add(2, 3), 5);
}

TEST(Callable, method_of_a_base_class_keeps_the_derived_object_as_target) {
  Derived d;
  // Poke is declared in Base, so this pointer has the type of a Base method, while the object
  // bound is a Derived.
  auto poke = core::Bind(&d, &Derived::Poke);
  EXPECT_EQ(poke.Target(), static_cast<const void*>(&d));
  poke();
  EXPECT_EQ(d.calls, 1);
}

TEST(Callable, target_whose_lifetime_ended_is_skipped) {
  auto living = std::make_unique<Living>();
  auto hit = core::Bind(living.get(), &Living::Hit);
  hit();
  EXPECT_EQ(living->hits, 1);
  living->End();
  EXPECT_FALSE(hit.IsAlive());
  hit();
  EXPECT_EQ(living->hits, 1);
  living.reset();  // freed: the call must not touch it (ASan would report a use after free)
  hit();
}

TEST(Callable, target_destroyed_without_ending_is_skipped_too) {
  auto living = std::make_unique<Living>();
  auto hit = core::Bind(living.get(), &Living::Hit);
  living.reset();
  EXPECT_FALSE(hit.IsAlive());
  hit();
}

TEST(Callable, copied_object_gets_a_token_of_its_own) {
  Living original;
  // Copied before the original ends: a token shared by the copy would end with it, and hit would
  // be dead.
  Living copy = original;
  auto hit = core::Bind(&copy, &Living::Hit);
  original.End();
  EXPECT_TRUE(hit.IsAlive());
}

TEST(Callable, empty_callable_does_nothing) {
  core::Callable<int()> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty(), 0);
}

}  // namespace
