#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace vorn::bus {

/// A limited number of places for work, shared fairly between users: claims wait in the order
/// they were made, and the first one whose user is within its share takes the next free place.
/// A user's share holds even when nobody else waits, so that whoever comes next finds room.
class FairPlaces {
 public:
  struct Limits {
    std::size_t total;
    /// The most places one user holds at once.
    std::size_t perUser;
    /// The most places one user holds at once for claims marked `limited`.
    std::size_t perUserLimited;
  };
  struct Claim {
    std::string caller;  ///< the caller connection it is made for
    /// The user it counts against; none for a claim that counts only toward the total.
    std::optional<uint32_t> user;
    bool limited = false;
  };

  explicit FairPlaces(Limits limits) : limits_(limits) {}

  /// Puts `claim` at the end of the line.
  void wait(Claim claim);
  /// Takes a place for the first waiting claim that may have one now, and answers it; none when
  /// every place is taken or no waiting claim is within its user's share.
  std::optional<Claim> next();
  /// Gives back the place that `claim` took.
  void release(const Claim& claim);
  /// Drops the waiting claims made for `caller`.
  void forget(const std::string& caller);

  std::size_t taken() const { return taken_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Held {
    std::size_t all = 0;
    std::size_t limited = 0;
  };
  bool allowed(const Claim& claim) const;

  const Limits limits_;
  std::deque<Claim> waiting_;
  std::unordered_map<uint32_t, Held> held_;  // only users holding a place
  std::size_t taken_ = 0;
};

}  // namespace vorn::bus
