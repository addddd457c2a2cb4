#pragma once
// The download of released portal data (TClasseTalvo_Social_BuscaDaWEB) and
// the storage of each downloaded list into the import tables the desktop HR
// module reads: the file rows (VRH_TALVO_TARQUIVO), one record row per JSON
// record (VRH_TALVO_TREGISTRO) under a key built from the entity's ids, the
// photos and document scans (VRH_TALVO_TFOTOS), time-clock calculation
// requests (TAUTOMATIZACOES) and, for preliminary admissions the office has
// already completed, rows for the portal (VRH_TALVO_TARQUIVO_EXP).
//
// Texts: a downloaded list is Windows-1252 lines; BDARQ, BDJSONVALUE and the
// export rows hold Windows-1252 bytes. Every row a storing call writes, and
// every comparison it makes, uses one instant of the clock, written with the
// engine's four decimals of a second: a row is "newer" than a call only
// when it really came later.
//
// Portal values that reach SQL unquoted must be integers (the integer mode
// of TGeraChavesServidor::valorLiteralValido); any other value takes the
// failure path its statement would have taken, without running it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hr_payroll/portal/classe_talvo_social.h"

namespace zyn::hr_payroll {

class TClasseTalvo_Social_BuscaDaWEB : public TClasseTalvo_Social {
 public:
  // The user who owns the time-clock calculation requests.
  static constexpr std::string_view kUsuarioAutomatizacao = "quelt";
  // Pending preliminary admissions integrated before this instant leave the
  // queue at the next run without any check.
  static constexpr int kAnoCorteAdmPreliminar = 2025;

  explicit TClasseTalvo_Social_BuscaDaWEB(AmbienteTalvo& ambiente, TSQLConnectionZYN* prDBConnection = nullptr);
  ~TClasseTalvo_Social_BuscaDaWEB() override;

  // Stores one downloaded list (the stream's Windows-1252 bytes) of type
  // `prCodTipoArq` under `prNomeArquivo`; `prTrataNuancias` first puts each
  // top-level object of the portal's answer on a line of its own. Status
  // changes and images go through `prHTTP`. Never raises: failures reach the
  // logs, and a failure that ends the list keeps its copy in TEMP_JSON for
  // the next run.
  virtual void GravaNaTabela_TARQUIVO(TSQLQueryZYN& prQueryExec, const std::string& prArq, int prCodTipoArq,
                                      const std::string& prNomeArquivo, TIdHTTPTalvo& prHTTP,
                                      bool prTrataNuancias);

  // Each top-level JSON object of the text on a line of its own, without the
  // "Message" wrapper or the array's brackets; a \" becomes an apostrophe.
  // Braces inside strings do not count.
  static std::vector<std::string> TrataNuanciasArquivo(const std::vector<std::string>& prArquivo);

  // Whether the company's time clock is calculated automatically and has a
  // pay-item configuration valid for the reference (yyyymm); leaves the
  // "not configured" notice pending when only the first holds.
  bool VerificaConfPonto(TSQLQueryZYN& prQueryExec, const std::string& prCodEmp, const std::string& prRefApu);
  // Queues one calculation request per run of lines of one employee, or the
  // pending notice once per list.
  void GravaAutomatizacaoPonto(TSQLQueryZYN& prQueryExec, const std::string& prCodEmp,
                               const std::string& prCodProcesso, const std::string& prRef,
                               const std::string& prCodCol, const std::string& prCodUsu, bool prApuPonto);
  // The code of the first user of that name; empty when there is none.
  std::string GetCodigoUsuario(TSQLQueryZYN& prQueryExec, std::string_view prNomeUsu);
  // At a run's start: stored preliminary admissions whose contract is now
  // complete go back to the portal and leave the import queue. A failure
  // raises (it ends the run).
  void RemoveAdmPreliminarSeJaTemCompleta();

  // Time-clock request state, kept across the lists of a run.
  bool GravouAutoPonto() const { return FGravouAutoPonto; }
  void setGravouAutoPonto(bool prValor) { FGravouAutoPonto = prValor; }
  const std::set<std::string>& ListaControleLimpaPonto() const { return FListaControleLimpaPonto; }
  void LimpaListaControleLimpaPonto() { FListaControleLimpaPonto.clear(); }

 protected:
  // Names (BDNOMARQJSON) of the released company lists, each with the
  // portal ids of its companies; and of the released client lists.
  std::map<std::string, std::vector<std::string>> FListaEmpresasLiberadas;
  std::set<std::string> FListaClientesLiberadas;
  std::optional<JsonValue> FListaPreviaRescisao;
  std::unique_ptr<TSQLQueryZYN> FQueryExec;
  std::vector<ListaJSONEmpresas> FListaEmpresasLiberadas_TEMP;
  std::vector<ItemJSONTemporario> FListaClientesLiberadas_TEMP;
  // Record keys whose older pending rows this run already superseded.
  std::set<std::string> FListaControleLimpaPonto;
  std::string FMsgConfPonto;
  bool FGravouAutoPonto = false;
  int64_t FColAtual = 0;

 private:
  class Gravacao;
  friend class Gravacao;
};

}  // namespace zyn::hr_payroll
