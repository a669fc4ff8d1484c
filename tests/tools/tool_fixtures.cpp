/*
 * Helpers for the tools' system tests: account records appended straight to /etc/passwd and
 * /etc/group, a tmpfs mount, ownership reads and changes that act on a link itself, and a
 * whole-tree ownership snapshot for comparing a tree before and after. OpenGate starts a thread
 * that waits on a fanotify permission descriptor and a stop pipe. The first held open runs the
 * callback before being allowed. The destructor writes to the pipe and joins the thread before
 * closing the descriptors.
 */
#include "tool_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "fs.h"

namespace vorn::test {

void addUser(const std::string& name, uid_t uid, const std::string& home) {
  // Written directly, since useradd would refuse some of the homes the tests need.
  const std::string id = std::to_string(uid);
  // The same number serves as user id and group id, and the comment field between them is left
  // empty.
  writeFile("/etc/passwd", readFile("/etc/passwd") + name + ":x:" + id + ":" + id + "::" + home + ":/bin/sh\n");
  writeFile("/etc/group", readFile("/etc/group") + name + ":x:" + id + ":\n");
}

void mountTmpfs(const std::string& path) {
  makeDirectories(path);
  if (::mount("vorn-test", path.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    throw std::runtime_error("mount " + path + ": " + std::strerror(errno));
  }
}

Ownership ownershipOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path + ": " + std::strerror(errno));
  // Only the permission, setuid, setgid and sticky bits are kept, so a comparison ignores the file
  // type.
  return {st.st_uid, st.st_gid, static_cast<int>(st.st_mode & 07777)};
}

void setOwner(const std::string& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) throw std::runtime_error("lchown " + path + ": " + std::strerror(errno));
}

std::map<std::string, Ownership> snapshot(const std::string& root) {
  // The root is added by hand because recursive_directory_iterator yields only the entries below
  // it. Keys are path strings, so two snapshots of the same tree compare directly with ==.
  std::map<std::string, Ownership> all{{root, ownershipOf(root)}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    all[entry.path().string()] = ownershipOf(entry.path().string());
  }
  return all;
}

OpenGate::OpenGate(const std::string& directory, std::function<void()> onOpen) {
  // FAN_CLASS_CONTENT is needed to receive permission events such as FAN_OPEN_PERM. Event
  // descriptors are opened read-only.
  fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("fanotify_init: ") + std::strerror(errno));
  // The mark has no FAN_EVENT_ON_CHILD, so only opens of the directory itself are held, and
  // FAN_ONDIR is what lets a directory's opens be reported at all.
  if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, directory.c_str()) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw std::runtime_error("fanotify_mark " + directory + ": " + std::strerror(errno));
  }
  thread_ = std::thread([this, onOpen = std::move(onOpen)] {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // An interrupted poll goes round again, while any other poll error ends the thread.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      // Any activity on the stop pipe ends the thread, even while events are still queued.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
           FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        // fired_ is atomic because fired() reads it from the test's thread. onOpen runs here, on
        // the gate thread, while the opening process stays blocked.
        if (!fired_) {
          onOpen();
          fired_ = true;
        }
        // Every held open is let through, whatever onOpen did.
        fanotify_response response{event->fd, FAN_ALLOW};
        (void)!::write(fd_, &response, sizeof response);
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  });
}

OpenGate::~OpenGate() {
  (void)!::write(stop_[1], "x", 1);
  thread_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::close(fd_);
}

}  // namespace vorn::test
