#pragma once

// Helpers for system tests, which run inside the sandbox with the build installed at the real
// paths, a real system bus, and the test binary itself inside an admitted application bundle.

#include <optional>
#include <string>

#include "command.h"

namespace vorn::test {

/// Where an application bundle keeps its information property list, and in which format.
enum class PlistFormat { Xml, Binary };

/// The build tree the sandbox installed from.
std::string buildDir();

/// Creates bundle directory `bundle` with an information property list at `infoPath` (relative to
/// the bundle) declaring `identifier`, or no identifier at all when it is none.
void makeBundle(const std::string& bundle, const std::optional<std::string>& identifier,
                PlistFormat format = PlistFormat::Xml, const std::string& infoPath = "Contents/Info.plist");

/// Copies the built vornctl to `path` (parents created) and answers `path`: for admission tests
/// that need vornctl inside other bundles, or outside any.
std::string placeVornctl(const std::string& path);

/// The installed command, "/usr/bin/vornctl": a link to vornctl inside the package's bundle.
const std::string& appVornctl();

/// Calls `action` with `payload` through vornctl at `client` (the installed one by default), with
/// "--" before the action so that names and payloads starting with a dash stay arguments.
CommandOutcome vornctl(const std::string& action, const std::string& payload = "",
                       const std::string& client = appVornctl());

/// The exit status vornctl owes a JSON reply of the quarantine and approval actions, read here with
/// another JSON library: 1 when it tells a failure ("error" present, "ok" or "deleted" false, an
/// item in "failed"), else 0.
int statusOfJsonReply(const std::string& reply);

/// `outcome`'s standard output without the line feed vornctl ends it with.
std::string resultOf(const CommandOutcome& outcome);

/// What the bus and the daemons it started wrote to standard error so far.
std::string busLog();

}  // namespace vorn::test
