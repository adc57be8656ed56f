// The two states a saved chunk holds, read as the host sees them: the header,
// the component's bytes, the controller's bytes and the trailer that records
// both lengths ("PNDL", version 1, then the two lengths, 64-bit each, all
// little-endian). Without a valid trailer everything after the header is
// taken as one part.
#pragma once

#include <string>
#include <vector>

namespace host {

struct StateParts {
    bool hasTrailer = false;
    std::vector<unsigned char> component;  // the processor's side
    std::vector<unsigned char> controller; // empty without a trailer
};

StateParts splitState(const std::vector<unsigned char>& chunk);

} // namespace host
