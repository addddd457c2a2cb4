#include "rpc/input_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace zyn::rpc {
namespace {

using namespace std::chrono_literals;

// A frame or body holding bytes of the budget keeps 64 KiB/s over windows
// of 2 s of reading, while others wait for room; the time the server held
// its reads back never counts, nor a window whose shortfall was the
// server's (the client's bytes waited unread).
TEST(InputPace, AMessageThatHoldsBytesKeepsTheRateWhileOthersWait) {
  enum class Kind { Read, Hold, Resume };
  struct Event {
    int ms;
    Kind kind = Kind::Read;
    size_t bytes = 1;
    bool holding = true;
    bool othersWait = true;
    bool unreadWaiting = false;  // bytes of the client wait in the socket
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    int closedAt;  // the event whose read closes the connection; -1: none
  };
  constexpr size_t kBurst = 900 << 10;
  const Case cases[] = {
      {"a byte a second from the start", {{0}, {1000}, {2000}}, 2},
      {"a byte a second, nobody waiting",
       {{0, Kind::Read, 1, true, false},
        {1000, Kind::Read, 1, true, false},
        {2000, Kind::Read, 1, true, false},
        {4000, Kind::Read, 1, true, false}},
       -1},
      {"the rate exactly, then a byte a second in a new window",
       {{0}, {1000, Kind::Read, 65536}, {2000, Kind::Read, 65536}, {3000}, {4000}},
       4},
      {"a burst, then a byte a second: the burst's window passes",
       {{0}, {500, Kind::Read, kBurst}, {1000}, {2000}, {3000}, {4000}},
       5},
      {"a minute held back is not counted",
       {{0}, {1000}, {1500, Kind::Hold}, {60000, Kind::Resume}, {60400}, {60600}},
       5},
      {"a frame that holds nothing starts its window again",
       {{0}, {1900, Kind::Read, 1, false}, {2500}, {4000}, {4600}},
       4},
      {"a window short of the rate while the client's bytes wait unread: the server was behind",
       {{0}, {3000, Kind::Read, 65536, true, true, true}, {4000}, {6000}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputPace pace(2s, 64 << 10);
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    int closedAt = -1;
    for (size_t i = 0; i < c.events.size() && closedAt < 0; ++i) {
      const Event& e = c.events[i];
      const auto now = start + std::chrono::milliseconds(e.ms);
      if (e.kind == Kind::Hold) {
        pace.hold(now);
      } else if (e.kind == Kind::Resume) {
        pace.resume(now);
      } else if (pace.tooSlow(e.bytes, e.holding, e.othersWait, now, [&] { return e.unreadWaiting; })) {
        closedAt = static_cast<int>(i);
      }
    }
    EXPECT_EQ(closedAt, c.closedAt);
  }
}

}  // namespace
}  // namespace zyn::rpc
