#pragma once
// Keys handed out from memory besides the key generator: key lists seeded by
// the database procedure maxzyn, the conversion-factor codes per company and
// product, the accounting transaction numbers per company, and the payroll
// calculation registries. The lists and both collections read through the
// global key-allocation section's query and every caller holds that section
// for the whole call; the registries have a lock of their own.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/server_shared.h"

namespace zyn {
class TSQLQueryZYN;
}

namespace zyn::remote_methods {

// Opens a key statement's query. The query swallows a failing open and stays
// closed; a key must never come from that (an empty answer would seed from
// 0), so this raises as reading a closed dataset does.
void abrirOuFalhar(TSQLQueryZYN& query);

// maxzyn runs its arguments through EXECUTE STATEMENT, so they may only be
// names and conditions the server builds from integers and fixed fragments:
// identifiers for the table and the column, and for the condition only
// identifiers, integers, blanks and comparison signs, or else exactly
// "(COLUMN = literal)" clauses joined by " and " with integer or quoted
// string literals (the GIA lists' conditions). Raises otherwise.
void VerificaArgumentosMaxZyn(std::string_view prNomeTabela, std::string_view prNomeCampo,
                              std::string_view prCondicoes);

// The next key of a key list (inside the section, on its query):
// prChave 0 hands out the next key; above 0 the caller uses that key, which
// is answered and raises the list to at least it; below 0 answers the stored
// value unchanged. An unknown list key is seeded from maxzyn first. prEmp has
// no effect (every caller passes 0).
int32_t GetChave_StringListChave(TSQLQueryZYN& query, TStringListChave& prStringListChave,
                                 std::string_view prNomeTabela, std::string_view prNomeCampo,
                                 std::string_view prCondicoes, std::string_view prChaveSL, int32_t prChave,
                                 int32_t prEmp);

struct TCadFatConvItens {
  int32_t Empresa = 0;
  int32_t Produto = 0;
  int32_t Codigo = 0;  // the last conversion-factor code handed out
};

// Conversion-factor codes per company and product (BDCODFATCON of TFATCONV).
class TCadFatConvCollection {
 public:
  // The last code of a block of prTotalRegistro codes.
  int32_t GetCodigo(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd, int32_t prTotalRegistro);
  int GetProduto(int32_t prCodEmp, int32_t prCodProd) const;
  int32_t AddFatorConversao(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd,
                            int32_t prTotalRegistro);
  static int32_t GetCodigoBanco(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd,
                                int32_t prTotalRegistro);
  int Count() const { return static_cast<int>(itens_.size()); }

 private:
  std::vector<TCadFatConvItens> itens_;
};

struct TTransacaoContabilCollectionItens {
  int32_t Empresa = 0;
  int32_t Transacao = 0;  // the last transaction number handed out
};

// Accounting transaction numbers per company. A head office and its branches
// share one number range in the database, but each company keeps its own
// item once seeded.
class TTransacaoContabilCollection {
 public:
  int32_t GetTransacaoContabil(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistro);
  int GetEmpresa(int32_t prEmpresa) const;
  int32_t AddTransacao(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistro);
  static int32_t GetTransacaoBanco(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistro);
  // The company's next request seeds again from the database.
  void DeleteTransacao(int32_t prEmpresa);

 private:
  std::vector<TTransacaoContabilCollectionItens> itens_;
};

class TDados_Empresa_RH {
 public:
  void SetEmpresa(int32_t prEmpresa) { FEmpresa = prEmpresa; }
  int32_t Empresa() const { return FEmpresa; }

 private:
  int32_t FEmpresa = 0;
};

// The companies being calculated for one payroll calculation kind. All
// registries share one lock, so of two sessions asking for the same company
// and kind only one is answered true.
class TCalculoFolha {
 public:
  explicit TCalculoFolha(std::mutex& lock) : lock_(lock) {}
  // True when the company was not registered and now is.
  bool AddEmpresa(int32_t prEmpresa);
  // An unregistered company is ignored.
  void RemoveEmpresa(int32_t prEmpresa);

 private:
  std::mutex& lock_;
  // Keyed by company code: a map rather than an array indexed by code, so a
  // large code costs no memory.
  std::map<int32_t, std::unique_ptr<TDados_Empresa_RH>> FEmpresas;
};

}  // namespace zyn::remote_methods
