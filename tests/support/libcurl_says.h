#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace testing_support {

// What the linked libcurl makes of fetching url itself, restricted to http and https and offering
// gzip as the tool does, through proxy when one is named and following redirects when asked: the
// (decoded) body, or libcurl's error text. libcurl's wording changes between versions, so a test
// that expects one of its texts asks the library in hand instead of pinning one version's words.
std::expected<std::string, std::string> libcurlFetches(const std::string& url,
                                                       const std::string& proxy = "",
                                                       bool followRedirects = false);

// libcurlFetches' error text for url, without following redirects; empty when the fetch succeeds.
std::string libcurlSays(const std::string& url, const std::string& proxy = "");

// Whether said is libcurl's text, where that names an elapsed time ("after 0 ms"), with any time.
bool saysLikeLibcurl(std::string_view said, std::string_view text);

}  // namespace testing_support
