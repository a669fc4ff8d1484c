/*
 * Tests FairPlaces, which hands out places to waiting claims in arrival order within three limits
 * given at construction: a total, a share per user, and a smaller share for one user's limited
 * claims. wait() queues a Claim of caller, optional user and limited flag. next() answers the
 * first queued claim its limits allow, or nothing. release() gives a taken place back, and
 * forget() drops a caller's waiting claims. taken() and waiting() count places held and claims
 * still queued.
 */
#include "bus/fair_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::bus {
namespace {

using Claim = FairPlaces::Claim;

// Takes places until none is given; answers the callers they were taken for, in order.
std::vector<std::string> takeAll(FairPlaces& places, std::vector<Claim>* taken = nullptr) {
  std::vector<std::string> callers;
  // next() is called until it answers nothing, so the loop also stops while claims still wait but
  // none fits its limits.
  while (auto claim = places.next()) {
    callers.push_back(claim->caller);
    if (taken != nullptr) taken->push_back(*claim);
  }
  return callers;
}

TEST(FairPlaces, OneUserNeverHoldsMoreThanItsShare) {
  struct Case {
    const char* desc;
    std::vector<Claim> claims;
    std::vector<std::string> started;
  };
  const std::vector<Case> cases = {
      {"one user gets its share, and no more, though places are free",
       {{"a1", 1, false}, {"a2", 1, false}, {"a3", 1, false}, {"a4", 1, false}},
       {"a1", "a2", "a3"}},
      {"another user's later claim passes the first user's waiting ones",
       {{"a1", 1, false}, {"a2", 1, false}, {"a3", 1, false}, {"a4", 1, false}, {"b1", 2, false}},
       {"a1", "a2", "a3", "b1"}},
      {"the total holds whoever waits",
       {{"a1", 1, false}, {"b1", 2, false}, {"c1", 3, false}, {"d1", 4, false}, {"e1", 5, false}, {"f1", 6, false}},
       {"a1", "b1", "c1", "d1", "e1"}},
      {"limited claims have a smaller share of their own within the user's",
       {{"a1", 1, true}, {"a2", 1, true}, {"a3", 1, false}, {"a4", 1, false}},
       {"a1", "a3", "a4"}},
      {"claims of no user count only toward the total",
       {{"x1", std::nullopt, false}, {"x2", std::nullopt, true}, {"x3", std::nullopt, true}, {"x4", std::nullopt, false}},
       {"x1", "x2", "x3", "x4"}},
  };
  for (const auto& c : cases) {
    // The limits are a total of 5, a per-user share of 3 and a share of 1 for limited claims. In
    // the fourth case a2, the second limited claim, waits while a3 and a4 pass it.
    FairPlaces places({5, 3, 1});
    for (const auto& claim : c.claims) places.wait(claim);
    EXPECT_EQ(takeAll(places), c.started) << c.desc;
    EXPECT_EQ(places.taken(), c.started.size()) << c.desc;
    EXPECT_EQ(places.waiting(), c.claims.size() - c.started.size()) << c.desc;
  }
}

TEST(FairPlaces, AReleasedPlaceGoesToTheFirstClaimWithinItsShare) {
  FairPlaces places({3, 2, 2});
  // Callers starting with 'a' belong to user 1, the rest to user 2. With a total of 3 and a share
  // of 2 per user, a1, a2 and b1 fill every place, and a3 and a4 wait.
  for (const char* caller : {"a1", "a2", "a3", "b1", "a4"}) places.wait({caller, caller[0] == 'a' ? 1u : 2u, false});
  std::vector<Claim> taken;
  EXPECT_EQ(takeAll(places, &taken), (std::vector<std::string>{"a1", "a2", "b1"}));
  places.release(taken[2]);  // b1's place: user 1 still holds its share, so nobody may take it
  EXPECT_EQ(takeAll(places), std::vector<std::string>{});
  // Releasing a1 frees room in user 1's share, so a3, the first claim within it, takes the place
  // and a4 keeps waiting.
  places.release(taken[0]);
  EXPECT_EQ(takeAll(places), std::vector<std::string>{"a3"});
  EXPECT_EQ(places.waiting(), 1u);
}

TEST(FairPlaces, AForgottenCallersClaimsNoLongerWait) {
  FairPlaces places({1, 1, 1});
  places.wait({"a", 1, false});
  places.wait({"gone", 2, false});
  places.wait({"gone", 2, true});
  places.wait({"c", 3, false});
  auto first = places.next();
  ASSERT_TRUE(first);
  // c is queued behind both of gone's claims, and the total is 1. After a's place is released only
  // c is taken and nothing waits, so both of gone's claims left the queue.
  places.forget("gone");
  places.release(*first);
  EXPECT_EQ(takeAll(places), std::vector<std::string>{"c"});
  EXPECT_EQ(places.waiting(), 0u);
}

}  // namespace
}  // namespace vorn::bus
