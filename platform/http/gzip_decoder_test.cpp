/*
 * Checks the gzip decoder from outside, through decode() and finish() alone. A table of bodies
 * goes through one helper that cuts each body into pieces, gives them in order to a fresh decoder
 * and keeps the text and the first failure. The same expectation is held against several piece
 * sizes, so that state carried from one call to the next is tested along with the decoding. A
 * separate test swaps zlib's allocator for one that runs dry.
 */
#include "platform/http/gzip_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/support/fake_service.h"

namespace platform::http {
namespace {

using testing_support::gzipped;

struct Decoded {
  std::string out;
  std::string failure;  // empty when decoding and finishing succeeded
};

// Feeds `coded` to a decoder in pieces of `piece` bytes, then finishes it.
Decoded decodeInPieces(const std::string& coded, std::size_t piece) {
  GzipDecoder decoder;
  Decoded result;
  for (std::size_t at = 0; at < coded.size(); at += piece) {
    if (auto decoded = decoder.decode(std::string_view(coded).substr(at, piece), result.out);
        !decoded) {
      result.failure = decoded.error().message;
      return result;
    }
  }
  if (auto finished = decoder.finish(); !finished) result.failure = finished.error().message;
  return result;
}

TEST(GzipDecoderTest, FinishesWithoutInput) {
  GzipDecoder decoder;
  EXPECT_TRUE(decoder.finish().has_value());
  std::string out;
  // Empty input leaves zlib unstarted, so finish() still sees a body with nothing to undo.
  EXPECT_TRUE(decoder.decode("", out).has_value());
  EXPECT_TRUE(decoder.finish().has_value());
  EXPECT_EQ(out, "");
}

TEST(GzipDecoderTest, DecodesTheSameWhereverTheBodyIsSplit) {
  std::string large;
  // 7 and 26 share no factor, so the text runs a, h, o, v, c and on through the whole alphabet
  // before it repeats. Its 200,000 bytes need 13 rounds of the decoder's 16,384-byte buffer.
  for (std::size_t i = 0; i < 200'000; ++i) large.push_back(static_cast<char>('a' + i * 7 % 26));
  const std::string member = gzipped("hello, world");
  const std::string ends = "Error while processing content unencoding: ";
  struct Case {
    const char* name;
    std::string coded;
    Decoded expected;
  } cases[] = {
      {"an empty body", "", {"", ""}},
      {"one member", member, {"hello, world", ""}},
      {"an empty member", gzipped(""), {"", ""}},
      {"two members", gzipped("hello, ") + gzipped("world"), {"hello, world", ""}},
      {"an empty member first", gzipped("") + member, {"hello, world", ""}},
      {"three members, the middle one empty",
       member + gzipped("") + member,
       {"hello, worldhello, world", ""}},
      {"bytes after the last member", member + "\r\n", {"hello, world", ""}},
      {"half the magic bytes after the last member", member + "\x1f", {"hello, world", ""}},
      {"the first magic byte, then another byte", member + "\x1fx", {"hello, world", ""}},
      {"the magic bytes, then not gzip",
       member + "\x1f\x8b" + "garbage",
       {"hello, world", ends + "unknown compression method"}},
      {"a second member cut short",
       member + member.substr(0, 15),
       {"hello, worldhello, world", ends + "the body ends inside the gzip data"}},
      {"a first member cut short",
       member.substr(0, member.size() - 1),
       {"hello, world", ends + "the body ends inside the gzip data"}},
      {"not gzip at all", "hello", {"", ends + "incorrect header check"}},
      {"more than one output buffer", gzipped(large), {large, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One more than the size puts the whole body in a single call; single bytes split every
    // header, trailer and pair of magic bytes; 7 makes cuts at uneven places.
    for (std::size_t piece : {c.coded.size() + 1, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(piece);
      const Decoded decoded = decodeInPieces(c.coded, piece);
      EXPECT_EQ(decoded.failure, c.expected.failure);
      // What a failing piece decoded before its fault depends on where the split fell.
      if (c.expected.failure.empty()) {
        EXPECT_EQ(decoded.out, c.expected.out);
      }
    }
  }
}

// zlib takes memory twice: for its state when the first bytes come, and for its window once the
// output outgrows one call. Either failure is the failure to allocate that it is.
TEST(GzipDecoderTest, ZlibRunningOutOfMemoryThrowsBadAlloc) {
  struct Budget {
    int allocations;
  };
  // Lambdas without captures convert to the plain function pointers zlib wants, so the count has
  // to travel through `opaque`, set anew for each round.
  const ZlibAllocator rationed{
      .allocate = [](void* opaque, unsigned items, unsigned size) -> void* {
        int& left = static_cast<Budget*>(opaque)->allocations;
        if (left == 0) return nullptr;
        --left;
        return std::calloc(items, size);
      },
      .release = [](void*, void* address) { std::free(address); },
  };
  for (int allocations : {0, 1}) {
    SCOPED_TRACE(allocations);
    // Declared before the decoder, so that it outlives the pointer zlib holds to it.
    Budget budget{allocations};
    ZlibAllocator allocator = rationed;
    allocator.opaque = &budget;
    GzipDecoder decoder(allocator);
    std::string out;
    EXPECT_THROW((void)decoder.decode(gzipped(std::string(100'000, 'a')), out), std::bad_alloc);
    // With a budget of 1, zero left shows that the state was granted and a later request failed.
    EXPECT_EQ(budget.allocations, 0);
  }
}

}  // namespace
}  // namespace platform::http
