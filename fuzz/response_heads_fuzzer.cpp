#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/response_heads.h"

// The header-callback lines of one transfer, one per line of the input (line ends kept), as a
// hostile server could make libcurl deliver them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::require;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::ResponseHeads heads;
  bool ended = false;
  int status = 0;
  std::optional<std::string> location;
  std::string encoding;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end == std::string_view::npos ? end : end + 1);
    input.remove_prefix(line.size());
    heads.onLine(line);

    if (ended) {
      // After the final head, every line is a trailer: nothing changes any more.
      require(heads.finalHeadEnded(), "a trailer reopened the head");
      require(heads.status() == status, "a trailer changed the status");
      require(heads.redirectLocation() == location, "a trailer changed the redirect");
      require(heads.contentEncoding() == encoding, "a trailer changed the coding");
      continue;
    }
    if (heads.finalHeadEnded()) {
      ended = true;
      status = heads.status();
      location = heads.redirectLocation();
      encoding = heads.contentEncoding();
      require(status < 100 || status >= 200, "an interim head taken for the final one");
      require(!location || (status >= 300 && status < 400), "a redirect without a 3xx status");
      require(!location || !location->empty(), "an empty redirect address");
    } else {
      require(!heads.redirectLocation(), "a redirect before the final head ended");
    }
  }
  return 0;
}
