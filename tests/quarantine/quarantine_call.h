#pragma once

// Helpers for the system tests of the quarantining run: requests, stand-ins for codesign and
// launchctl, and a check of a reply against the disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::test {

using Json = nlohmann::ordered_json;

inline const std::string kVornDir = "/Library/Application Support/Vorn";
inline const std::string kQuarantineRoot = kVornDir + "/Quarantine";

/// A quarantining request; the defaults describe the fake application "Example App".
struct Request {
  std::vector<std::string> paths;
  std::string bundleId = "com.example.app";
  std::string appName = "Example App";
  std::string appPath = "/Applications/Example App.app";
  std::uint64_t uid = 501;
  std::vector<std::string> verifyTeamPaths;

  std::string payload() const;
};

/// The reply to one "quarantineSystemLeftovers" call.
struct Reply {
  std::string text;        ///< exactly as answered
  Json json;               ///< parsed, members in their order
  std::string quarantine;  ///< the "quarantine" member; empty when absent
};

/// Calls "quarantineSystemLeftovers" through the admitted vornctl.
Reply quarantine(const std::string& payload);
inline Reply quarantine(const Request& request) { return quarantine(request.payload()); }

/// The exact reply for a request that failed as a whole.
std::string failureReply(const std::string& error);

/// What a run that made a quarantine should have answered and done.
struct Expected {
  std::vector<std::string> moved = {};                            ///< `from` of each moved item, in order
  std::vector<std::pair<std::string, std::string>> failed = {};  ///< path and reason, in order
  std::vector<std::string> bootout = {};
  std::optional<std::string> error = {};
};

/// Checks `reply` byte for byte against `expected` (taking only the fresh names from the reply),
/// the quarantine directory's name and mode, every moved item gone from its place and present at
/// its destination, and the manifest's exact text and mode.
void expectQuarantined(const Reply& reply, const Request& request, const Expected& expected);

/// What a manifest's moved record keeps of the folder of `from` as it stands now: "fromDev" and
/// "fromIno", and "fromBirthSec" and "fromBirthNsec" where the file system reports a birth time.
Json folderMembers(const std::string& from);

/// The `to` of the moved item whose `from` is `from`.
std::string destinationOf(const Reply& reply, const std::string& from);

/// Puts a stand-in at "/bin/launchctl" that records its arguments, one run per line, in
/// launchctlLog(), then runs `body`.
void installLaunchctl(const std::string& body = "");
std::string launchctlLog();

/// Puts a stand-in at "/usr/bin/codesign" that records its arguments, one run per line, in
/// codesignLog(), and prints "TeamIdentifier=" and the team `teams` gives for its third
/// argument (nothing for other paths).
void installCodesign(const std::map<std::string, std::string>& teams, const std::string& body = "");
std::string codesignLog();

/// A launchd job file in XML with `label` and `program`.
std::string jobPlist(const std::string& label, const std::string& program);

/// Whether nothing of the quarantine area exists.
bool noQuarantineArea();

}  // namespace vorn::test
