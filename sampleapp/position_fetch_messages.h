#pragma once

// The fetch failure texts that the position and pass-time reports share.

#include "sampleapp/fetch_step.h"

namespace sampleapp {

// The fetch messages of the position report. The pass-time document comes from the same service as
// the position, and a failure to fetch it is reported in the same words.
inline constexpr FetchMessages kPositionFetchMessages{
    .requestFailure =
        "Darn, Dude! I did not expect the ISS position request uri string %#v to be invalid, but it threw: %v",
    .readFailure =
        "Darn, Dude! I did not expect the ISS position data read to fail, but it did with error: %v",
};

}  // namespace sampleapp
