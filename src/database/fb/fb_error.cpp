/*
 * Turns a failed engine call's status into an FbError that carries the formatted message, the SQL
 * code and the error codes of the status vector. The error is then sorted by those codes into lost
 * connection, shutdown, I/O failure or lock conflict. errorFromStatus also records each lost or
 * shutdown answer.
 */
#include <ibase.h>

#include <algorithm>
#include <cstring>

#include "database/fb/fb_internal.h"

namespace zyn::fb {

FbError::FbError(const std::string& message, int sqlCode, std::vector<int64_t> errorCodes)
    : Exception(message), sqlCode_(sqlCode), errorCodes_(std::move(errorCodes)) {}

bool FbError::hasErrorCode(int64_t code) const {
  return std::find(errorCodes_.begin(), errorCodes_.end(), code) != errorCodes_.end();
}

// The table's numbers are the client library's.
static_assert(kConnectionErrorCodes[0].code == isc_network_error);
static_assert(kConnectionErrorCodes[1].code == isc_net_read_err);
static_assert(kConnectionErrorCodes[2].code == isc_net_write_err);
static_assert(kConnectionErrorCodes[3].code == isc_lost_db_connection);
static_assert(kConnectionErrorCodes[4].code == isc_conn_lost);
static_assert(kConnectionErrorCodes[5].code == isc_att_shutdown);
static_assert(kConnectionErrorCodes[6].code == isc_shutdown);
static_assert(kConnectionErrorCodes[7].code == isc_bad_db_handle);
static_assert(kConnectionErrorCodes[8].code == isc_shutinprog);

namespace {

template <typename Member>
bool hasCodeWhere(const FbError& error, Member member) {
  for (const ConnectionErrorCode& entry : kConnectionErrorCodes)
    if (entry.*member && error.hasErrorCode(entry.code)) return true;
  return false;
}

}  // namespace

bool isLostConnection(const FbError& error) { return hasCodeWhere(error, &ConnectionErrorCode::lost); }

bool isShutdown(const FbError& error) { return hasCodeWhere(error, &ConnectionErrorCode::shutdown); }

bool isIoFailure(const FbError& error) {
  return error.hasErrorCode(isc_io_error) || error.hasErrorCode(isc_trans_invalid);
}

bool isLockConflict(const FbError& error) {
  for (const ISC_STATUS code : {isc_lock_conflict, isc_lock_timeout, isc_update_conflict, isc_deadlock})
    if (error.hasErrorCode(code)) return true;
  return false;
}

namespace detail {
namespace {

// The isc_arg_gds entries of a status vector, skipping the arguments between them.
std::vector<int64_t> errorCodesOf(const ISC_STATUS* vector) {
  std::vector<int64_t> codes;
  // Each kind except a counted string is followed by one value: {isc_arg_gds, isc_io_error,
  // isc_arg_string, p, isc_arg_end} gives {isc_io_error}.
  for (const ISC_STATUS* item = vector; *item != isc_arg_end;) {
    const ISC_STATUS kind = *item++;
    if (kind == isc_arg_gds) codes.push_back(*item);
    item += kind == isc_arg_cstring ? 2 : 1;  // a counted string has a length and a pointer
  }
  return codes;
}

}  // namespace

Firebird::IMaster* master() {
  // The static local is initialized once, even when the first calls race.
  static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
  return instance;
}

Firebird::IUtil* util() { return master()->getUtilInterface(); }

FbError errorFromStatus(Firebird::IStatus* status) {
  char text[4096];
  // The message is cut to the buffer's 4096 bytes, so strnlen bounds its length even without a
  // terminating NUL.
  util()->formatStatus(text, sizeof text, status);
  const ISC_STATUS* vector = status->getErrors();
  FbError error(fromEngineMessage(std::string_view(text, ::strnlen(text, sizeof text))),
                static_cast<int>(isc_sqlcode(vector)), errorCodesOf(vector));
  // Every checked call that fails this way restarts the clock of the pause before the next attach.
  if (isLostConnection(error) || isShutdown(error)) noteLostOrShutdown();
  return error;
}

}  // namespace detail
}  // namespace zyn::fb
