#pragma once

// vornctl's command line, read by the conventions of busctl and systemctl.

namespace vornctl {

/// How a JSON reply is printed.
enum class JsonStyle { Automatic, Pretty, Short };

/// What the command line asks for.
enum class Request { Call, Help, Version, Usage };

struct Options {
  Request request = Request::Usage;
  const char* action = nullptr;
  const char* payload = "";      ///< from the command line; unused with readStdin
  bool readStdin = false;        ///< the payload is all of standard input
  bool askPassword = true;       ///< false with --no-ask-password
  JsonStyle json = JsonStyle::Automatic;
  const char* problem = nullptr; ///< why the command line is wrong, for Request::Usage (may be null)
  const char* culprit = nullptr; ///< the argument the problem is about (may be null)
};

/// Reads argv. Never prints; a wrong command line answers Request::Usage with its reason.
Options parseOptions(int argc, char** argv);

}  // namespace vornctl
