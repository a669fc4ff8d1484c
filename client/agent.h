#pragma once

// A polkit text authentication agent for this process alone, as pkexec and udisksctl start one:
// pkttyagent registered for our own process, so polkit asks this terminal, and only for this
// process's calls, for an administrator's password.

#include <sys/types.h>

namespace vornctl {

class TextAgent {
 public:
  /// Starts pkttyagent and waits until it has registered (it closes its notify descriptor then) or
  /// has ended. Answers false when it could not be started or ended at once.
  bool start();
  /// Ends the agent and reaps it; nothing when none runs.
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace vornctl
