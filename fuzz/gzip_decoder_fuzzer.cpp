#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/http/gzip_decoder.h"

namespace {

using fuzzing::require;

struct Decoded {
  std::string out;
  bool failed = false;
  bool complete = false;
};

// Feeds coded to a decoder in pieces of the given length, as a body arrives from the network.
Decoded decodeInPieces(std::string_view coded, std::size_t piece) {
  Decoded result;
  platform::http::GzipDecoder decoder;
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

// One gzip member holding `data`, as zlib writes it.
std::string gzipMember(std::string_view data) {
  z_stream stream{};
  require(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) == Z_OK,
          "deflateInit2 failed");
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// The first byte sets how a body is cut into pieces, the second where the rest is split in two.
// - The rest as a would-be gzip body: the decoded bytes and the verdict must not depend on where
//   the network happened to split the body.
// - The rest split in two, each half a gzip member of its own (either may be empty), followed by
//   bytes that do not begin another member: the whole rest comes out, whatever the split.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Decoded whole = decodeInPieces(rest, rest.size() + 1);
  const Decoded split = decodeInPieces(rest, piece);
  require(whole.failed == split.failed, "the split changed whether decoding fails");
  require(whole.complete == split.complete, "the split changed whether the stream ended");
  if (!whole.failed) require(whole.out == split.out, "the split changed the decoded bytes");

  const std::size_t half = rest.size() * data[1] / 255;
  const std::string members = gzipMember(rest.substr(0, half)) + gzipMember(rest.substr(half));
  for (const std::string_view after :
       {std::string_view(), std::string_view("\0\0\r\n", 4), std::string_view("\x1f", 1),
        std::string_view("\x1f\x00", 2)}) {
    const Decoded decoded = decodeInPieces(members + std::string(after), piece);
    require(!decoded.failed && decoded.complete, "two members did not decode");
    require(decoded.out == rest, "two members decoded to other bytes");
  }
  return 0;
}
