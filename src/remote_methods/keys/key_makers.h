#pragma once
// The in-memory key makers: accounts of a standard chart of accounts, DARF
// federal tax payment entries and payments, fixed-asset codes.
//
// They continue the highest key the database holds: the first request of a
// company (or chart, or DARF) in the process asks the database, the next ones
// count in memory. They are never refreshed, so the callers' own inserts are
// what keeps memory and database in step. They take no lock of their own:
// every caller holds the global key-allocation section for the whole call
// and passes in that section's query, on which the key statements run (the
// method unit's EstadoChaves owns one of each, reached inside the section).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/text/server_shared.h"

namespace zyn {

class TSQLQueryZYN;

// The key statements, exactly as the server sends them: a head, then the four
// texts of the key procedure maxzyn (key column, column list, condition,
// table text) as quoted literals separated by "," without blanks. The
// conditions pad each column name so that the "=" signs line up.
namespace key_statements {
std::string GetChaveDarf(int32_t prEmpresa);
std::string GetChavePgtoDarf(int32_t prEmpresa, int32_t prTotalRegistros);
std::string GetNovaOrdem(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
                         int32_t prQuota);
std::string GetNovoCodigoPagamento(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                                   int32_t prReferencia, int32_t prQuota);
std::string GetCodigoBem(int32_t prEmpresa, int32_t prTotalRegistro);
std::string PlanoCadastrado(int32_t prPlano);
std::string GetNovaContaPlano(int32_t prPlano);
}  // namespace key_statements

// Counters are signed 32-bit; 0 means "not yet taken from the database". A
// counter that would pass the 32-bit range raises EIntOverflow rather than
// hand out a key that wrapped round.

class TPlanoContas_Dados;

// One account code issued for a chart.
class TContas_do_Plano {
 public:
  TContas_do_Plano(int32_t conta, TPlanoContas_Dados& plano) : FConta(conta), FPlanoContas_Dados(&plano) {}
  int32_t Conta() const { return FConta; }
  TPlanoContas_Dados& PlanoContas_Dados() const { return *FPlanoContas_Dados; }

 private:
  int32_t FConta;
  TPlanoContas_Dados* FPlanoContas_Dados;  // not owned
};

// One standard chart of accounts: its number and the last account code issued
// (0: none yet).
class TPlanoContas_Dados {
 public:
  explicit TPlanoContas_Dados(int32_t plano) : FPlano(plano) {}
  TPlanoContas_Dados(const TPlanoContas_Dados&) = delete;
  TPlanoContas_Dados& operator=(const TPlanoContas_Dados&) = delete;

  int32_t Plano() const { return FPlano; }
  int32_t Conta() const { return FConta; }

  // The next account code: the chart's highest stored code + 1 at the first
  // request of the process, then one more each time.
  TContas_do_Plano& GetNovaConta(TSQLQueryZYN& query);
  // Asks the database for the highest stored code (an empty chart gives 1).
  TContas_do_Plano& GetNovaContaPlano(TSQLQueryZYN& query);
  TContas_do_Plano& AddConta(int32_t prConta);

 private:
  int32_t FPlano;
  int32_t FConta = 0;
  // Keyed by code, where the Windows programs indexed an array by code - 1.
  std::map<int32_t, std::unique_ptr<TContas_do_Plano>> FContas_do_Plano;
};

class TPlanoContas {
 public:
  // The chart, asking the database whether it exists the first time; raises
  // zyn::Exception "Plano de contas <n> não cadastrado!" when it does not
  // (and asks again on the next call).
  TPlanoContas_Dados& GetItem(TSQLQueryZYN& query, int32_t Index);
  bool IsPlano(int32_t prPlano) const { return FPlanos.contains(prPlano); }
  bool PlanoCadastrado(TSQLQueryZYN& query, int32_t prPlano);
  TPlanoContas_Dados& Add(int32_t prPlano);

 private:
  // Keyed by chart number, where the Windows programs indexed an array by
  // number - 1; charts below 1 need no special case.
  std::map<int32_t, std::unique_ptr<TPlanoContas_Dados>> FPlanos;
};

// One DARF entry: four counters and the values that identify it (the order
// identifies it too when payment codes are looked up).
class TDarfPadrao_Dados {
 public:
  int32_t ChaveDarf() const { return FChaveDarf; }
  int32_t ChavePgtoDarf() const { return FChavePgtoDarf; }
  int32_t Ordem() const { return FOrdem; }
  int32_t CodigoPagamento() const { return FCodigoPagamento; }
  int32_t Empresa() const { return FEmpresa; }
  int32_t Imposto() const { return FImposto; }
  int32_t Periodo() const { return FPeriodo; }
  int32_t Referencia() const { return FReferencia; }
  int32_t Quota() const { return FQuota; }

 private:
  friend class TDarfPadrao;
  int32_t FChaveDarf = 0;
  int32_t FChavePgtoDarf = 0;
  int32_t FOrdem = 0;
  int32_t FCodigoPagamento = 0;
  int32_t FEmpresa = 0;
  int32_t FImposto = 0;
  int32_t FPeriodo = 0;
  int32_t FReferencia = 0;
  int32_t FQuota = 0;
};

// All DARF entries of the process. Each operation answers the entry; the
// caller reads the counter it asked for. When a key statement fails nothing
// is appended and no counter changes.
class TDarfPadrao {
 public:
  // ChaveDarf: the next BDCHAVEDARF of TDARFPADRAO for the company.
  TDarfPadrao_Dados& GetChaveDarf(TSQLQueryZYN& query, int32_t prEmpresa);
  // ChavePgtoDarf: reserves a block of prTotalRegistros payment keys of the
  // company (BDCHAVEPGTODARF of TDARFGERPGTO) and answers the block's last.
  TDarfPadrao_Dados& GetChavePgtoDarf(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistros);
  // Ordem: the next BDORDEM of the DARF of those five values, counted on
  // from the highest order of the entries that hold them.
  TDarfPadrao_Dados& GetNovaOrdem(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prImposto,
                                  int32_t prPeriodo, int32_t prReferencia, int32_t prQuota);
  // CodigoPagamento: the next payment code BDCODPGTO of the DARF of those
  // six values.
  TDarfPadrao_Dados& GetNovoCodigoPagamento(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prImposto,
                                            int32_t prPeriodo, int32_t prOrdem, int32_t prReferencia,
                                            int32_t prQuota);

  // Position of the last entry with these values (with or without the
  // order), -1 when none.
  int IsDarf(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem, int32_t prReferencia,
             int32_t prQuota) const;
  int IsDarf(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
             int32_t prQuota) const;
  // Appends an entry with these values and every counter 0 (the second form
  // sets the order).
  TDarfPadrao_Dados& Add(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
                         int32_t prQuota);
  TDarfPadrao_Dados& Add(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                         int32_t prReferencia, int32_t prQuota);

  int Count() const { return static_cast<int>(FDarfPadrao.size()); }
  const TDarfPadrao_Dados& Items(int index) const { return *FDarfPadrao.at(index); }

 private:
  // Entries keep their address while the list grows: callers hold them.
  std::vector<std::unique_ptr<TDarfPadrao_Dados>> FDarfPadrao;
};

class TBem_Dados {
 public:
  explicit TBem_Dados(int32_t empresa) : FEmpresa(empresa) {}
  int32_t Empresa() const { return FEmpresa; }
  int32_t CodigoBem() const { return FCodigo; }

 private:
  friend class TBem;
  int32_t FEmpresa;
  int32_t FCodigo = 0;
};

class TBem {
 public:
  // CodigoBem: reserves a block of prTotalRegistro fixed-asset codes of the
  // company (BDCODBEM of EMPRESAS_TBEM) and answers the block's last.
  TBem_Dados& GetCodigoBem(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistro);
  int IsBem(int32_t prEmpresa) const;
  TBem_Dados& Add(int32_t prEmpresa);

 private:
  std::vector<std::unique_ptr<TBem_Dados>> FBem_Dados;
};

}  // namespace zyn
