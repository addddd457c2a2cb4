#pragma once
// What the office finance's automatic processes share in the process: the
// method unit's globals, the run lock, and what they reach outside the
// unit (the server's e-mail, the product name). The finance library's
// registration makes one (registerAccountingFinance) and keeps it as long
// as the registration and the finance thread's operations hold it.

#include <string>
#include <string_view>

#include "accounting_finance/finance/trava_processos_financeiros.h"
#include "remote_methods/product_names.h"

namespace zyn::jobs {
class AmbienteEmail;
class PedidosFinanceiro;
}  // namespace zyn::jobs
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::accounting_finance {

// What the start-up connects; each may be missing.
struct LigacoesFinanceiro {
  // The server's e-mail; none: the notices fail (and are logged) instead of
  // being sent.
  jobs::AmbienteEmail* email = nullptr;
  // The product name of the subjects; none: the Nivra line's.
  const TControleNomeSistema* nomeSistema = nullptr;
  // The finance thread's operations are registered there; none: the
  // thread keeps its stand-in.
  jobs::PedidosFinanceiro* tarefas = nullptr;
};

class AmbienteFinanceiro {
 public:
  AmbienteFinanceiro(remote_methods::TServidorMetodosGlobais& globais, LigacoesFinanceiro ligacoes);
  AmbienteFinanceiro(const AmbienteFinanceiro&) = delete;
  AmbienteFinanceiro& operator=(const AmbienteFinanceiro&) = delete;

  remote_methods::TServidorMetodosGlobais& globais() { return globais_; }
  TravaProcessosFinanceiros& trava() { return trava_; }
  // Raises when the start-up connected none.
  jobs::AmbienteEmail& email() const;
  // The text with the product-name placeholders ("#SISTEMA#") replaced.
  std::string textoComSistema(std::string_view texto) const;

 private:
  remote_methods::TServidorMetodosGlobais& globais_;
  LigacoesFinanceiro ligacoes_;
  TravaProcessosFinanceiros trava_;
  TControleNomeSistema nomePadrao_;
};

}  // namespace zyn::accounting_finance
