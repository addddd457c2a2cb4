#include <algorithm>
#include <cstring>

#include "database/fb/fb_internal.h"

namespace zyn::fb {

FbError::FbError(const std::string& message, int sqlCode, std::vector<int64_t> errorCodes)
    : Exception(message), sqlCode_(sqlCode), errorCodes_(std::move(errorCodes)) {}

bool FbError::hasErrorCode(int64_t code) const {
  return std::find(errorCodes_.begin(), errorCodes_.end(), code) != errorCodes_.end();
}

namespace detail {
namespace {

// The isc_arg_gds entries of a status vector, skipping the arguments between them.
std::vector<int64_t> errorCodesOf(const ISC_STATUS* vector) {
  std::vector<int64_t> codes;
  for (const ISC_STATUS* item = vector; *item != isc_arg_end;) {
    const ISC_STATUS kind = *item++;
    if (kind == isc_arg_gds) codes.push_back(*item);
    item += kind == isc_arg_cstring ? 2 : 1;  // a counted string has a length and a pointer
  }
  return codes;
}

}  // namespace

Firebird::IMaster* master() {
  static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
  return instance;
}

Firebird::IUtil* util() { return master()->getUtilInterface(); }

FbError errorFromStatus(Firebird::IStatus* status) {
  char text[4096];
  util()->formatStatus(text, sizeof text, status);
  const ISC_STATUS* vector = status->getErrors();
  return FbError(fromEngineMessage(std::string_view(text, ::strnlen(text, sizeof text))),
                 static_cast<int>(isc_sqlcode(vector)), errorCodesOf(vector));
}

}  // namespace detail
}  // namespace zyn::fb
