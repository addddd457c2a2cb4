#pragma once
// The pace of a TCP frame or HTTP body in progress that holds bytes of the
// server's memory for client input (ByteBudget). While other readers or
// trees wait for room, such a message must bring at least `minRate` bytes a
// second, measured over a window of `window` of reading, or its connection
// is closed: one byte now and then would restart an idle clock for ever
// and keep those bytes from everyone else. Only the time its reads were
// pending counts, never the time the server held them back; and a window
// short of the rate while the client's bytes wait unread in the socket
// measured the server, not the client (a loaded server reads a connection
// seldom, 64 KiB at a time), so it closes nothing. Times come in as
// arguments; one connection's strand uses it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zyn::rpc {

class InputPace {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  InputPace(std::chrono::milliseconds window, size_t minRate) : window_(window), minRate_(minRate) {}

  // A read brought `bytes` at `now`; `holding`: after it, the message in
  // progress holds bytes of the budget (a window runs while it does, and
  // starts again with the next one). True when the connection is to close:
  // a whole window of reading brought less than the rate while others wait
  // and `unreadWaiting` (asked only then) says no byte of the client waits
  // unread.
  bool tooSlow(size_t bytes, bool holding, bool othersWait, TimePoint now,
               const std::function<bool()>& unreadWaiting = {});
  // The server holds the connection's reads back from `now` (the budget is
  // full), and lets them go on.
  void hold(TimePoint now);
  void resume(TimePoint now);

  // The log line of a connection that tooSlow closed: its transport
  // ("TCP", "HTTP"), its client's address and user (when known), and what
  // the window that closed it brought.
  std::string closeLine(std::string_view transport, std::string_view address, std::string_view user) const;

 private:
  const std::chrono::milliseconds window_;
  const size_t minRate_;  // bytes a second
  bool measuring_ = false;
  bool held_ = false;
  TimePoint since_{};                           // reading since, unless held
  std::chrono::steady_clock::duration read_{};  // the window's reading before `since_`
  size_t bytes_ = 0;                            // brought within the window
  // The window that closed the connection: what it brought, in how long.
  size_t closedBytes_ = 0;
  std::chrono::milliseconds closedReading_{0};
};

}  // namespace zyn::rpc
