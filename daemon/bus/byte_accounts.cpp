/*
 * Keeps a running byte total per account. `charge` admits bytes only when `fits` allows them and
 * returns a Charge that hands them back through `give` when it is ended, reassigned or destroyed.
 * `transfer` moves a live charge, such as one from the shared unknown-user account, onto a known
 * user's account.
 */
#include "bus/byte_accounts.h"

namespace vorn::bus {

ByteAccounts::Charge& ByteAccounts::Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // Our own bytes go back first; `other` is then emptied so its destructor gives nothing back
    // twice.
    end();
    accounts_ = other.accounts_;
    account_ = other.account_;
    bytes_ = other.bytes_;
    other.accounts_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void ByteAccounts::Charge::end() {
  if (accounts_ != nullptr) accounts_->give(account_, bytes_);
  accounts_ = nullptr;
  bytes_ = 0;
}

bool ByteAccounts::fits(uint64_t account, std::size_t bytes) const {
  auto it = held_.find(account);
  const std::size_t now = it == held_.end() ? 0 : it->second;
  // An account that holds nothing takes one call of any size: the bus bounds a single message, and
  // the action's own payload limit answers it as it always has.
  return now == 0 || (bytes <= limit_ && now <= limit_ - bytes);
}

void ByteAccounts::give(uint64_t account, std::size_t bytes) {
  auto it = held_.find(account);
  if (it == held_.end()) return;
  it->second -= bytes;
  // Dropping empty accounts keeps `fits` reading them as 0.
  if (it->second == 0) held_.erase(it);
}

std::optional<ByteAccounts::Charge> ByteAccounts::charge(std::optional<uint32_t> user, std::size_t bytes) {
  const uint64_t account = accountOf(user);
  if (!fits(account, bytes)) return std::nullopt;
  held_[account] += bytes;
  Charge charge;
  charge.accounts_ = this;
  charge.account_ = account;
  charge.bytes_ = bytes;
  return charge;
}

bool ByteAccounts::transfer(Charge& charge, uint32_t user) {
  const uint64_t account = accountOf(user);
  // An ended charge counts nothing, so it is moved trivially.
  if (charge.accounts_ == nullptr || charge.account_ == account) return true;
  if (!fits(account, charge.bytes_)) return false;
  held_[account] += charge.bytes_;
  give(charge.account_, charge.bytes_);
  charge.account_ = account;
  return true;
}

std::size_t ByteAccounts::held(std::optional<uint32_t> user) const {
  auto it = held_.find(accountOf(user));
  return it == held_.end() ? 0 : it->second;
}

}  // namespace vorn::bus
