/*
 * Hands out a fixed number of places to waiting claims in the order they came, passing over any
 * claim whose user already holds its share. held_ counts the places of each user and taken_ counts
 * them all, so every claim answered by next() needs exactly one release().
 */
#include "bus/fair_places.h"

#include <algorithm>

namespace vorn::bus {

void FairPlaces::wait(Claim claim) { waiting_.push_back(std::move(claim)); }

bool FairPlaces::allowed(const Claim& claim) const {
  // A claim with no user is bounded only by the total, and a user missing from held_ holds nothing
  // yet.
  if (!claim.user) return true;
  auto it = held_.find(*claim.user);
  if (it == held_.end()) return true;
  // With perUser 2 and perUserLimited 1, a user holding one limited place may still take an
  // unlimited claim, but not a second limited one.
  return it->second.all < limits_.perUser && (!claim.limited || it->second.limited < limits_.perUserLimited);
}

std::optional<FairPlaces::Claim> FairPlaces::next() {
  if (taken_ >= limits_.total) return std::nullopt;
  auto found = std::find_if(waiting_.begin(), waiting_.end(), [this](const Claim& c) { return allowed(c); });
  if (found == waiting_.end()) return std::nullopt;
  // The map grows before anything is moved, so that running out of memory changes nothing.
  if (found->user) {
    Held& held = held_[*found->user];
    ++held.all;
    held.limited += found->limited ? 1 : 0;
  }
  Claim claim = std::move(*found);
  waiting_.erase(found);
  ++taken_;
  return claim;
}

void FairPlaces::release(const Claim& claim) {
  --taken_;
  if (!claim.user) return;
  auto it = held_.find(*claim.user);
  if (it == held_.end()) return;
  --it->second.all;
  it->second.limited -= claim.limited ? 1 : 0;
  if (it->second.all == 0) held_.erase(it);
}

void FairPlaces::forget(const std::string& caller) {
  std::erase_if(waiting_, [&caller](const Claim& c) { return c.caller == caller; });
}

}  // namespace vorn::bus
