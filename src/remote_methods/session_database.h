#pragma once
// The session's database binding as the remote methods read it: the
// connection the session's provider modules share. The server host keeps it
// in the session's state (rpc::SessionContext::state) and sets the
// connection when a module binds one.

#include "rpc/session.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::remote_methods {

class VinculoBancoSessao : public rpc::SessionData {
 public:
  TSQLConnectionZYN* FConexaoSessao() const { return conexao_; }
  void setConexaoSessao(TSQLConnectionZYN* conexao) { conexao_ = conexao; }

 private:
  // Written by the binding under its registry lock, read by the session's
  // own calls, which never run at the same time as its binding.
  TSQLConnectionZYN* conexao_ = nullptr;
};

// The connection of the running call's session; none outside a call or
// while the session has no binding.
inline TSQLConnectionZYN* conexaoSessaoAtual() {
  rpc::SessionContext* sessao = rpc::SessionContext::current();
  VinculoBancoSessao* vinculo = sessao == nullptr ? nullptr : sessao->state<VinculoBancoSessao>();
  return vinculo == nullptr ? nullptr : vinculo->FConexaoSessao();
}

}  // namespace zyn::remote_methods
