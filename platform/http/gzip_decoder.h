#pragma once

// gzip undone with zlib, every member of a body, in the memory that a ZlibAllocator gives.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

// Where zlib takes the memory for its state and window: zlib's zalloc and zfree, with the pointer
// that it hands them. Left empty, zlib allocates with malloc and free.
struct ZlibAllocator {
  void* (*allocate)(void* opaque, unsigned items, unsigned size) = nullptr;
  void (*release)(void* opaque, void* address) = nullptr;
  void* opaque = nullptr;
};

// Undoes the gzip coding of a body piece by piece, as it arrives. A body may hold several gzip
// members one after the other, and each is decoded in turn, as gzip(1) does; bytes after a member
// that do not begin another one are ignored, as HTTP clients do.
class GzipDecoder {
 public:
  explicit GzipDecoder(ZlibAllocator allocator = {});
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Appends what `coded` decodes to at the end of `out`. Fails with zlib's reason for data that
  // is not gzip; throws std::bad_alloc where zlib or the growth of `out` runs out of memory.
  [[nodiscard]] std::expected<void, Error> decode(std::string_view coded, std::string& out);

  // Fails when the body ended inside a gzip member; an empty body is fine.
  [[nodiscard]] std::expected<void, Error> finish() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace platform::http
