/*
 * Tests ByteAccounts, which holds each user to a byte limit on its own. charge() answers an
 * optional Charge that counts toward held() for its user while the Charge lives, and stops
 * counting once it is destroyed or ended. Callers given as nullopt share one account. transfer()
 * moves a held charge to another user only if it fits there.
 */
#include "bus/byte_accounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorn::bus {
namespace {

TEST(ByteAccounts, EachUserIsHeldToTheLimitAlone) {
  ByteAccounts accounts(100);
  std::vector<ByteAccounts::Charge> charges;
  // Keeps every granted charge alive in `charges`, so its bytes stay held until the vector drops
  // it; answers whether the charge was granted.
  auto take = [&](std::optional<uint32_t> user, std::size_t bytes) {
    auto charge = accounts.charge(user, bytes);
    if (charge) charges.push_back(std::move(*charge));
    return charge.has_value();
  };
  EXPECT_TRUE(take(1, 60));
  EXPECT_TRUE(take(1, 40));
  EXPECT_FALSE(take(1, 1)) << "past the limit";
  EXPECT_TRUE(take(2, 100)) << "another user's account is its own";
  EXPECT_TRUE(take(std::nullopt, 100)) << "callers not identified share one account";
  EXPECT_FALSE(take(std::nullopt, 1));
  // User 1 already holds 100, so a 101-byte charge is refused. User 3 holds nothing, so the same
  // oversized charge is granted: the limit only bounds a charge added beside others.
  EXPECT_FALSE(take(1, 101)) << "one charge above the limit beside others";
  EXPECT_TRUE(take(3, 101)) << "one charge above the limit while the user holds nothing else";
  EXPECT_FALSE(take(3, 1)) << "and nothing beside it";
  EXPECT_EQ(accounts.held(1), 100u);
  EXPECT_EQ(accounts.held(3), 101u);
  charges.erase(charges.begin());  // user 1's 60 bytes end
  EXPECT_EQ(accounts.held(1), 40u);
  EXPECT_TRUE(take(1, 60));
  charges.clear();
  for (std::optional<uint32_t> user : {std::optional<uint32_t>(1), std::optional<uint32_t>(2),
                                       std::optional<uint32_t>(3), std::optional<uint32_t>()}) {
    EXPECT_EQ(accounts.held(user), 0u);
  }
}

TEST(ByteAccounts, ATransferMovesBytesOnlyWhereTheyFit) {
  ByteAccounts accounts(100);
  auto early = accounts.charge(std::nullopt, 30);
  auto late = accounts.charge(std::nullopt, 50);
  auto own = accounts.charge(7, 40);
  ASSERT_TRUE(early && late && own);
  // The 30 unidentified bytes fit beside user 7's 40 (70 of 100). The 50 would make 120, so that
  // transfer is refused.
  EXPECT_TRUE(accounts.transfer(*early, 7));
  EXPECT_FALSE(accounts.transfer(*late, 7));
  EXPECT_EQ(accounts.held(7), 70u);
  EXPECT_EQ(accounts.held(std::nullopt), 50u) << "the charge that did not fit stays where it was";
  // Moving the Charge object carries its hold with it; resetting the emptied optional must not
  // release the 30 bytes a second time.
  ByteAccounts::Charge moved = std::move(*early);
  early.reset();
  EXPECT_EQ(accounts.held(7), 70u) << "a moved charge is counted once";
  moved.end();
  EXPECT_EQ(accounts.held(7), 40u);
}

}  // namespace
}  // namespace vorn::bus
