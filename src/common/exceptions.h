#pragma once
// The server's exception classes. Each knows its class name, which travels to
// remote clients and into logs with the exact message.

#include <stdexcept>
#include <string>
#include <string_view>

namespace zyn {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual std::string_view className() const { return "Exception"; }
};

#define ZYN_DECLARE_EXCEPTION(Name, Base)                                 \
  class Name : public Base {                                              \
   public:                                                                \
    using Base::Base;                                                     \
    std::string_view className() const override { return #Name; }        \
  }

// A notice meant for the user: logged by callers, never filed as an incident.
ZYN_DECLARE_EXCEPTION(EExceptionTratadaInformativa_ZYN, Exception);
// A file could not be opened, read, written, created or removed.
ZYN_DECLARE_EXCEPTION(EInOutError, Exception);
// A text is not a valid number, date or value of the asked kind.
ZYN_DECLARE_EXCEPTION(EConvertError, Exception);
// A Base64 text or an archive is malformed or unsafe.
ZYN_DECLARE_EXCEPTION(EArchiveError, Exception);

}  // namespace zyn
