#pragma once
// Exception classes of the remote-method platform. Their class names travel
// to clients with the exact message, so they are part of the protocol
// (docs/protocol.md, section 6).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::rpc {

// A malformed frame, message or HTTP request.
ZYN_DECLARE_EXCEPTION(EProtocolError, Exception);
// A wrong or missing user or access key.
ZYN_DECLARE_EXCEPTION(EAuthenticationError, Exception);
// An HTTP session token the server does not know.
ZYN_DECLARE_EXCEPTION(ESessionError, Exception);
// An unknown server class or method.
ZYN_DECLARE_EXCEPTION(EMethodNotFound, Exception);
// Arguments of the wrong number or kind.
ZYN_DECLARE_EXCEPTION(EInvalidParameters, Exception);
// A callback into the client failed or is not available.
ZYN_DECLARE_EXCEPTION(ECallbackError, Exception);
// A call's answer is larger than the maximum frame size; the client reads
// the data in pages instead.
ZYN_DECLARE_EXCEPTION(EResultTooLarge, Exception);

// What the server's memory for client input (frames waiting, HTTP bodies,
// the trees of running calls) cannot take now. It reaches the client as an
// EProtocolError; over HTTP it answers 503, as the same request may pass
// later.
class EInputBudgetFull : public EProtocolError {
 public:
  using EProtocolError::EProtocolError;
};

using zyn::EIdSocketError;

// At most this many characters of what a client sent appear in a message.
inline constexpr size_t kQuotedArgumentChars = 100;
// The longest error message that goes to a client or a log, in bytes.
inline constexpr size_t kMaxErrorMessageBytes = 4096;

// What a client sent (a class or method name, a provider name), as an error
// message shows it: control characters, NUL included, written as \xHH, so
// that nothing cuts the message short, and only the first
// kQuotedArgumentChars characters, then "… (<size> bytes)".
std::string quoteArgument(std::string_view text);

// Refuses an SQL text that holds a NUL with EInvalidParameters naming the
// parameter: the engine would end the statement there and run what came
// before. Values bound as parameters may hold one.
void refuseNulInSql(std::string_view sql, std::string_view parameter);

// The message itself when it fits kMaxErrorMessageBytes; else cut there at a
// character boundary and ended with "…".
std::string boundErrorMessage(std::string message);

// Windows socket codes for the errno values a client or listener meets.
int windowsSocketCode(int error);

// An error the peer reported: its class name is the remote exception's.
class RemoteException : public Exception {
 public:
  RemoteException(std::string remoteClass, const std::string& message)
      : Exception(message), class_(std::move(remoteClass)) {}
  std::string_view className() const override { return class_; }

 private:
  std::string class_;
};

}  // namespace zyn::rpc
