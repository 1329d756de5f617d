#include "platform/text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expect_texts.h"

namespace platform::text {
namespace {

using testing_support::expectTexts;

TEST(Quote, EscapesEverythingThatIsNotPrintable) {
  expectTexts({
      {quote(""), R"("")"},
      {quote("51.5"), R"("51.5")"},
      {quote("a b"), R"("a b")"},
      {quote("say \"hi\""), R"("say \"hi\"")"},
      {quote("C:\\tmp"), R"("C:\\tmp")"},
      {quote("\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")"},
      {quote(std::string_view("\0", 1)), R"("\x00")"},
      {quote("\x01\x1f\x7f"), R"("\x01\x1f\x7f")"},
      {quote("\xc2\x80"), R"("\u0080")"},                   // C1 control
      {quote("\xff"), R"("\xff")"},                         // never valid in UTF-8
      {quote("\xc3"), R"("\xc3")"},                         // cut-off sequence
      {quote("\xc0\xaf"), R"("\xc0\xaf")"},                 // overlong '/'
      {quote("\xed\xa0\x80"), R"("\xed\xa0\x80")"},         // a surrogate
      {quote("1\xe2\x82"), R"("1\xe2\x82")"},               // cut-off euro sign
      {quote("\xc2\xa0"), R"("\u00a0")"},                   // no-break space
      {quote("\xe2\x80\x8b"), R"("\u200b")"},               // zero-width space
      {quote("\xe2\x80\xa8"), R"("\u2028")"},               // line separator
      {quote("\xef\xbb\xbf"), R"("\ufeff")"},               // byte order mark
      {quote("\xee\x80\x80"), R"("\ue000")"},               // private use
      {quote("\xf3\xb0\x80\x80"), R"("\U000f0000")"},       // private use, plane 15
      {quote("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\""},  // U+1F600, a symbol
      {quote("\xc3\x96l"), "\"\xc3\x96l\""},                // 'Ö'
      {quote("\xe2\x82\xac 5"), "\"\xe2\x82\xac 5\""},      // '€'
      {quote("a\xcc\x81"), "\"a\xcc\x81\""},                // combining accent
  });
}

// A long run of bytes that stand as they are is a piece of its own; escapes, with the short runs
// between them, fill pieces of the buffer's size.
TEST(Quote, TakesLongRunsWholeAndGathersEscapes) {
  const std::string run(40, 'a');
  const std::string escapes(100, '\0');
  std::string_view text;
  std::vector<std::string> pieces;
  QuoteBuffer buffer;
  auto take = [&](std::string_view whole) {
    text = whole;
    pieces.clear();
    while (!text.empty()) pieces.emplace_back(takeQuotedPiece(text, buffer));
  };
  take(run + "\"\nb\xc3\x96\xff" + run);
  EXPECT_EQ(pieces, (std::vector<std::string>{run, "\\\"\\nb\xc3\x96\\xff", run}));
  take(escapes);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_LE(pieces[0].size(), sizeof buffer.bytes);
  EXPECT_EQ(pieces[0] + pieces[1], quote(escapes).substr(1, 400));
}

// The text's memory, with room for what quoting adds in front of it, ends up holding quote(text):
// where quoting adds only the quotes, where it makes each byte four, over long runs with escapes
// between them, and among invalid and cut UTF-8.
TEST(Quote, InPlaceGivesTheQuotedForm) {
  std::string runs;
  while (runs.size() < 20'000)
    runs +=
        "<p>Gr\xc3\xbc\xc3\x9f"
        "e</p>\n\t\"x\" \\ ";
  const std::string cases[] = {
      "",
      "plain text",
      std::string(5000, '\x01'),
      runs,
      "\xff\xc3 \xe2\x82\xac\xe2\x82" + std::string(3, '\0') + "\xf0\x9f\x9a\x80\xed\xa0\x80",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::string want = quote(text);
    std::string memory(want.size() - text.size(), '?');
    memory += text;
    quoteInPlace({memory.data(), want.size() - text.size()},
                 {memory.data() + want.size() - text.size(), text.size()});
    EXPECT_TRUE(memory == want) << memory.substr(0, 200);
    EXPECT_EQ(quotedSize(text), want.size());
  }
}

}  // namespace
}  // namespace platform::text
