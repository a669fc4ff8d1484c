#include "traffic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace vorn::test {
namespace {

using Json = nlohmann::json;

std::optional<std::string> contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line per write(2) on an O_APPEND descriptor, so that lines of processes writing at once
// never mix.
void appendLine(const char* log, const Json& line) {
  std::string text;
  try {
    text = line.dump() + "\n";
  } catch (const Json::exception&) {
    return;  // not UTF-8: the bus would not have carried it either
  }
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

void logFile(const char* log, const char* kind, const std::string& path) {
  if (auto text = contentOf(path)) appendLine(log, Json{{"file", kind}, {"path", path}, {"text", *text}});
}

// The files the daemon wrote for this call, named by its reply or its request.
void logWrittenFiles(const char* log, const std::string& action, const std::string& payload,
                     const std::string& result) {
  const Json reply = Json::parse(result, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) return;
  if (action == "quarantineSystemLeftovers" && reply.contains("manifest") && reply["manifest"].is_string()) {
    logFile(log, "manifest", reply["manifest"].get<std::string>());
  } else if (action == "restoreQuarantine" && !reply.contains("error")) {
    const Json request = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (request.is_object() && request.contains("directory") && request["directory"].is_string()) {
      logFile(log, "manifest", request["directory"].get<std::string>() + "/manifest.json");
    }
  } else if (action == "registerApproval" && reply.value("ok", false) && reply.contains("path") &&
             reply["path"].is_string()) {
    logFile(log, "approval", reply["path"].get<std::string>());
  }
}

}  // namespace

void logTraffic(const std::string& action, const std::string& payload, const std::optional<std::string>& result) {
  const char* log = std::getenv("VORN_TRAFFIC_LOG");
  if (log == nullptr || *log == '\0') return;
  Json line{{"action", action}, {"payload", payload}, {"result", nullptr}};
  if (result) line["result"] = *result;
  appendLine(log, line);
  if (result) logWrittenFiles(log, action, payload, *result);
}

}  // namespace vorn::test
