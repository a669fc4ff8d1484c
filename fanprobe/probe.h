#pragma once

#include <string>

#include <boost/json/object.hpp>

#include "fanprobe/user_client.h"

namespace fanprobe {

/// What the program prints and how it ends.
struct Emission {
  /// The JSON line with its line feed; empty when it could not be encoded.
  std::string line;
  /// 0 when ok, 1 otherwise.
  int exitStatus;
};

/// The object {"ok": ok, ...members} as one compact line of raw UTF-8 with a
/// line feed, "ok" first and the members after it in their order, and the exit
/// status that goes with `ok`. A member named "ok" is dropped. A text that is
/// not valid UTF-8 gives an empty line.
Emission emit(bool ok, const boost::json::object& members);

/// The whole probe: opens the SMC through `client`, reads the fan count
/// ("FNum") and up to 8 fan speeds ("F0Ac".."F7Ac"), and answers what to emit:
/// {"ok":true,"fans":N,"rpm":R} with R the highest positive speed (0 when
/// none), or {"ok":false,"error":...} when the SMC cannot be opened or "FNum"
/// cannot be read.
Emission runProbe(UserClient& client);

}  // namespace fanprobe
