/*
 * Talks to the SMC through a UserClient, one SMCKeyData record per call. fourCC packs a key name
 * into its code by decoding the name as UTF-8. open matches, opens and releases the service, and
 * keeps the results that later reads depend on. readKey asks for a key's size and type, then its
 * bytes, and the second request carries the first answer's size and type.
 */
#include "fanprobe/smc.h"

#include <algorithm>

namespace fanprobe {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar starting at `text[at]` and advances `at` past it; a
// malformed sequence yields U+FFFD and skips one byte.
char32_t nextScalar(std::string_view text, std::size_t& at) {
  // `at` must be below text.size(); fourCC's loop ensures it.
  const auto lead = static_cast<unsigned char>(text[at]);
  ++at;
  if (lead < 0x80) return lead;
  std::size_t extra;
  char32_t scalar;
  char32_t minimum;
  // The lead byte sets the length; continuation bytes (0x80 to 0xBF) and 0xF8 and above fall to
  // the replacement.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, scalar = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, scalar = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, scalar = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  // A truncated sequence at the end of the text.
  if (text.size() - at < extra) return kReplacement;
  for (std::size_t i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    scalar = (scalar << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, values beyond U+10FFFF and surrogates: C0 80 decodes to 0, below 0x80.
  // On any rejection only the lead byte has been passed, because `at` moves past the continuation
  // bytes only below.
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    return kReplacement;
  }
  at += extra;
  return scalar;
}

}  // namespace

std::uint32_t fourCC(std::string_view name) {
  std::uint32_t code = 0;
  for (std::size_t at = 0; at < name.size();) {
    // Each scalar shifts in 8 bits: "FNum" runs 0x46, 0x464E, 0x464E75, 0x464E756D.
    code = (code << 8) | static_cast<std::uint32_t>(nextScalar(name, at));
  }
  return code;
}

void Smc::open() {
  service_ = client_.match(kAppleSMCClassName);
  if (service_ == 0) return;
  // Reset so that isOpen sees 0 when the open gives no connection.
  conn_ = 0;
  opened_ = client_.open(service_, 0, &conn_);
  // The connection does not depend on the service staying held, so it is released at once.
  client_.release(service_);
}

kern_return_t Smc::call(const SMCKeyData& request, SMCKeyData& answer) {
  // The size the user client reports back is not looked at: the status alone
  // decides, and the answer record is zeroed beforehand.
  std::size_t answerSize = structSize;
  return client_.callStructMethod(conn_, kSMCKeyMethod, &request, structSize, &answer,
                                  &answerSize);
}

std::optional<std::vector<std::uint8_t>> Smc::readKey(std::string_view name) {
  SMCKeyData request;
  clear(request);
  request.key = fourCC(name);
  request.data8 = kSMCReadKeyInfo;

  SMCKeyData info;
  clear(info);
  if (call(request, info) != kIOReturnSuccess) return std::nullopt;

  // The size from the first answer goes into the read request along with the type.
  const std::uint32_t dataSize = info.keyInfo.dataSize;
  request.keyInfo.dataSize = dataSize;
  request.keyInfo.dataType = info.keyInfo.dataType;
  request.data8 = kSMCReadBytes;

  SMCKeyData value;
  clear(value);
  if (call(request, value) != kIOReturnSuccess) return std::nullopt;

  // An answer with dataSize 0 gives an empty vector.
  const std::size_t count = std::min<std::size_t>(dataSize, value.bytes.size());
  return std::vector<std::uint8_t>(value.bytes.begin(), value.bytes.begin() + count);
}

}  // namespace fanprobe
