/*
 * Sends Perform calls to the helper on one system-bus connection without blocking, and collects
 * each reply as a line of text in the order the replies are dispatched. It also forks a child that
 * drops to a given user, waits for children, and finds or rewrites the test bundle's property
 * list. call queues a message whose reply later reaches onReply, which appends to answers_.
 * answers and answersSoFar drive sd_bus_process so that those callbacks run. A failed connect
 * leaves bus_ null, and then every method returns at once with no answers.
 */
#include "async_caller.h"

#include <grp.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "fs.h"

namespace vorn::test {

AsyncCaller::AsyncCaller() {
  if (sd_bus_open_system(&bus_) < 0) bus_ = nullptr;
}

AsyncCaller::~AsyncCaller() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

void AsyncCaller::call(const std::string& action, const std::string& payload, bool interactive) {
  if (bus_ == nullptr) return;
  sd_bus_message* message = nullptr;
  sd_bus_message_new_method_call(bus_, &message, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform");
  sd_bus_message_append(message, "ss", action.c_str(), payload.c_str());
  if (interactive) sd_bus_message_set_allow_interactive_authorization(message, 1);
  // However long a flood takes to send, the answer is waited for.
  sd_bus_call_async(bus_, nullptr, message, &AsyncCaller::onReply, this, UINT64_MAX);
  // The message can be released once queued, since the queued call holds its own reference.
  sd_bus_message_unref(message);
  // Flushing writes the queued call out now rather than on the next process or wait.
  sd_bus_flush(bus_);
}

void AsyncCaller::callWithoutReply(const std::string& action, const std::string& payload) {
  if (bus_ == nullptr) return;
  sd_bus_message* message = nullptr;
  sd_bus_message_new_method_call(bus_, &message, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform");
  sd_bus_message_append(message, "ss", action.c_str(), payload.c_str());
  // No reply is requested and no callback is registered, so answers_ never grows for this call.
  sd_bus_message_set_expect_reply(message, 0);
  sd_bus_send(bus_, message, nullptr);
  sd_bus_message_unref(message);
  sd_bus_flush(bus_);  // nothing piles up on this side
}

const std::vector<std::string>& AsyncCaller::answers(std::size_t count) {
  while (bus_ != nullptr && answers_.size() < count) {
    // sd_bus_process dispatches at most one incoming message per call and returns positive when it
    // did work. A negative result, such as a broken connection, ends the loop with fewer than
    // `count` answers.
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    // Zero means nothing is pending, so it blocks without a timeout until the socket has data.
    if (r == 0) sd_bus_wait(bus_, UINT64_MAX);
  }
  return answers_;
}

const std::vector<std::string>& AsyncCaller::answersSoFar() {
  // Keeps dispatching until sd_bus_process reports nothing more to do or fails, never blocking.
  while (bus_ != nullptr && sd_bus_process(bus_, nullptr) > 0) {
  }
  return answers_;
}

int AsyncCaller::onReply(sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& caller = *static_cast<AsyncCaller*>(self);
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error != nullptr) {
    // An error reply is stored as its name, a space and its message, or the name and a space alone
    // when there is no message.
    caller.answers_.push_back(std::string(error->name) + " " + (error->message ? error->message : ""));
  } else {
    const char* text = nullptr;
    // A reply that carries no string leaves text null and is stored as "ok " alone.
    sd_bus_message_read(reply, "s", &text);
    caller.answers_.push_back(std::string("ok ") + (text ? text : ""));
  }
  return 0;
}

pid_t startAsUserImpl(unsigned uid, int (*body)(void*), void* context) {
  // Flushing stdio before fork keeps buffered output from being written twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The parent returns at once with the child's PID, or -1 if fork failed; only the child goes on.
  if (child != 0) return child;
  // Groups are dropped and set before the user, since after setresuid the process may no longer
  // change them. Any failure exits with 126 without running body.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(126);
  const int status = body(context);
  std::fflush(nullptr);
  // _exit skips the atexit handlers and static destructors copied from the parent.
  _exit(status);
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // EINTR retries the wait; any other failure answers -1.
    if (errno != EINTR) return -1;
  }
  // A child killed by signal 9 answers 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ownInfoPlist() {
  char executable[PATH_MAX];
  // One byte is kept spare. A failed readlink gives n of -1, which becomes an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  std::string path(executable, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Cuts just after the first ".app/" and appends the list's place, e.g.
  // "/x/T.app/Contents/MacOS/t" gives "/x/T.app/Contents/Info.plist".
  return path.substr(0, path.find(".app/") + 5) + "Contents/Info.plist";
}

void writeLargeInfoPlist(const std::string& path, std::size_t bytes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>vur.urizod.ova</string>\n\t<key>Padding</key>\n\t<array>\n";
  const std::string end = "\t</array>\n</dict>\n</plist>\n";
  // As many values as the reader takes, each as long as it must be for the list to reach `bytes`.
  constexpr std::size_t kItems = 99000;
  // One item's tabs, tags and line feed without content: 20 bytes.
  const std::size_t markup = std::string("\t\t<string></string>\n").size();
  // room is what the padding may fill after the header and footer; it is zero when bytes is too
  // small.
  const std::size_t room = bytes > text.size() + end.size() ? bytes - text.size() - end.size() : 0;
  // Each item gets its share of room less its markup, e.g. a room of 9,900,000 gives a share of
  // 100 and items of 80 x's each.
  const std::size_t length = room / kItems > markup ? room / kItems - markup : 0;
  // When room cannot hold even empty items, no padding is written and the file is only the header
  // and footer.
  if (room >= kItems * markup) {
    const std::string item = "\t\t<string>" + std::string(length, 'x') + "</string>\n";
    // Reserving bytes up front avoids repeated reallocation across the 99000 appends.
    text.reserve(bytes);
    for (std::size_t i = 0; i < kItems; ++i) text += item;
  }
  writeFile(path, text + end);
}

}  // namespace vorn::test
