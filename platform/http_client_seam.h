#pragma once

namespace platform::http_client_seam {

// Where a fault is injected: libcurl's header callback or its body callback.
enum class Callback { kHeader, kBody };

// For tests alone: called first in every header and body callback of every HttpClient, so that
// what it throws takes the path of a failure inside that callback, which nothing else provokes
// reliably. nullptr, the default, turns it off.
using Fault = void (*)(Callback);
void setFault(Fault fault);

// For tests alone: clients made from now on see libcurl refuse this curl_easy_setopt option (a
// CURLoption value), as a libcurl without it would; 0, the default, turns it off.
void setRefusedOption(int option);

}  // namespace platform::http_client_seam
