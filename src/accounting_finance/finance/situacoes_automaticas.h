#pragma once
// The automatic financial-situation rules: in one transaction of its own
// connection a run moves each client that meets an item of its situation
// plan into the item's situation (at once, or once the item's prorogation
// days have passed), ends temporary situations whose time is over, returns
// clients that meet no condition any more to situation 2, and leaves a
// remark on every record it writes. After the commit it logs a summary,
// writes the change report to the system log and sends the notice e-mail
// (aviso_alteracao_financeira.h).
//
// Published on TFinanceiroMetodos; the finance thread runs it for every
// client and condition. It never raises: a failure rolls the run back and
// goes to the message log after kErroProcesso.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "common/text/money.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;
class AmbienteFinanceiro;

inline constexpr std::string_view kErroProcesso = "Erro no processo de situações financeiras. ";

// The current situation of one client, as the current-situation query
// answers it.
struct TDadosSitCliAtual {
  int32_t FCodCli = 0;
  int32_t FCodSitAtual = 0;
  int32_t FCodSitAnterior = 0;
  int32_t FCodPlaSitFin = 0;
  int32_t FCodItemSitFin = 0;
  int32_t FCodCondSitFin = 0;
  int32_t FQtdCond = 0;
  int32_t FCodSitCliParam = 0;
  bool FSitTemp = false;
  // The end of a temporary situation; none without a length, which counts
  // as ended.
  std::optional<LocalDateTime> FFimSitTemp;
  std::string FDescSitAtual;
  std::string FDescSitCli;
  Money FVlrCond;
};

// One change a run made.
struct TDadosClientesAlterados {
  int32_t FCodCli = 0;
  int32_t FChaveSitCli = 0;  // the new record's key
  int32_t FCodSitAtual = 0;  // the new situation
  std::string FDescSitAtual;
  int32_t FCodSitAnterior = 0;  // the situation before the run
  std::string FDescSitAnterior;
  bool FSitAnteriorTemp = false;
  std::string FObsSit;  // the remark
};

// The changes of a run, keyed and sorted by the client code's decimal text.
using TListaClientesAlterados = std::map<std::string, TDadosClientesAlterados>;

// `prClientes`: client codes separated by commas (each may have blanks
// around it), empty for all; anything else is refused before the run
// begins. `prListaCondicoes`: a condition is evaluated when its code's
// digit occurs in the text, every condition when "0" does.
void GerarSituacoesAutomaticas(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente,
                               const std::string& prClientes, const std::string& prListaCondicoes);

// Whether the list is empty or each of its items, trimmed, is an integer.
bool listaClientesValida(std::string_view prClientes);

}  // namespace zyn::accounting_finance
