#pragma once
// TRHMetodos: the session object of the HR, payroll, time-clock and
// workplace-safety clients. It holds no state of its own; the calculation
// registries live in the unit's globals.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/json_helper.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/values.h"

namespace zyn::hr_payroll {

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
  std::string GetDescricaoLogESocial(rpc::Var<std::string>& prCurrentFileName, rpc::Var<std::string>& prFileNameIndex,
                                     const std::string& prFileNameType, rpc::Out<bool>& prUltimoArquivo);

 private:
  // The registry of the calculation type; none outside 0 to 16.
  remote_methods::TCalculoFolha* registroCalculo(int32_t prTipoCalculo);
};

}  // namespace zyn::hr_payroll
