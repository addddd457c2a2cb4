#pragma once
// The server's exception classes. Each knows its class name, which travels to
// remote clients and into logs with the exact message, and carries the call
// stack of the place that threw it (filled by the exception hook, see
// common/diagnostics/exception_hook.h; empty for an object that was never
// thrown).

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/core/call_stack.h"

namespace zyn {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual std::string_view className() const { return "Exception"; }

  const CallStack& callStack() const { return callStack_; }
  // The hook records the stack once, at the first throw; a copy thrown again
  // keeps the stack of the original raise.
  void setCallStack(CallStack stack) { callStack_ = std::move(stack); }

 private:
  CallStack callStack_;
};

#define ZYN_DECLARE_EXCEPTION(Name, Base)                         \
  class Name : public Base {                                      \
   public:                                                        \
    using Base::Base;                                             \
    std::string_view className() const override { return #Name; } \
  }

// Implemented by exceptions that add details of their own to the exception
// files (the database error wrapper adds the failed command).
class IExceptionTratadaParaLoggerExcecao {
 public:
  virtual ~IExceptionTratadaParaLoggerExcecao() = default;
  virtual std::string retornaDetalheExcecao() const = 0;
};

// A notice meant for the user: logged by callers, never filed as an incident.
ZYN_DECLARE_EXCEPTION(EExceptionTratadaInformativa_ZYN, Exception);
// A file could not be opened, read, written, created or removed.
ZYN_DECLARE_EXCEPTION(EInOutError, Exception);
// A text is not a valid number, date or value of the asked kind.
ZYN_DECLARE_EXCEPTION(EConvertError, Exception);
// A Base64 text or an archive is malformed or unsafe.
ZYN_DECLARE_EXCEPTION(EArchiveError, Exception);
// A SQL script failed; always filed as an incident.
ZYN_DECLARE_EXCEPTION(EScript, Exception);
// The process touched memory it may not: the incident of a crash, filed at
// the next start from the crash file.
ZYN_DECLARE_EXCEPTION(EAccessViolation, Exception);
ZYN_DECLARE_EXCEPTION(EInvalidPointer, Exception);
// The name std::bad_alloc carries in exception files and reports.
ZYN_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// A socket error, numbered with the Windows socket codes the callers test
// (10061 refused, 10060 timed out, 10048 address in use, 11001 host not
// found); the message reads "Socket Error # <code>" and the system's text.
class EIdSocketError : public Exception {
 public:
  EIdSocketError(int code, std::string_view text)
      : Exception("Socket Error # " + std::to_string(code) + "\r\n" + std::string(text)), code_(code) {}
  // A message already written in that form; the code is then unknown (0).
  explicit EIdSocketError(const std::string& message) : Exception(message), code_(0) {}
  std::string_view className() const override { return "EIdSocketError"; }
  int code() const { return code_; }

 private:
  int code_;
};

// An index outside a list.
ZYN_DECLARE_EXCEPTION(EStringListError, Exception);

}  // namespace zyn
