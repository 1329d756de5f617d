#pragma once

#include <string>

namespace testing_support {

// The error text that the linked libcurl gives when it fetches url itself, restricted to http and
// https as the tool restricts it and through proxy when one is named; empty when the fetch
// succeeds. libcurl's wording changes between versions, so a test that expects one of its texts
// asks the library in hand instead of pinning one version's words.
std::string libcurlSays(const std::string& url, const std::string& proxy = "");

// libcurlSays as a pattern that matches any elapsed time where libcurl names one ("after 0 ms").
std::string libcurlPattern(const std::string& text);

}  // namespace testing_support
