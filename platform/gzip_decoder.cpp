#include "platform/gzip_decoder.h"

#include <zlib.h>

#include <new>

namespace platform {
namespace {

// libcurl's wording for a body whose coding cannot be undone, which callers already know.
Error decodingError(std::string_view reason) {
  return Error{"Error while processing content unencoding: " + std::string(reason)};
}

}  // namespace

struct GzipDecoder::Stream {
  z_stream z{};
  bool started = false;
  bool ended = false;

  ~Stream() {
    if (started) inflateEnd(&z);
  }
};

GzipDecoder::GzipDecoder() : stream_(std::make_unique<Stream>()) {}
GzipDecoder::~GzipDecoder() = default;

std::expected<void, Error> GzipDecoder::decode(std::string_view coded, std::string& out) {
  Stream& s = *stream_;
  if (s.ended || coded.empty()) return {};
  if (!s.started) {
    // 16 added to the window bits: the gzip wrapper only, not zlib's own or raw deflate.
    if (const int status = inflateInit2(&s.z, 16 + MAX_WBITS); status != Z_OK) {
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      return std::unexpected(decodingError(zError(status)));
    }
    s.started = true;
  }
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
  s.z.avail_in = static_cast<uInt>(coded.size());
  unsigned char buffer[16384];
  while (s.z.avail_in > 0) {
    s.z.next_out = buffer;
    s.z.avail_out = sizeof buffer;
    const int status = inflate(&s.z, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return std::unexpected(
          decodingError(s.z.msg != nullptr ? std::string_view(s.z.msg) : zError(status)));
    }
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - s.z.avail_out);
    if (status == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    // Z_BUF_ERROR with input left cannot happen while there is room for output; guard anyway.
    if (status == Z_BUF_ERROR && s.z.avail_out != 0) break;
  }
  return {};
}

std::expected<void, Error> GzipDecoder::finish() const {
  // An empty body has nothing to undo.
  if (!stream_->started || stream_->ended) return {};
  return std::unexpected(decodingError("the body ends inside the gzip data"));
}

}  // namespace platform
