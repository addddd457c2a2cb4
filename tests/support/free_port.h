#pragma once
#include <cstdint>

namespace zyn::test {

// A loopback port that was free a moment ago, so nothing listens on it until
// a test binds it (or connects and is refused): below the kernel's range for
// outgoing connections, and held for this test process alone until it ends.
uint16_t freeLoopbackPort();

}  // namespace zyn::test
