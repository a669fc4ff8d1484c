#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <string>
#include <vector>


namespace vorn::test {

/// One raw connection to the system bus whose calls of the helper go out without waiting, the
/// answers gathered in order of arrival, each "ok RESULT" or "ERROR-NAME MESSAGE".
class AsyncCaller {
 public:
  AsyncCaller();
  ~AsyncCaller();
  AsyncCaller(const AsyncCaller&) = delete;
  AsyncCaller& operator=(const AsyncCaller&) = delete;

  void call(const std::string& action, const std::string& payload = "", bool interactive = false);
  void callWithoutReply(const std::string& action, const std::string& payload);
  /// Waits until `count` answers have arrived in all (or the connection fails) and answers them.
  const std::vector<std::string>& answers(std::size_t count);
  /// Handles whatever has arrived, without waiting; answers the answers so far.
  const std::vector<std::string>& answersSoFar();
  bool connected() const { return bus_ != nullptr; }

 private:
  static int onReply(sd_bus_message* reply, void* self, sd_bus_error*);

  sd_bus* bus_ = nullptr;
  std::vector<std::string> answers_;
};

/// Starts `body` in a child process as user `uid` (its group too, no supplementary groups) and
/// answers the child's PID; its exit status is what `body` answers. The child is a copy of this
/// process, so the daemon admits it as it admits this one.
template <class Body>
pid_t startAsUser(unsigned uid, Body body);

/// Waits for child `pid`; answers its exit status (128 + signal when killed).
int waitForChild(pid_t pid);

/// The test process's own bundle, whose information property list decides its admission.
std::string ownInfoPlist();

/// Replaces the information property list at `path` with one of about `bytes` bytes that still
/// declares the admitted identifier: thousands of small strings, as costly to parse as a list
/// of that size can be.
void writeLargeInfoPlist(const std::string& path, std::size_t bytes);

pid_t startAsUserImpl(unsigned uid, int (*body)(void*), void* context);

template <class Body>
pid_t startAsUser(unsigned uid, Body body) {
  return startAsUserImpl(uid, [](void* context) { return (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace vorn::test
