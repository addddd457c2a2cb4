/*
 * Checks that a session's state is found through its own type or a base class, never through an
 * unrelated type, also via the current session; that the session destroys its state when it ends;
 * and that emplacing a new state or setting null replaces and destroys the old one.
 */
#include "rpc/session.h"

#include <gtest/gtest.h>

namespace zyn::rpc {
namespace {

struct Base : SessionData {
  int value = 0;
};
// Sets the flag it was given when destroyed, so the test can see exactly when the session frees
// its state.
struct Derived : Base {
  explicit Derived(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Derived() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  bool* destroyed_;
};
struct Other : SessionData {};

TEST(SessionData, IsReachedByItsTypeOrABaseAndGoesWithTheSessionOrWhenReplaced) {
  bool destroyed = false;
  {
    SessionContext session("s", 1, TransportKind::Tcp, "joao", {});
    EXPECT_EQ(session.state<Base>(), nullptr);
    session.setState(std::make_unique<Derived>(&destroyed));
    ASSERT_NE(session.state<Base>(), nullptr);
    session.state<Base>()->value = 7;
    EXPECT_EQ(session.state<Derived>()->value, 7);
    EXPECT_EQ(session.state<Other>(), nullptr) << "a state of another type is not handed out";

    {
      CurrentSession current(&session);
      EXPECT_EQ(SessionContext::current()->state<Derived>()->value, 7);
    }
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed) << "the session owns its state";

  // Cleared so that only the replacement below can set it again.
  destroyed = false;
  SessionContext session("t", 2, TransportKind::Http, "ana", {});
  session.setState(std::make_unique<Derived>(&destroyed));
  Other& other = session.emplaceState<Other>();
  EXPECT_TRUE(destroyed) << "replacing the state destroys the old one";
  EXPECT_EQ(session.state<Other>(), &other);
  session.setState(nullptr);
  EXPECT_EQ(session.state<Other>(), nullptr);
}

}  // namespace
}  // namespace zyn::rpc
