#pragma once
// The import of the legal tables the maker's push service sends as lines of
// text (TImportacaoTabelasPush_Servico): salário família, salário mínimo,
// INSS and IR bands into the payroll tables, SELIC and JAM into the index
// values, each written line followed by a change-log row (SP_INSERIR_LOG).
//
// Each call opens a connection of its own; statements run one by one with
// no transaction around them, so what was written before a failure stays.
//
// Two differences from the Windows program, both because any session may
// call the remote method:
// - a value that goes into the statements unquoted must be a plain SQL
//   number; a line holding another stops the import with EConvertError
//   before any of its statements runs;
// - one import per table type runs at a time (a lock per type), since two
//   pushes of one table would both pass the "already there" test and write
//   its bands twice.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "remote_methods/recursos_externos.h"

namespace zyn {
class HttpClient;
class ServerConfig;
class TSQLConnectionZYN;
}  // namespace zyn

namespace zyn::vendor_services {

enum class TTipoTabelaPush : uint8_t {
  tttpSalFamilia = 0,
  tttpSalMinimo = 1,
  tttpINSS = 2,
  tttpIR = 3,
  tttpSELIC = 4,
  tttpJAM = 5,
};

class TImportacaoTabelasPush_Servico final : public remote_methods::TImportacaoTabelasPush_Servico {
 public:
  static constexpr std::string_view kSucesso = "0;Integrado com sucesso!";
  static constexpr std::string_view kTipoNaoPreparado = "Tipo de tabela não preparada para integração.";
  // [PORTAIS] PAGINA_IP is the what-is-my-address page whose answer goes
  // into the change log (no default: without it the address is empty).
  // The address page is asked with these bounds, so that a silent page
  // cannot hold the import.
  static constexpr std::chrono::seconds kLimiteIp{5};
  // How long an import waits for another of the same table type.
  static constexpr std::chrono::minutes kEsperaImportacao{10};

  struct Dependencies {
    // A new open connection to the server's database.
    std::function<std::unique_ptr<TSQLConnectionZYN>()> abreConexao;
    const Clock& clock;
    HttpClient& http;
    ServerConfig* config = nullptr;  // [PORTAIS] PAGINA_IP; none: no address page
    // This computer's name; none: the platform's.
    std::function<std::string()> nomeComputador = {};
  };

  explicit TImportacaoTabelasPush_Servico(Dependencies dependencies);

  // Any other type answers kTipoNaoPreparado.
  std::string ExecutaAtualizacaoTabelasPeloPush(int32_t prTipoTabela,
                                                const std::vector<std::string>& prConteudoTabela) override;

  std::string integraTabelaSalFamilia(const std::vector<std::string>& prLinhas);
  std::string integraTabelaSalMinimo(const std::vector<std::string>& prLinhas);
  std::string integraTabelaINSS(const std::vector<std::string>& prLinhas);
  std::string integraTabelaIR(const std::vector<std::string>& prLinhas);
  std::string integraTabelaSELIC(const std::vector<std::string>& prLinhas);
  std::string integraTabelaJAM(const std::vector<std::string>& prLinhas);

 private:
  struct Importacao;
  std::string integra(TTipoTabelaPush tipo, const std::vector<std::string>& linhas);
  std::string enderecoIp() const;

  Dependencies deps_;
  std::array<std::timed_mutex, 6> travas_;
};

}  // namespace zyn::vendor_services
