#pragma once

#include <curl/curl.h>

#include <variant>

namespace platform::http {

// The libcurl that a client talks to: the calls in which one libcurl can answer otherwise than
// another (its set-up, a handle, an option) and the moment at which it hands the client a piece of
// a response. A client talks to the linked library, Libcurl::linked(), unless it is made with
// another: a class derived from this one that answers some calls in its own way (a libcurl built
// without an option, one that has no memory left for a handle) and leaves the rest to the linked
// library.
class Libcurl {
 public:
  // The two callbacks through which libcurl hands a client a response.
  enum class Callback { kHeader, kBody };

  // What a client sets an option to: a number, a text, its own data, or one of its callbacks.
  using OptionValue = std::variant<long, const char*, void*, curl_write_callback>;

  Libcurl() = default;
  virtual ~Libcurl() = default;
  Libcurl(const Libcurl&) = delete;
  Libcurl& operator=(const Libcurl&) = delete;

  // libcurl's global set-up, made once for the process before its first handle; what it said.
  virtual CURLcode globalInit();
  // A new easy handle, or null where libcurl refuses one.
  virtual CURL* easyInit();
  // curl_easy_setopt with the value.
  virtual CURLcode setOption(CURL* handle, CURLoption option, OptionValue value);
  // Called as libcurl enters one of the client's callbacks, before the client takes what it
  // brings: what this throws is a failure of that callback, and ends the transfer as one.
  virtual void enteringCallback(Callback where);

  // The library that the program is linked with.
  static Libcurl& linked();
};

}  // namespace platform::http
