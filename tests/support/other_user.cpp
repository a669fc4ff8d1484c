#include "other_user.h"

#include "fs.h"
#include "sandbox.h"

namespace vorn::test {

const std::string& userBusCall() {
  static const std::string path = [] {
    makeBundle("/Applications/VornUser.app", "vur.urizod.ova");
    const std::string program = "/Applications/VornUser.app/Contents/MacOS/bus_call";
    writeFile(program, readFile(buildDir() + "/tests/support/vorn_bus_call"), 0755);
    return program;
  }();
  return path;
}

CommandOutcome runAsOtherUser(const std::vector<std::string>& argv, const std::string& input) {
  const std::string id = std::to_string(kOtherUid);
  std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return runCommand(command, input);
}

std::string callAsOtherUser(const std::string& action, const std::string& payload, bool interactive) {
  std::vector<std::string> argv{userBusCall()};
  if (interactive) argv.push_back("--interactive");
  argv.push_back(action);
  argv.push_back(payload);
  std::string out = runAsOtherUser(argv).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void writePolkitRules(const std::string& javascript) {
  writeFile("/etc/polkit-1/rules.d/50-vorn-test.rules", javascript, 0644);
}

std::string polkitRule(const std::string& actionId, const std::string& result) {
  return "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"" + actionId + "\" && subject.user == \"nobody\") return polkit.Result." + result +
         ";\n});\n";
}

}  // namespace vorn::test
