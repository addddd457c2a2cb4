#pragma once
// The server-side key generator. For every table and combination of parent
// values it keeps the last key handed out; the first request seeds that
// counter from the highest key stored in the table (and its trash table), and
// may prove by test inserts, rolled back, that the next keys are really free.
// Later requests are answered from memory, so rows that clients have not
// committed yet never collide. One lock serialises every call of the process;
// it is taken after the global key-allocation section (FPIDMutex) when the
// caller holds that, never before it.
//
// Names and values reach SQL text here, so they are checked first: table and
// column names must be plain identifiers that exist in the database catalogue
// and parent values must be integers or quoted string literals.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/diagnostics/incident_reports.h"
#include "common/text/datetime.h"

namespace zyn {
class DatabaseLogs;
class ExceptionHook;
class TMonitoramentoZYN;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;
}  // namespace zyn

namespace zyn::remote_methods {

struct TDadosChave {
  int32_t ChaveInicial = 0;  // the seeded value, kept for the dump
  int32_t ChaveAtual = 0;    // the last key handed out

  static TDadosChave Novo(int32_t prChave) { return {prChave, prChave}; }
  // "inicial: <ChaveInicial>; atual: <ChaveAtual>"
  std::string ToString() const;
};

// Where the generator's incidents go; an empty member files nothing.
struct RelatorioIncidentesChaves {
  // A test insert of the probe failed: an EScript the exception hook files.
  // It is handed over rather than thrown, so it is filed once whether or not
  // the hook tracks throws at that moment.
  std::function<void(const EScript&)> scriptFalhou;
  // A seeding read took more than 10 s: the error text and the complement
  // that appends the time and the statement (TMonitoramentoZYN's
  // CriaMonitoramentoESalva without a header).
  std::function<void(std::string_view, const TComplementaMonitoramentoProc&)> monitoramento;
};

// The server's wiring: the probe's EScript goes to the hook's handler (as
// the hook hands a thrown one) and the slow seed to the incident reports. A
// null argument files nothing of that kind.
RelatorioIncidentesChaves relatorioIncidentesServidor(ExceptionHook* hook,
                                                      const TMonitoramentoZYN* monitoramento);

class TGeraChavesServidor {
 public:
  static constexpr int32_t kChavesTestadas = 300;
  static constexpr int32_t kPassoColisao = 50;
  static constexpr int32_t kMaximoAcrescimo = 500;
  static constexpr int64_t kSegundosSeedLento = 10;  // more than this is reported
  // Seeding and probing hold the lock; no caller waits longer than this.
  static constexpr std::chrono::seconds kEsperaMaxima{120};
  static constexpr std::string_view kErroSeedLento = "[GeracaoChavesServidor]DemorouMaisDe10Segundos";
  static constexpr std::string_view kMarcadorDump = "FazDumpDicionarioTabelaChaves.zyn";
  static constexpr std::string_view kArquivoDump = "DumpDicionarioTabelaChaves.txt";

  struct Dependencies {
    TUtilitarioServidorZYN_ServidorInterface_Update& connectDb;
    const Clock& clock;
    DatabaseLogs* databaseLogs = nullptr;
    // Where the dump's marker file is looked for and the dump written.
    std::filesystem::path pastaDump;
    RelatorioIncidentesChaves relatorio;
  };

  explicit TGeraChavesServidor(Dependencies dependencies);
  ~TGeraChavesServidor();
  TGeraChavesServidor(const TGeraChavesServidor&) = delete;
  TGeraChavesServidor& operator=(const TGeraChavesServidor&) = delete;

  // Allocation (prChaveEspecifica below 1): reserves max(1, count) keys and
  // answers the LAST of the block. A requested key (1 or more) is answered
  // unchanged and only raises the counter. Values are SQL literal text:
  // integers or quoted strings. prIgnorarChave above 0 is left out when
  // seeding.
  int32_t GeraChaveServidor(std::string_view prTabela, const std::vector<std::string>& prCamposPKTirandoChave,
                            const std::vector<std::string>& prValoresCamposPKTirandoChave,
                            std::string_view prCampoChave, int32_t prQuantidadeChaves,
                            std::string_view prTabelaLixeira = {}, std::string_view prInsertDeTeste = {},
                            int32_t prIgnorarChave = -1, int32_t prChaveEspecifica = -1);

  // Raises unless the table exists in the catalogue and has every column.
  // Each pair is looked up once per process.
  void VerificaNomes(std::string_view prTabela, const std::vector<std::string>& prColunas);

  // Table name trimmed and upper-cased, ";", the values joined by ";"; a
  // table without parent columns ends in a single ";".
  static std::string chaveCache(std::string_view prTabela, const std::vector<std::string>& prValores);
  // What a value written unquoted into SQL may be.
  enum class ModoLiteral {
    kInteiroOuTexto,  // a decimal integer, or a quoted literal with every inner quote doubled
    kInteiro,         // a decimal integer only (an optional "-" and at most 18 digits)
    // Any SQL literal: a signed integer or decimal ("-2.5", ".5"), a quoted
    // literal as above, NULL, TRUE or FALSE (letter case aside).
    kLiteralSql,
    // A plain SQL number: an optional sign, digits, optionally "." and digits.
    kNumero,
  };
  static bool valorLiteralValido(std::string_view prValor, ModoLiteral prModo = ModoLiteral::kInteiroOuTexto);
  // A name that can only be read as one unquoted identifier.
  static bool identificadorValido(std::string_view prNome);

  // The entry of a cache key, for the dump and for tests; none when absent.
  std::optional<TDadosChave> entrada(std::string_view prChaveCache);
  // Called with every statement the generator's connection runs (tests).
  void setStatementObserver(std::function<void(std::string_view)> observer);

 private:
  void GaranteVariaveis();
  // Seeds the entry of a new cache key; a failure adds nothing.
  std::map<std::string, TDadosChave>::iterator semear(
      const std::string& chave, const std::string& tabela, const std::vector<std::string>& prCampos,
      const std::vector<std::string>& prValores, std::string_view prCampoChave,
      std::string_view prTabelaLixeira, std::string_view prInsertDeTeste, int32_t prIgnorarChave);
  void verificaNomesLocked(std::string_view prTabela, const std::vector<std::string>& prColunas);
  int32_t GetUltimaChaveDoBanco(const std::string& prTabela, const std::vector<std::string>& prCampos,
                                const std::vector<std::string>& prValores, std::string_view prCampoChave,
                                int32_t prIgnorarChave);
  int32_t TestaChaveBancoComInsert(std::string_view prInsertDeTeste, const std::vector<std::string>& prCampos,
                                   const std::vector<std::string>& prValores, std::string_view prCampoChave,
                                   int32_t prChaveInicial);
  void DumpDicionarioTabelaChaves();

  Dependencies deps_;
  std::timed_mutex Lock_;
  std::map<std::string, TDadosChave> FDicionarioTabelaChaves_;
  std::unique_ptr<TSQLConnectionZYN> FSQLConnection_;
  std::unique_ptr<TSQLQueryZYN> FSQLQuery_;
  std::set<std::string> nomesConferidos_;  // "TABLE" and "TABLE.COLUMN" found in the catalogue
  std::function<void(std::string_view)> observer_;
};

}  // namespace zyn::remote_methods
