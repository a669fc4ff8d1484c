// The manifest reader: whatever it accepts is written back and read again unchanged.
#include "fuzz_support.h"
#include "quarantine/manifest.h"

namespace {

// Compares the manifests field by field; failed entries are compared only by path and reason, so
// any other member of a failure record is not checked.
bool same(const vorn::quarantine::QuarantineManifest& a, const vorn::quarantine::QuarantineManifest& b) {
  if (a.schema != b.schema || a.createdAt != b.createdAt || a.appBundleId != b.appBundleId ||
      a.appName != b.appName || a.moved.size() != b.moved.size() || a.failed.size() != b.failed.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.moved.size(); ++i) {
    if (a.moved[i] != b.moved[i]) return false;
  }
  for (std::size_t i = 0; i < a.failed.size(); ++i) {
    if (a.failed[i].path != b.failed[i].path || a.failed[i].reason != b.failed[i].reason) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = vorn::fuzz::textOf(data, size);
  // Text the reader refuses is skipped; only accepted manifests must survive encoding followed by
  // decoding.
  const auto manifest = vorn::quarantine::records::decodeManifest(text);
  if (!manifest) return 0;
  const auto written = vorn::quarantine::records::encodeManifest(*manifest);
  if (!written) vorn::fuzz::violated("a read manifest could not be written", text);
  // The written text must decode again to the same manifest, so encodeManifest may not drop or
  // alter anything that decodeManifest reads.
  const auto again = vorn::quarantine::records::decodeManifest(*written);
  if (!again || !same(*manifest, *again)) vorn::fuzz::violated("manifest changed in a round trip", text);
  return 0;
}
