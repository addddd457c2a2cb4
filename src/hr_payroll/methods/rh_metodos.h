#pragma once
// TRHMetodos: the session object of the HR, payroll, time-clock and
// workplace-safety clients. It holds no state of its own: the calculation
// registries and the portal's caches live in the unit's globals, the
// portal's environment and the eSocial state in the HR services' object
// (servicos_rh.h), which the methods that use it are handed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/json_helper.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/values.h"

namespace zyn::hr_payroll {

class ServicosRH;

// One key service: the generator's table, its parent columns with the
// argument that gives each value, the key column and the argument that
// counts the keys (none: one key). Every argument is a 32-bit integer.
struct LinhaChaveRH {
  struct Pai {
    std::string_view coluna;
    size_t argumento;
  };
  std::string_view metodo;
  std::vector<std::string_view> argumentos;
  std::string_view tabela;
  std::vector<Pai> pais;
  std::string_view campoChave;
  int quantidade = -1;  // position of the count argument; -1: one key
  bool int64 = false;   // answered as Int64
};

// The HR key and order services, one row each.
std::span<const LinhaChaveRH> linhasChavesRH();

class TRHMetodos : public remote_methods::TMetodosPadrao {
 public:
  explicit TRHMetodos(remote_methods::TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string_view className() const override { return "TRHMetodos"; }

  // The last key of the block the row's service reserves, the arguments in
  // the row's published order.
  int32_t geraChave(const LinhaChaveRH& linha, std::span<const int32_t> valores);

  // Claims the company for the calculation type: true when nobody held it.
  bool GetEmpresaCalcular(int32_t prEmpresa, int32_t prTipoCalculo);
  // Runs the client's statements, in order, in one transaction on a
  // connection of its own and commits; the claim is released either way.
  int32_t GravarCalculo(int32_t prEmpresa, int32_t prTipoCalculo, const JsonValue& prInserts);

  // One page of the real-time eSocial log of the type: the file the index
  // names among the listed ones, the index moved to the next file.
  std::string GetDescricaoLogESocial(rpc::Var<std::string>& prCurrentFileName,
                                     rpc::Var<std::string>& prFileNameIndex,
                                     const std::string& prFileNameType, rpc::Out<bool>& prUltimoArquivo);

  // Hands the payslips to one console worker (code 26), one sending at a
  // time in the whole server, then polls their status rows: two minutes
  // per record at most. Company, employees, periods and automation code
  // must be integers; anything else is refused before a worker starts.
  std::string EnvioZYNReport(ServicosRH& s, const rpc::JsonArray& prJSON, bool prIndividual,
                             bool prGerarEmail);
  // One download run of the released portal data on a connection of its
  // own, its progress sent to the callback; always "".
  std::string ExecuteBaixarTalvoCB(ServicosRH& s, rpc::Callback prCB, const std::string& prListaEmp);

  // The portal's state for this installation (estado_portal.cpp). The
  // first two answer from a process-wide cache (360 and 180 minutes).
  bool TalvoSocialVersaoAtual(ServicosRH& s);
  bool TalvoSociaEstaInativo(ServicosRH& s);
  bool GetVersaoTalvoSocialAtual(ServicosRH& s);
  bool GetErroAcessoTalvoSocial(ServicosRH& s);
  std::string GetMensagemVersaoTalvoSocialAtual(ServicosRH& s);

  std::string GetIdEventoeSocial(ServicosRH& s, const std::string& prCnpj, int32_t prNatJur);
  rpc::JsonArray getTotaisEventos_eSocial(ServicosRH& s, int32_t prCodEmp, const std::string& prData,
                                          bool prInconsistentes);

 private:
  // The registry of the calculation type; none outside 0 to 16.
  remote_methods::TCalculoFolha* registroCalculo(int32_t prTipoCalculo);
};

}  // namespace zyn::hr_payroll
