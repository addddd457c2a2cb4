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

#include <chrono>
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

  // Runs of several sessions take turns under this lock file of the base
  // folder ("ae" + name + ".bin"), tried every kIntervaloTrava, from before
  // the download to the end of the run; a run that cannot have it within
  // kEsperaMaximaTrava gives up.
  static constexpr std::string_view kNomeTrava = "buscaDadosTalvoSocialWEB";
  static constexpr std::chrono::milliseconds kIntervaloTrava{100};
  static constexpr std::chrono::minutes kEsperaMaximaTrava{30};
  // Company lists of these names are never fetched by a run.
  static constexpr std::string_view kListaRetornoPrevia = "RETORNAPREVIARESCISAO";

  explicit TClasseTalvo_Social_BuscaDaWEB(AmbienteTalvo& ambiente,
                                          TSQLConnectionZYN* prDBConnection = nullptr);
  ~TClasseTalvo_Social_BuscaDaWEB() override;

  using TClasseTalvo_Social::Execute;
  // One download run: the lists released for this installation (and those
  // left in TEMP_JSON by an earlier run) into the import tables, progress to
  // the client's callback, then, with `prPreviaRescisao` and no callback,
  // the released pre-termination requests. False only when the run's lock
  // could not be had. A failure outside the single requests and storings
  // raises "Erro ao buscar informações da WEB: " + its text.
  bool Execute(bool prPreviaRescisao);
  // The work lists of a run from the portal's answer of released lists, and
  // the lists waiting in TEMP_JSON.
  void MontaListas_Liberadas(const std::string& prRetornoWEB);
  int CountCliente() const { return static_cast<int>(FListaClientesLiberadas.size()); }
  int CountCliente_TEMP() const { return static_cast<int>(FListaClientesLiberadas_TEMP.size()); }
  int CountEmpresa() const;
  int CountEmpresa_TEMP() const { return static_cast<int>(FListaEmpresasLiberadas_TEMP.size()); }
  int CountListas() const;
  const std::map<std::string, std::vector<std::string>>& ListaEmpresasLiberadas() const {
    return FListaEmpresasLiberadas;
  }
  const std::set<std::string>& ListaClientesLiberadas() const { return FListaClientesLiberadas; }

  // Released pre-termination requests: fetched through `prHTTPGet`, each
  // checked against the local data and queued for the automatic
  // calculation (VHRF_EMP_CALC_AUTO_PREV_RESC and, when complete, a
  // process-50 request in TAUTOMATIZACOES). A failed lookup raises.
  void Execute_PreviaRescisao(TIdHTTPTalvo& prHTTPGet);
  // False only when the answer is not JSON; only a non-empty array gives
  // requests.
  bool MontaListas_PreviaRescisaoLiberadas(const std::string& prRetornoWEB);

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
  // complete go back to the portal and leave the import queue. A row whose
  // company or admission id is no integer is skipped with an error row that
  // names it; any other failure raises (it ends the run).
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
  class Busca;
  friend class Busca;

  // One released pre-termination request, as read.
  struct PreviaRescisao {
    std::string empresa;      // local company
    std::string colaborador;  // an integer
    std::string motivo;       // an integer, or blank
    std::string dataNotificacao, dataRescisao;
    int diasTrabalhados = 0;
  };
  void trataPreviaRescisao(const JsonValue& prItem);
  // Whether the same request is already queued.
  bool JaCalculadoOuNaFila(const PreviaRescisao& prPrevia, bool prIncluiMotivo, int prDiasInd);
  // The queue row of a request; its key, none when the row has none.
  std::optional<int64_t> insereNaFila(const PreviaRescisao& prPrevia, int prDiasInd,
                                      std::string_view prMotivoSQL, std::string_view prErro,
                                      std::string_view prMensagemSQL);
};

}  // namespace zyn::hr_payroll
