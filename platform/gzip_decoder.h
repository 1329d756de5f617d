#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Undoes the gzip coding of a body piece by piece, as it arrives. A body may hold several gzip
// members one after the other, and each is decoded in turn, as gzip(1) does; bytes after a member
// that do not begin another one are ignored, as HTTP clients do.
class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Appends what `coded` decodes to at the end of `out`. Fails with zlib's reason for data that
  // is not gzip; may throw std::bad_alloc from growing `out`.
  [[nodiscard]] std::expected<void, Error> decode(std::string_view coded, std::string& out);

  // Fails when the body ended inside a gzip member; an empty body is fine.
  [[nodiscard]] std::expected<void, Error> finish() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace platform
