/*
 * Lays quarantines down on disk as a run leaves them and builds the exact reply texts the service
 * should give, so system tests can compare replies and disk states as plain strings. A
 * StoredQuarantine derives its directory from kQuarantineRoot and its name, and each item path
 * from a fixed UUID pattern keyed by the item's manifest index. Its manifest and record JSON come
 * from the same fields, and write() lays all of it down. The call wrappers run vornctl and check
 * that its exit status agrees with its reply. snapshot() walks a tree with lstat and turns it into
 * text.
 */
#include "stored_quarantine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "fs.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

// A path without a slash gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The reply is returned even when a check fails, so the caller's own comparison still runs. The
// exit status must be the one statusOfJsonReply derives from the reply, and stderr must be empty.
std::string call(const std::string& action, const std::string& payload) {
  auto outcome = vornctl(action, payload);
  EXPECT_EQ(outcome.status, statusOfJsonReply(resultOf(outcome))) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  return resultOf(outcome);
}

// lstat describes a link itself instead of its target, and a path that cannot be stat'ed adds no
// line. Masking with 07777 drops the file-type bits, and "%04o" prints, for example, "0700".
void describe(const std::string& path, std::vector<std::string>& lines) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string line = path + " " + mode + " ";
  if (S_ISDIR(st.st_mode)) {
    lines.push_back(line + "directory");
    for (const auto& name : listNames(path)) describe(path + "/" + name, lines);
  } else if (S_ISLNK(st.st_mode)) {
    lines.push_back(line + "link to " + std::filesystem::read_symlink(path).string());
  } else if (S_ISREG(st.st_mode)) {
    lines.push_back(line + "file " + readFile(path));
  } else {
    lines.push_back(line + "other");
  }
}

}  // namespace

std::string StoredQuarantine::directory() const { return kQuarantineRoot + "/" + name; }

std::string StoredQuarantine::itemPath(std::size_t index) const {
  char uuid[37];
  // Index 3 gives "00000000-0000-4000-8000-000000000003". It has digits only, so it passes as
  // upper-case, and 37 bytes hold the 36 characters plus the NUL.
  std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012zu", index);
  // at() throws for an index past the end of moved.
  return directory() + "/" + uuid + "-" + lastComponent(moved.at(index));
}

// indices lets a test build entries for only some of the items.
Json movedEntries(const StoredQuarantine& quarantine, const std::vector<std::size_t>& indices) {
  Json entries = Json::array();
  for (std::size_t i : indices) entries.push_back({{"from", quarantine.moved[i]}, {"to", quarantine.itemPath(i)}});
  return entries;
}

Json failedEntries(const std::vector<std::pair<std::string, std::string>>& failed) {
  Json entries = Json::array();
  for (const auto& [path, reason] : failed) entries.push_back({{"path", path}, {"reason", reason}});
  return entries;
}

Json StoredQuarantine::manifest() const {
  std::vector<std::size_t> all(moved.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  Json manifest = {{"schema", "vorn.quarantine_manifest.v1"}};
  // createdBy is inserted only when set, so an empty optional gives a manifest without that
  // member.
  if (createdBy) manifest["createdBy"] = *createdBy;
  manifest["createdAt"] = createdAt;
  manifest["appBundleId"] = appBundleId;
  manifest["appName"] = appName;
  manifest["moved"] = movedEntries(*this, all);
  manifest["failed"] = failedEntries(failed);
  return manifest;
}

std::string StoredQuarantine::write() const {
  makeDirectories(directory(), 0700);
  ::chmod(kVornDir.c_str(), 0700);
  ::chmod(kQuarantineRoot.c_str(), 0700);
  for (std::size_t i = 0; i < moved.size(); ++i) writeFile(itemPath(i), contentOf(moved[i]));
  // The manifest is written after every item, with mode 0600.
  writeFile(directory() + "/manifest.json", manifest().dump(), 0600);
  return directory();
}

// A record carries counts, not the lists themselves.
Json StoredQuarantine::record() const {
  return {{"directory", directory()}, {"createdAt", createdAt},       {"appName", appName},
          {"appBundleId", appBundleId}, {"movedCount", moved.size()}, {"failedCount", failed.size()}};
}

// The content names the former path, so a restored file shows where it came from.
std::string contentOf(const std::string& from) { return "was at " + from; }

std::string listQuarantines() { return call("listQuarantines", ""); }
std::string restoreQuarantine(const std::string& payload) { return call("restoreQuarantine", payload); }
std::string deleteQuarantine(const std::string& payload) { return call("deleteQuarantine", payload); }
std::string directoryPayload(const std::string& directory) { return Json{{"directory", directory}}.dump(); }

std::string listReply(const std::vector<Json>& records) { return Json{{"records", records}}.dump(); }

std::string restoreReply(const std::vector<std::string>& restored,
                         const std::vector<std::pair<std::string, std::string>>& failed) {
  return Json{{"restored", restored}, {"failed", failedEntries(failed)}}.dump();
}

std::string restoreRefusal(const std::string& error) {
  // A refusal still carries empty "restored" and "failed" arrays next to the error.
  return Json{{"restored", Json::array()}, {"failed", Json::array()}, {"error", error}}.dump();
}

std::string deleteReply(bool deleted, const std::string& error) {
  Json reply = {{"deleted", deleted}};
  // The "error" member appears only for a non-empty error.
  if (!error.empty()) reply["error"] = error;
  return reply.dump();
}

// Every line ends in a newline, and a path that does not exist gives an empty text.
std::string snapshot(const std::string& path) {
  std::vector<std::string> lines;
  describe(path, lines);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace vorn::test
