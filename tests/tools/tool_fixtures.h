#pragma once

// Fixtures of the maintenance tools' system tests, which run as root inside the sandbox.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <atomic>
#include <thread>

namespace vorn::test {

/// Adds an account to the sandbox's password database, with a group of the same name and id; no
/// home is created.
void addUser(const std::string& name, uid_t uid, const std::string& home);

/// Mounts a fresh tmpfs at `path` (created first); the sandbox's end unmounts it.
void mountTmpfs(const std::string& path);

/// Owner, group and permission bits of one entry, as lstat sees it.
struct Ownership {
  uid_t uid = 0;
  gid_t gid = 0;
  int mode = 0;
  bool operator==(const Ownership&) const = default;
};

/// `path` itself (lstat).
Ownership ownershipOf(const std::string& path);
/// Sets the owner of `path` itself, not of a link's target.
void setOwner(const std::string& path, uid_t uid, gid_t gid);

/// Every entry under `root` (itself included), links not followed, mounts entered.
std::map<std::string, Ownership> snapshot(const std::string& root);

/// Holds the first open of a directory by anyone until `onOpen` has run (a fanotify permission
/// event), so a test can change the tree at a known point of a walk. Lets later opens through.
class OpenGate {
 public:
  OpenGate(const std::string& directory, std::function<void()> onOpen);
  ~OpenGate();
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  /// Whether the open was seen (and `onOpen` run) by now.
  bool fired() const { return fired_; }

 private:
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

}  // namespace vorn::test
