// The bytes a setTRQuality and an adjustTime call put on the wire, request
// and reply, as the generated client and processor produce them; the raw
// ping-pong sends exactly these sizes.
#ifndef MARLET_BENCH_WIRE_SIZES_H
#define MARLET_BENCH_WIRE_SIZES_H

#include <cstddef>

namespace bench {

struct MessageSizes {
    size_t request = 0;
    size_t reply = 0;
};

struct WireSizes {
    MessageSizes setTRQuality;
    MessageSizes adjustTime;

    // The largest message of all four: a buffer for any of them.
    size_t largest() const;
};

WireSizes measureWireSizes();

}  // namespace bench

#endif
