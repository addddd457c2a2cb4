#pragma once
// The eSocial services the clients share through the server: event ids
// whose per-second sequence is unique across all sessions, and the event
// totals served from a copy of the event table refreshed at most every 5
// seconds. One object of the start-up holds the state of both.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::hr_payroll {

// The inscription type: 1 CNPJ, 2 CPF, 3 CAEPF, 4 CNO, 0 none.
int32_t GetTipoInscricaoEmpregador(std::string_view prInscricao);
// The CNPJ root unless the legal nature takes the whole number.
std::string GetInscricaoEmpregador(std::string_view prInscricao, int32_t prNatJur,
                                   std::string_view prInscricaoSO);
// Its digits, right-padded with "0" to at least 14.
std::string GetInscricaoEmpregadorId(std::string_view prInscricao);

class EventosESocial {
 public:
  using AbreConexao = std::function<std::unique_ptr<TSQLConnectionZYN>()>;
  EventosESocial(const Clock& clock, AbreConexao abreConexao);

  // "ID", type, inscription, the clock's "yyyymmddhhnnss" and the sequence.
  std::string GetIdEventoeSocial(std::string_view prCnpj, int32_t prNatJur);
  // The event totals of all companies, then of the company.
  JsonValue getTotais(std::string_view prData, int32_t prEmpresa);

 private:
  struct Registro {
    int32_t empresa;
    std::optional<LocalDateTime> envio;
    int32_t status;
  };
  void atualizaTotaisCache();

  const Clock& clock_;
  AbreConexao abreConexao_;
  // MutexIdEvento: the time stamp is read under it, so a call delayed
  // between reading the clock and taking the lock cannot restart the
  // sequence of a second already used.
  std::mutex MutexIdEvento_;
  std::string DataHoraUltEmissao_;
  int32_t SeqUltEmissao_ = 0;
  // FCS: the list and the refresh time.
  std::mutex FCS_;
  std::chrono::steady_clock::time_point FUltimaAtualizacao_;
  std::vector<Registro> FCacheListaTotais_;
};

}  // namespace zyn::hr_payroll
