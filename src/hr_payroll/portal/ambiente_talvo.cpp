/*
 * Implements the portal environment. The constructor copies the server's dependencies and loads
 * the portal's secrets once. abreConexao defers to the configured factory. IncDebug appends a
 * masked address to the trace file, holding an in-process mutex and a cross-process lock file, and
 * retries each file step through tentaDebug.
 */
#include "hr_payroll/portal/ambiente_talvo.h"

#include <charconv>
#include <random>
#include <system_error>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/file_lock.h"
#include "common/files/file_stream.h"
#include "common/text/text.h"
#include "database/sql_connection.h"

namespace zyn::hr_payroll {

namespace fs = std::filesystem;

AmbienteTalvo::AmbienteTalvo(Dependencies d)
    : http_(d.http),
      carimbo_(d.carimbo),
      baseDir_(std::move(d.baseDir)),
      zynEnv_(d.paths.zynEnvFile()),
      bdcliDir_(d.paths.bdcliDir()),
      segredos_(SegredosTalvo::load(d.secrets)),
      config_(d.config),
      clock_(d.clock),
      sleeper_(d.sleeper),
      abreConexao_(std::move(d.abreConexao)) {}

std::unique_ptr<TSQLConnectionZYN> AmbienteTalvo::abreConexao() const {
  // With no factory configured, every caller that needs a database connection fails here.
  if (!abreConexao_) throw Exception("Nenhuma conexão com o banco de dados foi configurada para o portal.");
  return abreConexao_();
}

std::string AmbienteTalvo::endereco(TTipoArquivoTalvo tipo) const {
  return GetCaminhoEnvioArquivoTalvo(zynEnv_, segredos_, tipo);
}

// Returns true on the first attempt that does not throw. After each failed attempt except the
// last, it pauses a random 0 to 99 ms, so 20 failures mean 19 pauses and false.
bool AmbienteTalvo::tentaDebug(const std::function<void()>& passo) {
  std::minstd_rand sorteio(std::random_device{}());
  for (int tentativa = 1; tentativa <= kTentativasDebug; ++tentativa) {
    try {
      passo();
      return true;
    } catch (const std::exception&) {
      if (tentativa < kTentativasDebug) sleeper_.sleepFor(std::chrono::milliseconds(sorteio() % 100));
    }
  }
  return false;
}

void AmbienteTalvo::IncDebug(std::string_view endereco) {
  std::error_code ec;
  // With no BDCLI folder the call does nothing, not even touch the trace file.
  if (!fs::is_directory(bdcliDir_, ec)) return;
  try {
    const fs::path arquivo = baseDir_ / kArquivoDebug;
    // The mutex is held across locking, loading and saving, so two threads cannot interleave a
    // read and a write.
    std::lock_guard turno(turnoDepuracao_);
    // Declared outside the retry lambda so the lock is kept until the end of this try block.
    FileLock trava;
    if (!tentaDebug([&] {
          int erro = 0;
          trava = FileLock::tryAcquire(fs::path(arquivo) += ".lock", erro);
          if (!trava) throw std::system_error(erro, std::generic_category());
        }))
      return;
    std::vector<std::string> linhas;
    if (!tentaDebug([&] {
          // Cleared on every attempt, so a partial load from a failed try is not duplicated.
          linhas.clear();
          if (fs::exists(arquivo))
            TStringListHelper::loadFromFile_Compartilhado(linhas, arquivo, TextEncoding::kAnsi);
        }))
      return;
    int contador = 0;
    if (!linhas.empty()) {
      const std::string_view primeira = trim(linhas.front());
      // If the first line does not parse, contador stays 0 and the line becomes "1". For example,
      // " 7 " becomes "8".
      std::from_chars(primeira.data(), primeira.data() + primeira.size(), contador);
      linhas.front() = std::to_string(contador + 1);
    } else {
      linhas.push_back("1");
    }
    linhas.push_back(segredos_.mascara(endereco));
    // A failed save only loses this entry; the result is not checked.
    tentaDebug([&] { TStringListHelper::saveToFile_Compartilhado(linhas, arquivo, TextEncoding::kAnsi); });
  } catch (const std::exception&) {
    // The trace never fails the request it records.
  }
}

}  // namespace zyn::hr_payroll
