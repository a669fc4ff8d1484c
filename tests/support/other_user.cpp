/*
 * Runs commands and bus calls as another user through setpriv, and edits the sandbox's passwd,
 * group and polkit rules files so that authorization tests can set up users and polkit's answers.
 * callAs runs the caller program under runAsUser; userBusCall installs that program once, on first
 * use. callAs answers only the caller's standard output, without its final line feed. addUser and
 * addGroup append to the existing files rather than replacing them.
 */
#include "other_user.h"

#include "fs.h"
#include "sandbox.h"

namespace vorn::test {

const std::string& userBusCall() {
  // The lambda runs once, on the first call, making the bundle and copying the built caller into
  // it; later calls answer the same path without copying again.
  static const std::string path = [] {
    makeBundle("/Applications/VornUser.app", "vur.urizod.ova");
    const std::string program = "/Applications/VornUser.app/Contents/MacOS/bus_call";
    writeFile(program, readFile(buildDir() + "/tests/support/vorn_bus_call"), 0755);
    return program;
  }();
  return path;
}

CommandOutcome runAsOtherUser(const std::vector<std::string>& argv, const std::string& input) {
  return runAsUser(kOtherUid, argv, input);
}

CommandOutcome runAsUser(unsigned uid, const std::vector<std::string>& argv, const std::string& input) {
  const std::string id = std::to_string(uid);
  // Real and effective ids are both set and supplementary groups cleared, so the command keeps
  // none of root's groups; "--" keeps argv's own options from being read as setpriv's.
  std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return runCommand(command, input);
}

namespace {

std::string callAs(unsigned uid, const std::string& action, const std::string& payload, bool interactive) {
  std::vector<std::string> argv{userBusCall()};
  if (interactive) argv.push_back("--interactive");
  argv.push_back(action);
  argv.push_back(payload);
  // Only standard output is kept; the exit status and standard error are dropped.
  std::string out = runAsUser(uid, argv).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string callAsOtherUser(const std::string& action, const std::string& payload, bool interactive) {
  return callAs(kOtherUid, action, payload, interactive);
}

std::string callAsUser(unsigned uid, const std::string& action, const std::string& payload) {
  return callAs(uid, action, payload, false);
}

void addUser(const std::string& name, unsigned uid) {
  const std::string id = std::to_string(uid);
  // For name "tester" and uid 2001 this appends
  // "tester:x:2001:2001::/nonexistent:/usr/sbin/nologin" and a group "tester:x:2001:" with no
  // members.
  const std::string entry = name + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n";
  writeFile("/etc/passwd", readFile("/etc/passwd") + entry);
  addGroup(name, uid, "");
}

void addGroup(const std::string& name, unsigned gid, const std::string& members) {
  writeFile("/etc/group", readFile("/etc/group") + name + ":x:" + std::to_string(gid) + ":" + members + "\n");
}

void writePolkitRules(const std::string& javascript) {
  writeFile("/etc/polkit-1/rules.d/50-vorn-test.rules", javascript, 0644);
}

std::string polkitRule(const std::string& actionId, const std::string& result) {
  // With actionId A and result "YES", the rule returns polkit.Result.YES for A when the subject is
  // the user named nobody, and returns nothing for any other action or user.
  return "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"" + actionId + "\" && subject.user == \"nobody\") return polkit.Result." + result +
         ";\n});\n";
}

}  // namespace vorn::test
