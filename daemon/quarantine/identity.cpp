/*
 * Ties leftovers to an application. Name matching lowercases both sides, splits the application
 * name into letter, mark and number runs, and accepts a hit only at grapheme boundaries;
 * AppMatcher computes the application's side once, and matchesApp builds one for a single path.
 * The launchd check reads a job plist and finds its program. It refuses shared updaters by
 * substring, then runs codesign on the program and compares the parsed team identifier with the
 * application's team. Each failing step returns its own refusal text.
 */
#include "quarantine/identity.h"

#include <array>

#include "platform/process.h"
#include "platform/property_list.h"
#include "platform/unicode.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

constexpr std::string_view kCodesign = "/usr/bin/codesign";
constexpr std::string_view kTeamPrefix = "TeamIdentifier=";
// These are compared with lowercased text, so they must stay lowercase.
constexpr std::array<std::string_view, 4> kSharedUpdaterNames = {"keystone", "googleupdate", "shipit", "sparkle"};

std::string_view trimSpacesAndTabs(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // "  ABC \t" becomes "ABC".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The program a job starts: "Program" when it is a text, else the first absolute entry of
// "ProgramArguments" when that holds texts only.
std::optional<std::string> jobProgram(const platform::PropertyList& job) {
  // "Program" wins whenever it is a string, absolute or not; only ProgramArguments entries are
  // checked for a leading "/".
  if (auto program = job.stringValue("Program")) return program;
  auto arguments = job.stringArray("ProgramArguments");
  if (!arguments) return std::nullopt;
  for (auto& argument : *arguments) {
    // ["run", "/opt/x/helper"] yields "/opt/x/helper"; a list with no absolute entry yields none.
    if (argument.starts_with('/')) return std::move(argument);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> teamIdFromOutput(std::string_view output) {
  if (!platform::isValidUtf8(output)) return std::nullopt;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    // A last line without a newline is still examined.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.starts_with(kTeamPrefix)) continue;
    const std::string_view team = trimSpacesAndTabs(line.substr(kTeamPrefix.size()));
    if (team.empty()) return std::nullopt;
    return std::string(team);
  }
  return std::nullopt;
}

std::optional<std::string> teamId(const std::string& path) {
  // A path that begins with "-" would be read as an option (codesign has some that write files);
  // "./" in front names the same file.
  const std::string operand = path.starts_with('-') ? "./" + path : path;
  auto finished = platform::runProcess(std::string(kCodesign), {"-d", "--verbose=4", operand});
  if (!finished) return std::nullopt;
  return teamIdFromOutput(finished->output);
}

AppMatcher::AppMatcher(std::string_view bundleId, std::string_view appName)
    : bundleId_(bundleId.empty() ? std::string() : platform::lowercase(bundleId)) {
  for (auto& piece : platform::lettersMarksNumbersRuns(platform::lowercase(appName))) {
    // Length counts grapheme clusters, not bytes: "café" (4) is kept, while every piece of "My-App
    // Pro" is dropped, so only the bundle ID can match.
    if (platform::characterCount(piece) > 3) pieces_.push_back(std::move(piece));
  }
}

bool AppMatcher::matches(std::string_view path) const {
  const std::string lowerPath = platform::lowercase(path);
  // An empty bundle ID would be contained in every path, so it is skipped.
  if (!bundleId_.empty() && platform::containsCharacters(lowerPath, bundleId_)) return true;
  for (const auto& piece : pieces_) {
    if (platform::containsCharacters(lowerPath, piece)) return true;
  }
  return false;
}

bool matchesApp(std::string_view path, std::string_view bundleId, std::string_view appName) {
  return AppMatcher(bundleId, appName).matches(path);
}

bool isSharedUpdater(const std::optional<std::string>& label, std::string_view program) {
  // Plain substrings on purpose: a looser match only leaves more jobs untouched.
  const std::string text = platform::lowercase(label.value_or("") + " " + std::string(program));
  for (std::string_view name : kSharedUpdaterNames) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

std::optional<platform::Refusal> verifyLaunchdTeam(const std::string& path, const std::string& appTeam) {
  auto job = platform::readPropertyList(path);
  // A plist whose root is not a dictionary is refused as unparsable.
  if (!job || !job->isDictionary()) return std::string(kUnparsableJob);
  const auto label = job->stringValue("Label");
  const auto program = jobProgram(*job);
  if (!program) return std::string(kNoProgram);
  // Shared updaters are refused before codesign, so no process is started for them.
  if (isSharedUpdater(label, *program)) return std::string(kSharedUpdater);
  const auto team = teamId(*program);
  if (!team) return std::string(kUnreadableHelperTeam);
  // An exact, case-sensitive comparison of the two team identifiers.
  if (*team != appTeam) return std::string(kTeamMismatch);
  return std::nullopt;
}

}  // namespace vorn::quarantine::SystemQuarantine
