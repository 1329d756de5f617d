#include "platform/http/gzip_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace platform::http {
namespace {

// libcurl's wording for a body whose coding cannot be undone, which callers already know.
Error decodingError(std::string_view reason) {
  return Error{"Error while processing content unencoding: " + std::string(reason)};
}

// The two bytes that every gzip member begins with.
constexpr unsigned char kMagic1 = 0x1f;
constexpr unsigned char kMagic2 = 0x8b;

}  // namespace

struct GzipDecoder::Stream {
  enum class Phase {
    kInMember,        // inside a member, or before the first one
    kAfterMember,     // a member ended; the next bytes tell whether another begins
    kAfterMagicByte,  // as kAfterMember, with the first magic byte seen and not yet decoded
    kEnded,           // what follows is not gzip and is ignored
  };

  z_stream z{};
  bool started = false;
  Phase phase = Phase::kInMember;

  explicit Stream(const ZlibAllocator& allocator) {
    z.zalloc = allocator.allocate;
    z.zfree = allocator.release;
    z.opaque = allocator.opaque;
  }

  ~Stream() {
    if (started) inflateEnd(&z);
  }

  // Decodes `coded` within the current member, up to the member's end; returns how many bytes of
  // `coded` it used.
  std::expected<std::size_t, Error> inflateSome(std::string_view coded, std::string& out) {
    // zlib counts input in uInt, which may be narrower than size_t.
    const std::size_t step = std::min<std::size_t>(coded.size(), std::numeric_limits<uInt>::max());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
    z.avail_in = static_cast<uInt>(step);
    unsigned char buffer[16384];
    for (;;) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        return std::unexpected(
            decodingError(z.msg != nullptr ? std::string_view(z.msg) : zError(status)));
      }
      out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
      if (status == Z_STREAM_END) {
        phase = Phase::kAfterMember;
        break;
      }
      // A full output buffer may leave decoded bytes inside zlib: ask again until it has none.
      if (z.avail_out != 0 && (z.avail_in == 0 || status == Z_BUF_ERROR)) break;
    }
    return step - z.avail_in;
  }
};

GzipDecoder::GzipDecoder(ZlibAllocator allocator) : stream_(std::make_unique<Stream>(allocator)) {}
GzipDecoder::~GzipDecoder() = default;

std::expected<void, Error> GzipDecoder::decode(std::string_view coded, std::string& out) {
  using Phase = Stream::Phase;
  Stream& s = *stream_;
  if (!s.started && !coded.empty()) {
    // 16 added to the window bits: the gzip wrapper only, not zlib's own or raw deflate.
    if (const int status = inflateInit2(&s.z, 16 + MAX_WBITS); status != Z_OK) {
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      return std::unexpected(decodingError(zError(status)));
    }
    s.started = true;
  }
  while (!coded.empty()) {
    const auto byte = static_cast<unsigned char>(coded.front());
    switch (s.phase) {
      case Phase::kEnded:
        return {};
      case Phase::kAfterMember:
        if (byte != kMagic1) {
          s.phase = Phase::kEnded;
          return {};
        }
        s.phase = Phase::kAfterMagicByte;
        coded.remove_prefix(1);
        continue;
      case Phase::kAfterMagicByte: {
        if (byte != kMagic2) {
          s.phase = Phase::kEnded;
          return {};
        }
        if (inflateReset(&s.z) != Z_OK) return std::unexpected(decodingError("inflateReset"));
        s.phase = Phase::kInMember;
        const char magic1 = static_cast<char>(kMagic1);
        if (auto used = s.inflateSome(std::string_view(&magic1, 1), out); !used) {
          return std::unexpected(std::move(used.error()));
        }
        continue;
      }
      case Phase::kInMember: {
        auto used = s.inflateSome(coded, out);
        if (!used) return std::unexpected(std::move(used.error()));
        coded.remove_prefix(*used);
        continue;
      }
    }
  }
  return {};
}

std::expected<void, Error> GzipDecoder::finish() const {
  // An empty body has nothing to undo; a lone first magic byte after a member begins none.
  if (!stream_->started || stream_->phase != Stream::Phase::kInMember) return {};
  return std::unexpected(decodingError("the body ends inside the gzip data"));
}

}  // namespace platform::http
