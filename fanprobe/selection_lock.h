#pragma once

#include <string>
#include <utility>

namespace fanprobe {

/// Where every fanprobe takes its lock on the applesmc driver's key selection.
inline constexpr const char* kSelectionLockPath = "/run/lock/fanprobe-applesmc.lock";

/// An exclusive advisory lock (flock) on a lock file of this process's user alone.
///
/// The applesmc driver keeps one key selection for the whole machine: a probe writes an index to
/// "key_at_index", then reads what the "key_at_index_*" attributes say of that key. Every
/// fanprobe holds this lock from the write to its last read, so two probes never read each
/// other's key. The file is made 0600 and kept only while it is the user's own, with one link and
/// no access for anyone else: another user, who cannot open it, can never hold the lock and stall
/// a probe. Anything else found at the path (another user's file or link, in a sticky directory
/// such as /run/lock) is removed and the file made anew.
class SelectionLock {
 public:
  explicit SelectionLock(std::string path = kSelectionLockPath) : path_(std::move(path)) {}
  SelectionLock(const SelectionLock&) = delete;
  SelectionLock& operator=(const SelectionLock&) = delete;
  ~SelectionLock();

  /// Waits until this process holds the lock; false when the lock file cannot be had.
  bool lock();
  /// Lets the next holder in.
  void unlock();

 private:
  bool openFile();

  std::string path_;
  int fd_ = -1;
};

}  // namespace fanprobe
