#pragma once

namespace vorn::service::BusContract {

/// Where the helper answers on the system bus.
inline constexpr char busName[] = "ai.vorn.helper";
inline constexpr char objectPath[] = "/ai/vorn/helper";
inline constexpr char interface[] = "ai.vorn.helper";
inline constexpr char method[] = "Perform";

/// The version of this protocol, the answer of the "version" action: raised when a request or a
/// reply changes incompatibly.
inline constexpr char protocolVersion[] = "5";

/// The errors of the helper's own.
inline constexpr char unknownActionError[] = "ai.vorn.helper.Error.UnknownAction";
inline constexpr char unhandledActionError[] = "ai.vorn.helper.Error.UnhandledAction";

}  // namespace vorn::service::BusContract
