#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/gzip_decoder.h"

namespace {

struct Decoded {
  std::string out;
  bool failed = false;
  bool complete = false;
};

// Feeds coded to a decoder in pieces of the given length, as a body arrives from the network.
Decoded decodeInPieces(std::string_view coded, std::size_t piece) {
  Decoded result;
  platform::GzipDecoder decoder;
  while (!coded.empty()) {
    const std::string_view part = coded.substr(0, piece);
    coded.remove_prefix(part.size());
    if (!decoder.decode(part, result.out)) {
      result.failed = true;
      return result;
    }
  }
  result.complete = decoder.finish().has_value();
  return result;
}

}  // namespace

// The first byte sets how the rest, a would-be gzip body, is cut into pieces: the decoded bytes
// and the verdict must not depend on where the network happened to split the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::require;
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view coded(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Decoded whole = decodeInPieces(coded, coded.size() + 1);
  const Decoded split = decodeInPieces(coded, piece);
  require(whole.failed == split.failed, "the split changed whether decoding fails");
  require(whole.complete == split.complete, "the split changed whether the stream ended");
  if (!whole.failed) require(whole.out == split.out, "the split changed the decoded bytes");
  return 0;
}
