#pragma once
// Who may open a session, and what the server does when one opens or ends.

#include <string>
#include <string_view>

#include "common/config/secrets.h"
#include "rpc/session.h"

namespace zyn::rpc {

// The message of every refused log-on; it does not tell a wrong user from a
// wrong key.
inline constexpr std::string_view kAuthenticationFailed = "Usuário ou chave de acesso inválidos.";

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // Runs once per session, on a pool thread (it may be slow on purpose). An
  // exception counts as a refusal and goes to the server's error log, never
  // to the client.
  virtual bool check(std::string_view user, std::string_view accessKey) const = 0;
};

// Checks the key against the salted hash of the secrets file's entry
// "AccessKey.<user>": every client identity (each desktop user,
// "GerenciadorZYN", the server's own worker programs) has its own entry.
class SecretsAuthenticator final : public Authenticator {
 public:
  explicit SecretsAuthenticator(const SecretsFile& secrets) : secrets_(secrets) {}
  bool check(std::string_view user, std::string_view accessKey) const override;
  static std::string secretName(std::string_view user) { return "AccessKey." + std::string(user); }

 private:
  const SecretsFile& secrets_;
};

// The server's handlers around a session. Both run on a pool thread with
// the session current.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  // After authentication. Raising refuses the session: the client gets the
  // exception's class and exact message, and the session never existed.
  virtual void onConnect([[maybe_unused]] SessionContext& session) {}
  // When the session ends, after its last call and before its instances are
  // destroyed. What it raises is logged and goes no further.
  virtual void onDisconnect([[maybe_unused]] SessionContext& session) {}
};

}  // namespace zyn::rpc
