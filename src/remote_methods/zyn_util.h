#pragma once
// The global key-allocation section: one process-wide, re-entrant section
// over a dedicated connection and one query on it. Keys that several
// sessions could hand out at once, and short global queries, run inside it:
//
//   util.IniciaTransacaoZYN_PID("TZYNMetodos.GetChaveProcesso");  // before the try
//   try { ... util.FPIDSQLQuery() ... } catch (...) { util.FinalizaTransacaoZYN_PID(name, -1); throw; }
//   util.FinalizaTransacaoZYN_PID(name, -1);
//
// (or the SecaoPID guard below). A failing entry has already left the
// section, so the entry stays outside the block that leaves.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "common/core/exceptions.h"
#include "database/sql_connection.h"

namespace zyn {
class TSQLQueryZYN;
}  // namespace zyn

namespace zyn::remote_methods {

class TServidorMetodosGlobais;

class TZYN_Util {
 public:
  // A section held this long or longer leaves a report beside the executable.
  static constexpr double kSegundosLento = 3.0;
  static constexpr std::string_view kPrefixoRelatorioLento = "DEBUG_TCRITICALSECTIONLENTO_";

  explicit TZYN_Util(TServidorMetodosGlobais& globais) : globais_(globais) {}

  // Enters the section (waiting without limit; the holder may enter again),
  // then checks the PID connection with "select * from TVERSAOFDB" and
  // reopens it when the check fails (a closed connection is reopened
  // without the check, which would attach on its own). When the reopen
  // fails the entry logs "<prProcesso> Thread <id> - Exception(Leave)",
  // leaves the section once and raises the reopen's error; the callers that
  // were already waiting for the section then raise that same error without
  // attaching again, so with the engine away each waits for one attach at
  // most, not for one per caller ahead of it. Always answers 0.
  int32_t IniciaTransacaoZYN_PID(std::string_view prProcesso);
  // Leaves the section once, then measures from this thread's latest entry
  // on the monotonic clock and writes the slow-section report when held for
  // kSegundosLento or more. Never raises. `prPID` is not used.
  void FinalizaTransacaoZYN_PID(std::string_view prProcesso, int32_t prPID);

  // The PID connection and query. They raise when another thread holds the
  // section; the holder, and anyone while nobody holds it, get the object.
  TSQLConnectionZYN& FPIDConnection();
  TSQLQueryZYN& FPIDSQLQuery();

  // Whether the company exists in TEMPRESAS, asked on the given query
  // (closed again afterwards).
  static bool EmpresaCadastrada(TSQLQueryZYN& prQuery, int32_t prEmpresa);

 private:
  void registrarEntrada();
  // Under the section: closes and opens the PID connection, keeping the
  // outcome for the callers waiting meanwhile.
  void reabre(TSQLConnectionZYN& conexao);
  std::chrono::steady_clock::time_point inicioDaThread(bool remover);
  void gravarRelatorioLento(std::string_view prProcesso, double segundos);

  TServidorMetodosGlobais& globais_;
  // Reopens of the PID connection that ended, read before a caller waits
  // for the section; the error of the latest when it failed (none when it
  // opened), read and written inside the section.
  std::atomic<uint64_t> reaberturas_{0};
  std::optional<TDBXError_ZYN> falhaReabertura_;
  std::mutex inicioMutex_;  // guards inicio_
  std::unordered_map<std::thread::id, std::chrono::steady_clock::time_point> inicio_;
};

// Holds the section for a scope, with the entry and exit above.
class SecaoPID {
 public:
  SecaoPID(TZYN_Util& util, std::string processo) : util_(util), processo_(std::move(processo)) {
    util_.IniciaTransacaoZYN_PID(processo_);
  }
  ~SecaoPID() { util_.FinalizaTransacaoZYN_PID(processo_, -1); }
  SecaoPID(const SecaoPID&) = delete;
  SecaoPID& operator=(const SecaoPID&) = delete;

 private:
  TZYN_Util& util_;
  std::string processo_;
};

}  // namespace zyn::remote_methods
