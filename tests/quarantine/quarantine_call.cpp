#include "quarantine_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "fs.h"
#include "sandbox.h"
#include "uuid_text.h"

namespace vorn::test {
namespace {

const std::string kLaunchctlLog = "/run/launchctl.log";
const std::string kCodesignLog = "/run/codesign.log";

std::string logOf(const std::string& path) { return lexists(path) ? readFile(path) : ""; }

// With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Single quotes for a shell word.
std::string quoted(const std::string& text) {
  // Each single quote closes the word, adds an escaped quote and reopens it. For example, it's
  // becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SSZ"; -1 for any other text.
std::int64_t epochOf(const std::string& internetDateTime) {
  std::tm parts{};
  // strptime must consume the whole text and the length must be exactly 20, so fractional seconds,
  // an offset or trailing text give -1. timegm reads the parts as UTC.
  const char* end = ::strptime(internetDateTime.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (end == nullptr || *end != '\0' || internetDateTime.size() != 20) return -1;
  return ::timegm(&parts);
}

}  // namespace

std::string Request::payload() const {
  Json object = {{"paths", paths},   {"bundleId", bundleId}, {"appName", appName},
                 {"appPath", appPath}, {"uid", uid},         {"verifyTeamPaths", verifyTeamPaths}};
  return object.dump();
}

// The exit status must equal the one statusOfJsonReply derives from the reply, and nothing may go
// to stderr. Parsing without exceptions leaves json discarded on a non-JSON reply, so quarantine
// then stays empty.
Reply quarantine(const std::string& payload) {
  auto outcome = vornctl("quarantineSystemLeftovers", payload);
  EXPECT_EQ(outcome.status, statusOfJsonReply(resultOf(outcome))) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  Reply reply;
  reply.text = resultOf(outcome);
  reply.json = Json::parse(reply.text, nullptr, /*allow_exceptions=*/false);
  if (reply.json.is_object() && reply.json.contains("quarantine") && reply.json["quarantine"].is_string()) {
    reply.quarantine = reply.json["quarantine"].get<std::string>();
  }
  return reply;
}

std::string failureReply(const std::string& error) {
  return Json{{"moved", Json::array()}, {"failed", Json::array()}, {"bootout", Json::array()}, {"error", error}}
      .dump();
}

Json folderMembers(const std::string& from) {
  // The folder is the text before the last '/'. The max with 1 keeps "/" for a top-level path: for
  // "/a", rfind gives 0, which is raised to 1, giving "/".
  const std::string folder = from.substr(0, std::max<std::size_t>(from.rfind('/'), 1));
  struct statx status {};
  // AT_SYMLINK_NOFOLLOW stats the folder entry itself, not what a link there points to.
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) {
    ADD_FAILURE() << "no folder at " << folder;
    return Json::object();
  }
  // makedev joins statx's major and minor parts into one device number.
  Json members = {{"fromDev", makedev(status.stx_dev_major, status.stx_dev_minor)}, {"fromIno", status.stx_ino}};
  // Birth time is added only when the filesystem reports it. Otherwise those members stay out, as
  // in the manifest's record without a birth time.
  if ((status.stx_mask & STATX_BTIME) != 0) {
    members["fromBirthSec"] = status.stx_btime.tv_sec;
    members["fromBirthNsec"] = status.stx_btime.tv_nsec;
  }
  return members;
}

// The first moved record whose from matches gives its to. With no match, or no moved list, the
// result is "".
std::string destinationOf(const Reply& reply, const std::string& from) {
  for (const auto& record : reply.json.value("moved", Json::array())) {
    if (record.value("from", "") == from) return record.value("to", "");
  }
  return "";
}

void expectQuarantined(const Reply& reply, const Request& request, const Expected& expected) {
  // The directory must be named "<decimal seconds>-<uppercase UUID>" under the root. madeAt keeps
  // those seconds for the createdAt check below.
  ASSERT_FALSE(reply.quarantine.empty()) << reply.text;
  const std::string prefix = kQuarantineRoot + "/";
  ASSERT_EQ(reply.quarantine.substr(0, prefix.size()), prefix) << reply.text;
  const std::string directoryName = reply.quarantine.substr(prefix.size());
  const std::size_t hyphen = directoryName.find('-');
  ASSERT_NE(hyphen, std::string::npos) << reply.text;
  ASSERT_TRUE(isDecimal(directoryName.substr(0, hyphen))) << reply.text;
  ASSERT_TRUE(isUpperUuid(directoryName.substr(hyphen + 1))) << reply.text;
  const std::int64_t madeAt = std::stoll(directoryName.substr(0, hyphen));

  // The fresh item names are the only thing taken from the reply; each must have its form.
  Json moved = Json::array();
  Json manifestMoved = Json::array();  // with the folder each item was taken from
  const Json replied = reply.json.value("moved", Json::array());
  // Replied records are paired with expected ones by position, so the call must keep the request's
  // order.
  ASSERT_EQ(replied.size(), expected.moved.size()) << reply.text;
  for (std::size_t i = 0; i < expected.moved.size(); ++i) {
    const std::string& from = expected.moved[i];
    const std::string to = replied[i].value("to", "");
    const std::string itemPrefix = reply.quarantine + "/";
    ASSERT_EQ(to.substr(0, itemPrefix.size()), itemPrefix) << to;
    const std::string itemName = to.substr(itemPrefix.size());
    // An item name is a 36-character UUID, a '-' and the original last component. For example, a
    // component "a" gives 38 characters, so anything of 37 or fewer cannot be right.
    ASSERT_GT(itemName.size(), 37u) << to;
    EXPECT_TRUE(isUpperUuid(itemName.substr(0, 36)) && itemName[36] == '-') << to;
    EXPECT_EQ(itemName.substr(37), lastComponent(from)) << to;
    EXPECT_FALSE(lexists(from)) << from << " is still in place";
    EXPECT_TRUE(lexists(to)) << to << " is missing";
    moved.push_back({{"from", from}, {"to", to}});
    manifestMoved.push_back({{"from", from}, {"to", to}});
    // The manifest's record gains the former folder's numbers. These are read now, after the move,
    // from the folder that must still exist.
    manifestMoved.back().update(folderMembers(from));
  }
  Json failed = Json::array();
  for (const auto& [path, reason] : expected.failed) failed.push_back({{"path", path}, {"reason", reason}});

  Json whole = {{"quarantine", reply.quarantine},
                {"manifest", reply.quarantine + "/manifest.json"},
                {"moved", moved},
                {"failed", failed},
                {"bootout", expected.bootout}};
  if (expected.error) whole["error"] = *expected.error;
  // The whole reply is compared as exact text, so member order and escaping matter as much as
  // values.
  EXPECT_EQ(reply.text, whole.dump());

  // The store directory, the root and the quarantine must each be mode 0700.
  EXPECT_EQ(modeOf(kVornDir), 0700);
  EXPECT_EQ(modeOf(kQuarantineRoot), 0700);
  EXPECT_EQ(modeOf(reply.quarantine), 0700);
  const std::string manifestPath = reply.quarantine + "/manifest.json";
  // With an expected error, the manifest is neither checked nor assumed to exist.
  if (expected.error) return;
  EXPECT_EQ(modeOf(manifestPath), 0600);
  const std::string manifest = readFile(manifestPath);
  const Json parsed = Json::parse(manifest, nullptr, false);
  const std::string createdAt = parsed.is_object() ? parsed.value("createdAt", "") : "";
  // createdAt is read back from the manifest itself. It must not be earlier than the seconds in
  // the directory name, so it was taken after the name was made, and epochOf also enforces its
  // fixed form.
  EXPECT_GE(epochOf(createdAt), madeAt) << "built after the directory is named, in its fixed form: " << manifest;
  const Json expectedManifest = {{"schema", "vorn.quarantine_manifest.v1"},
                                 {"createdAt", createdAt},
                                 {"appBundleId", request.bundleId},
                                 {"appName", request.appName},
                                 {"moved", manifestMoved},
                                 {"failed", failed}};
  EXPECT_EQ(manifest, expectedManifest.dump());
}

void installLaunchctl(const std::string& body) {
  installStandIn("/bin/launchctl", "printf '%s\\n' \"$*\" >> " + kLaunchctlLog + "\n" + body);
}

std::string launchctlLog() { return logOf(kLaunchctlLog); }

void installCodesign(const std::map<std::string, std::string>& teams, const std::string& body) {
  // After logging and running the body, the script answers on its third argument. For each listed
  // path it prints an Identifier line and that path's TeamIdentifier; any other path gets no
  // output.
  std::string script = "printf '%s\\n' \"$*\" >> " + kCodesignLog + "\n" + body + "\ncase \"$3\" in\n";
  for (const auto& [path, team] : teams) {
    script += "  " + quoted(path) + ") echo 'Identifier=x'; echo " + quoted("TeamIdentifier=" + team) + ";;\n";
  }
  script += "esac";
  installStandIn("/usr/bin/codesign", script);
}

std::string codesignLog() { return logOf(kCodesignLog); }

// A minimal launchd job: only Label and Program, with both put into the XML as given, unescaped.
std::string jobPlist(const std::string& label, const std::string& program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Label</key>\n\t<string>" + label + "</string>\n"
         "\t<key>Program</key>\n\t<string>" + program + "</string>\n"
         "</dict>\n</plist>\n";
}

// True when the Vorn store directory does not exist at all, so a call that refused created
// nothing.
bool noQuarantineArea() { return !lexists(kVornDir); }

}  // namespace vorn::test
