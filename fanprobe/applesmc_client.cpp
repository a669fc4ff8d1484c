/*
 * Answers the AppleSMC user-client calls from the applesmc driver's sysfs attributes. match hands
 * out one fixed service while the device exists; open needs that service and write access to
 * "key_at_index", and sets the flag callStructMethod checks. callStructMethod copies the
 * SMCKeyData request and passes it to readKeyInfo or readBytes. Each of those takes the driver's
 * key selection and finds the key by binary search, with codeAt selecting each probed index.
 * release drops only the service, so an open connection keeps working after it.
 */
#include "fanprobe/applesmc_client.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "fanprobe/smc.h"

namespace fanprobe {
namespace {

// The one service and the one connection this client hands out; any non-zero
// values would do.
constexpr io_service_t kService = 0x1003;
constexpr io_connect_t kConnection = 0x1103;

// The driver writes its texts as "%s\n" or "%d\n"; names and types may end in
// blanks ("FS! ", "ui8 "), so only the line feed goes.
std::string_view withoutLineFeed(std::string_view text) {
  // Only one trailing line feed goes: "FS! \n" becomes "FS! ", blanks kept.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Plain decimal only: "42\n" gives 42, while "42 \n", "-1", "" or a value above 2^32-1 gives
// nothing, since from_chars must consume the whole text without error.
std::optional<std::uint32_t> parseCount(std::string_view text) {
  text = withoutLineFeed(text);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Permission errors become kIOReturnNotPrivileged and a missing device kIOReturnNoDevice; any
// other errno gives kIOReturnError.
kern_return_t statusForOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kIOReturnNotPrivileged;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kIOReturnNoDevice;
    default:
      return kIOReturnError;
  }
}

// Holds the driver's key selection for one select-and-read.
class HeldSelection {
 public:
  // The lock is tried in the constructor; held_ keeps the result so the destructor unlocks only a
  // selection it actually took.
  explicit HeldSelection(AppleSmcAttributes& attributes)
      : attributes_(attributes), held_(attributes.lockSelection()) {}
  HeldSelection(const HeldSelection&) = delete;
  HeldSelection& operator=(const HeldSelection&) = delete;
  ~HeldSelection() {
    if (held_) attributes_.unlockSelection();
  }
  bool held() const { return held_; }

 private:
  AppleSmcAttributes& attributes_;
  bool held_;
};

}  // namespace

io_service_t AppleSmcClient::match(std::string_view className) {
  // The device is checked at match time only; a device that goes away later shows up as failed
  // attribute reads.
  if (className != kAppleSMCClassName || !attributes_.devicePresent()) return 0;
  serviceHeld_ = true;
  return kService;
}

kern_return_t AppleSmcClient::open(io_service_t service, std::uint32_t type,
                                   io_connect_t* connect) {
  // Open needs a prior match whose service is not yet released, and type 0.
  if (service != kService || !serviceHeld_ || type != 0 || connect == nullptr) {
    return kIOReturnBadArgument;
  }
  // Every read selects its key by writing "key_at_index", which the driver
  // lets only root do: refuse the connection up front rather than fail every read.
  if (const int error = attributes_.openForWritingError("key_at_index"); error != 0) {
    return statusForOpenError(error);
  }
  connectionOpen_ = true;
  *connect = kConnection;
  return kIOReturnSuccess;
}

kern_return_t AppleSmcClient::release(io_object_t object) {
  // A second release, or any other object, answers kIOReturnBadArgument.
  if (object == kService && serviceHeld_) {
    serviceHeld_ = false;
    return kIOReturnSuccess;
  }
  return kIOReturnBadArgument;
}

// Moves the driver's selection to `index`, so callers must hold the selection. The name is packed
// with its blanks: "FS! " gives four bytes.
std::optional<std::uint32_t> AppleSmcClient::codeAt(std::uint32_t index) {
  if (!attributes_.write("key_at_index", std::to_string(index))) return std::nullopt;
  const auto name = attributes_.read("key_at_index_name");
  if (!name) return std::nullopt;
  return fourCC(withoutLineFeed(*name));
}

// Example with codes [A, B, C] and key B: middle 1 gives B, so end is 1; middle 0 gives A < B, so
// begin is 1; the candidate at index 1 matches. A count of 0 answers kIOReturnNotFound at once.
kern_return_t AppleSmcClient::selectKey(std::uint32_t key) {
  const auto text = attributes_.read("key_count");
  if (!text) return kIOReturnIOError;
  const auto count = parseCount(*text);
  if (!count) return kIOReturnIOError;

  // Lower bound by code. Each step halves [begin, end), so an unsorted table
  // costs at most 32 steps and at worst misses the key.
  std::uint32_t begin = 0;
  std::uint32_t end = *count;
  while (begin < end) {
    // Written as begin plus half the span so that begin + end cannot overflow.
    const std::uint32_t middle = begin + (end - begin) / 2;
    const auto code = codeAt(middle);
    if (!code) return kIOReturnIOError;
    if (*code < key) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  // Every code probed was below the key.
  if (begin == *count) return kIOReturnNotFound;
  // Leaves "key_at_index" on the candidate for the reads that follow.
  const auto code = codeAt(begin);
  if (!code) return kIOReturnIOError;
  return *code == key ? kIOReturnSuccess : kIOReturnNotFound;
}

kern_return_t AppleSmcClient::readKeyInfo(std::uint32_t key, SMCKeyInfo& info) {
  // Held from the first selection in selectKey until the last attribute read below, released on
  // every return path.
  const HeldSelection selection(attributes_);
  if (!selection.held()) return kIOReturnIOError;
  if (const kern_return_t status = selectKey(key); status != kIOReturnSuccess) return status;
  const auto length = attributes_.read("key_at_index_data_length");
  const auto type = attributes_.read("key_at_index_type");
  if (!length || !type) return kIOReturnIOError;
  // The driver reports the length in decimal; a malformed length fails the read rather than giving
  // a size of 0.
  const auto dataSize = parseCount(*length);
  if (!dataSize) return kIOReturnIOError;
  info.dataSize = *dataSize;
  info.dataType = fourCC(withoutLineFeed(*type));
  return kIOReturnSuccess;
}

kern_return_t AppleSmcClient::readBytes(std::uint32_t key, SMCKeyData& answer) {
  const HeldSelection selection(attributes_);
  if (!selection.held()) return kIOReturnIOError;
  if (const kern_return_t status = selectKey(key); status != kIOReturnSuccess) return status;
  const auto data = attributes_.read("key_at_index_data");
  if (!data) return kIOReturnIOError;
  // At most 32 bytes are kept; a shorter value leaves the rest of `bytes` as the caller zeroed it.
  const std::size_t count = std::min(data->size(), answer.bytes.size());
  std::memcpy(answer.bytes.data(), data->data(), count);
  return kIOReturnSuccess;
}

kern_return_t AppleSmcClient::callStructMethod(io_connect_t connection, std::uint32_t selector,
                                               const void* input, std::size_t inputSize,
                                               void* output, std::size_t* outputSize) {
  // The checks run in order: connection, then selector, then buffers and sizes. The output must
  // hold a whole record.
  if (connection != kConnection || !connectionOpen_) return kIOReturnNotOpen;
  if (selector != kSMCKeyMethod) return kIOReturnUnsupported;
  if (input == nullptr || inputSize != sizeof(SMCKeyData) || output == nullptr ||
      outputSize == nullptr || *outputSize < sizeof(SMCKeyData)) {
    return kIOReturnBadArgument;
  }
  SMCKeyData request;
  // Copied rather than cast, so the caller's buffer need not be aligned for SMCKeyData.
  std::memcpy(&request, input, sizeof request);
  SMCKeyData answer;
  // Zeroed so that filler and every field the command does not set go out as zero.
  clear(answer);
  answer.key = request.key;

  kern_return_t status;
  switch (request.data8) {
    case kSMCReadKeyInfo:
      status = readKeyInfo(request.key, answer.keyInfo);
      break;
    case kSMCReadBytes:
      status = readBytes(request.key, answer);
      break;
    default:
      status = kIOReturnUnsupported;
      break;
  }
  // On failure neither the output nor *outputSize is touched.
  if (status != kIOReturnSuccess) return status;
  std::memcpy(output, &answer, sizeof answer);
  *outputSize = sizeof answer;
  return kIOReturnSuccess;
}

}  // namespace fanprobe
