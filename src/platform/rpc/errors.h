#pragma once
// Exception classes of the remote-method platform. Their class names travel
// to clients with the exact message, so they are part of the protocol
// (docs/protocol.md, section 6).

#include <string>
#include <string_view>

#include "common/exceptions.h"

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

using zyn::EIdSocketError;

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
