#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vorn::bus {

/// The bytes that each user has held by the service, each user within the same limit, or one
/// charge of any size while the user holds nothing else. Bytes of a caller whose user is not known
/// yet count against one shared account of their own until it is.
class ByteAccounts {
 public:
  /// Bytes counted against one account; they are given back when the charge ends.
  class Charge {
   public:
    Charge() = default;
    Charge(Charge&& other) noexcept { *this = std::move(other); }
    Charge& operator=(Charge&& other) noexcept;
    ~Charge() { end(); }
    /// Gives the bytes back now.
    void end();
    std::size_t bytes() const { return bytes_; }

   private:
    friend class ByteAccounts;
    ByteAccounts* accounts_ = nullptr;
    uint64_t account_ = 0;
    std::size_t bytes_ = 0;
  };

  explicit ByteAccounts(std::size_t limit) : limit_(limit) {}
  ByteAccounts(const ByteAccounts&) = delete;
  ByteAccounts& operator=(const ByteAccounts&) = delete;

  /// Counts `bytes` against `user` (none: not known yet); none, and nothing counted, when the
  /// account would pass the limit.
  std::optional<Charge> charge(std::optional<uint32_t> user, std::size_t bytes);
  /// Moves `charge` to `user`'s account; false, with `charge` where it was, when that account
  /// would pass the limit.
  bool transfer(Charge& charge, uint32_t user);
  /// The bytes counted against `user` (none: not known yet).
  std::size_t held(std::optional<uint32_t> user) const;

 private:
  static uint64_t accountOf(std::optional<uint32_t> user) { return user ? *user : uint64_t{1} << 32; }
  bool fits(uint64_t account, std::size_t bytes) const;
  void give(uint64_t account, std::size_t bytes);

  const std::size_t limit_;
  std::unordered_map<uint64_t, std::size_t> held_;  // only accounts holding something
};

}  // namespace vorn::bus
