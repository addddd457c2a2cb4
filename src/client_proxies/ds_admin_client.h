#pragma once
// The base of every client proxy. A proxy stands for one server class: each
// of its methods takes its command (created and prepared at the method's
// first call on this proxy, then reused), sets the IN parameters by
// ordinal, executes, and reads the OUT parameters and the result (a method
// with n parameters finds its result at ordinal n):
//
//   int32_t TEchoClient::Divide(int32_t a, int32_t b, int32_t& resto) {
//     ServerMethodCommand& c = command("TEcho.Divide");
//     c.parameter(0).setInt32(a);
//     c.parameter(1).setInt32(b);
//     c.executeUpdate();
//     resto = c.parameter(2).getInt32();
//     return c.parameter(3).getInt32();
//   }
//
// Ownership: the proxy borrows the connection (the caller opens it before
// and closes it after the proxy's life). The commands belong to the proxy;
// a command keeps the values of its last call until the same method runs
// again or the proxy is freed. JSON arguments are taken by value (move what
// you give away, copy what you keep). JSON answers: with the instance-owner
// flag (the default, and how this system creates every proxy) the command
// keeps a hold on each answer until that method's next call; without it the
// caller's pointer is the only hold.
//
// No lock: a proxy serves one thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/server_method_command.h"
#include "common/core/exceptions.h"

namespace zyn::proxies {

// An operation the object's state does not allow (a proxy without an open
// connection).
ZYN_DECLARE_EXCEPTION(EInvalidOperation, Exception);
// A precondition of the caller does not hold.
ZYN_DECLARE_EXCEPTION(EAssertionFailed, Exception);

inline constexpr std::string_view kConnectionCannotBeNil =
    "Connection cannot be nil.  Make sure the connection has been opened.";

class TDSAdminClient {
 public:
  // Raises EInvalidOperation kConnectionCannotBeNil when the connection is
  // none or not open.
  explicit TDSAdminClient(DataSnapConnection* connection, bool instanceOwner = true);
  // Frees the commands; the connection stays open and stays the caller's.
  virtual ~TDSAdminClient();
  TDSAdminClient(const TDSAdminClient&) = delete;
  TDSAdminClient& operator=(const TDSAdminClient&) = delete;

  DataSnapConnection& connection() const { return *connection_; }
  bool instanceOwner() const { return instanceOwner_; }

  // The administration methods every server offers: the names of its
  // classes; "Class.Method" texts of one class; one method's description.
  JsonResult ListClasses();
  JsonResult ListMethods(const std::string& ClassName);
  JsonResult DescribeMethod(const std::string& ServerMethodName);

 protected:
  // The command of a server method ("TEcho.Soma"): created and prepared at
  // its first use on this proxy, the same one afterwards.
  ServerMethodCommand& command(std::string_view text);

 private:
  DataSnapConnection* connection_;
  bool instanceOwner_;
  std::vector<std::unique_ptr<ServerMethodCommand>> commands_;
};

}  // namespace zyn::proxies
