#pragma once
#include <cstdint>

namespace zyn::test {

// A loopback port that was free a moment ago: bound, read and released, so
// nothing listens on it until a test binds it (or connects and is refused).
uint16_t freeLoopbackPort();

}  // namespace zyn::test
