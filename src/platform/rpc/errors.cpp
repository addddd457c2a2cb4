/*
 * Maps the errno values that sockets report to the Windows socket codes that clients expect. Any
 * other value passes through unchanged, so the result is still a number but not a Windows code.
 */
#include "platform/rpc/errors.h"

#include <cerrno>

namespace zyn::rpc {

int windowsSocketCode(int error) {
  switch (error) {
    case EACCES: return 10013;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return error;
  }
}

}  // namespace zyn::rpc
