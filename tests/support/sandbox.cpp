/*
 * Helpers for system tests: they find the build tree from the environment, make application
 * bundles whose property list is written through libplist, copy the built vornctl into place, and
 * run vornctl for one call while logging the traffic. They also judge a JSON reply the way
 * vornctl's exit status should, strip the final line feed of a result, and read the bus log named
 * in the environment.
 */
#include "sandbox.h"

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <cstdlib>
#include <stdexcept>

#include "fs.h"
#include "traffic_log.h"

namespace vorn::test {

std::string buildDir() {
  const char* dir = std::getenv("VORN_BUILD_DIR");
  if (dir == nullptr) throw std::runtime_error("VORN_BUILD_DIR is not set: run system tests through tests/system/run");
  return dir;
}

void makeBundle(const std::string& bundle, const std::optional<std::string>& identifier, PlistFormat format,
                const std::string& infoPath) {
  makeDirectories(bundle);
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleName", plist_new_string("Test"));
  // Without an identifier the dictionary holds only CFBundleName.
  if (identifier) plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier->c_str()));
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::Xml) {
    plist_to_xml(dict, &bytes, &length);
  } else {
    plist_to_bin(dict, &bytes, &length);
  }
  // The bytes are taken with their length, so a binary list containing NUL bytes is kept whole;
  // libplist allocated them, hence the free.
  writeFile(bundle + "/" + infoPath, std::string(bytes, length));
  free(bytes);
  plist_free(dict);
}

std::string placeVornctl(const std::string& path) {
  writeFile(path, readFile(buildDir() + "/client/vornctl"), 0755);
  return path;
}

const std::string& appVornctl() {
  static const std::string path = "/usr/bin/vornctl";
  return path;
}

CommandOutcome vornctl(const std::string& action, const std::string& payload, const std::string& client) {
  // A single argument cannot exceed 128 KiB; larger payloads go through standard input.
  CommandOutcome outcome = payload.size() > 64 * 1024 ? runCommand({client, "--stdin", "--", action}, payload)
                                                      : runCommand({client, "--", action, payload});
  // vornctl tells a D-Bus error on standard error, a result on standard output.
  logTraffic(action, payload, outcome.err.empty() ? std::optional(resultOf(outcome)) : std::nullopt);
  // The traffic log is written before returning, so a test that fails on this outcome has already
  // logged the call.
  return outcome;
}

int statusOfJsonReply(const std::string& reply) {
  // Parsing without exceptions yields a discarded value on malformed text, which is not an object,
  // so a reply that is not JSON counts as a failure.
  const auto json = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return 1;
  // {"ok":true,"failed":[]} gives 0, while {"failed":["/x"]} or {"deleted":false} gives 1; a
  // "failed" that is not an array is ignored.
  const bool failed = json.contains("error") || (json.contains("ok") && json["ok"] == false) ||
                      (json.contains("deleted") && json["deleted"] == false) ||
                      (json.contains("failed") && json["failed"].is_array() && !json["failed"].empty());
  return failed ? 1 : 0;
}

std::string resultOf(const CommandOutcome& outcome) {
  std::string out = outcome.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string busLog() {
  const char* path = std::getenv("VORN_BUS_LOG");
  // With VORN_BUS_LOG unset this answers empty; when it is set, readFile throws if the file cannot
  // be read.
  return path == nullptr ? "" : readFile(path);
}

}  // namespace vorn::test
