/*
 * Sends messages through a hub reached by static functions and checks who hears them, in what
 * order and until when. A ListenerGroup registers callbacks under the exact class of a message and
 * owns those registrations, so clearing or destroying the group takes them off the hub. The tests
 * share that hub, so each keeps its groups local and leaves no listener behind for the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/fsm/MessageHub.h"
#include "platform/fsm/TypeName.h"

namespace {

struct Ping : fsm::Message {
  int number = 0;
};
struct Pong : fsm::Message {};
struct LoudPing : Ping {};

TEST(MessageHub, a_group_hears_each_registered_class_at_once_and_drops_all_registrations_together) {
  std::vector<std::string> heard;
  fsm::ListenerGroup group;
  auto record = [&heard](const fsm::Message& m) {
    // As<Ping>() is null for another class, so a Pong is recorded by its name alone and a Ping as
    // its name and number, such as 7.
    heard.push_back(fsm::TypeNameOf(m) + (m.As<Ping>() ? " " + std::to_string(m.As<Ping>()->number) : ""));
  };
  group.AddListener<Ping>(record);
  group.AddListener<Pong>(record);
  EXPECT_EQ(group.Count(), 2u);

  Ping ping;
  ping.number = 7;
  fsm::MessageHub::Send(ping);
  fsm::MessageHub::Send(Pong{});
  fsm::MessageHub::Send(LoudPing{});  // exact classes only: nobody listens to LoudPing
  EXPECT_EQ(heard, (std::vector<std::string>{fsm::TypeName<Ping>() + " 7", fsm::TypeName<Pong>()}));

  group.RemoveAllListener();
  EXPECT_EQ(fsm::MessageHub::ListenerCount<Ping>(), 0u);
  fsm::MessageHub::Send(ping);
  EXPECT_EQ(heard.size(), 2u);
}

TEST(MessageHub, a_destroyed_group_removes_its_listeners) {
  int calls = 0;
  {
    fsm::ListenerGroup group;
    group.AddListener<Ping>([&calls](const fsm::Message&) { ++calls; });
    EXPECT_EQ(fsm::MessageHub::ListenerCount<Ping>(), 1u);
  }
  fsm::MessageHub::Send(Ping{});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fsm::MessageHub::ListenerCount<Ping>(), 0u);
}

TEST(MessageHub, listeners_run_in_registration_order_and_a_removal_during_delivery_is_honoured) {
  std::vector<int> order;
  auto second = std::make_unique<fsm::ListenerGroup>();
  fsm::ListenerGroup first;
  // Order follows the AddListener() calls, not the construction of the groups. The second group's
  // listener is thus still waiting its turn when this one removes it, and the third runs as usual.
  first.AddListener<Ping>([&](const fsm::Message&) {
    order.push_back(1);
    second->RemoveAllListener();  // the later listener is not called for this message
  });
  second->AddListener<Ping>([&](const fsm::Message&) { order.push_back(2); });
  fsm::ListenerGroup third;
  third.AddListener<Ping>([&](const fsm::Message&) { order.push_back(3); });
  fsm::MessageHub::Send(Ping{});
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(MessageHub, a_listeners_exception_reaches_the_sender) {
  fsm::ListenerGroup group;
  group.AddListener<Pong>([](const fsm::Message& m) { throw std::logic_error(fsm::TypeNameOf(m)); });
  try {
    fsm::MessageHub::Send(Pong{});
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(error.what(), fsm::TypeName<Pong>());
    // Compilers spell the unnamed namespace differently, so only the end of the name is compared.
    EXPECT_NE(fsm::TypeName<Pong>().find("::Pong"), std::string::npos);
  }
}

// End() ends the lifetime while the object itself stays in place, so the count can still be read
// afterwards.
struct Receiver : core::Lifetime {
  void Hear(const fsm::Message&) { ++heard; }
  void End() { EndLifetime(); }
  int heard = 0;
};

TEST(MessageHub, a_listener_whose_object_is_gone_is_skipped) {
  Receiver receiver;
  fsm::ListenerGroup group;
  // Bind() ties the callback to the receiver's lifetime. The group still holds the registration at
  // the second Send(), but the call is skipped and the count stays 1.
  group.AddListener<Ping>(core::Bind(&receiver, &Receiver::Hear));
  fsm::MessageHub::Send(Ping{});
  receiver.End();
  fsm::MessageHub::Send(Ping{});
  EXPECT_EQ(receiver.heard, 1);
}

}  // namespace
