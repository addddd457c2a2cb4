#include "rpc/auth.h"

namespace zyn::rpc {

bool SecretsAuthenticator::check(std::string_view user, std::string_view accessKey) const {
  // A user that could not be a name in the file is no user; the check still
  // costs what a real one costs, so it tells nothing by its time.
  const bool plausible = !user.empty() && user.find_first_of("=\r\n") == std::string_view::npos;
  return secrets_.checkAccessKey(plausible ? secretName(user) : std::string("AccessKey."), accessKey) &&
         plausible;
}

}  // namespace zyn::rpc
