#pragma once
// The driver of the outside SPED validator: requests handed over as JSON
// files in a folder beside the server, results read back from the
// validator's JSON files. Offered to code running in the same process; no
// remote method calls it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/text/datetime.h"

namespace zyn::tax_books {

enum class TTipoSped { tsECD, tsECF, tsFiscal, tsContribuicoes };

struct TDadosValidacao {
  int32_t Id = 0;
  std::string ArquivoImportacao;
  std::string CaminhoPrograma;
  std::string PastaPDF;
  TTipoSped Rotina = TTipoSped::tsECD;
  std::string CaminhoArquivosAnteriores;
  std::string CNPJ;
  LocalDateTime DataIncial{};
  LocalDateTime DataFinal{};
};

enum class TTipoRetorno { trNenhum, trRegistro, trDataReboot, trStatus };

struct TRetornoValidacaoSped {
  std::string NomeArquivo;
  TTipoRetorno TipoRetorno = TTipoRetorno::trNenhum;
  // In UTC.
  std::chrono::sys_time<std::chrono::seconds> DataReboot{};
  std::string Computador;
  std::string Usuario;
  int32_t Id = 0;
  bool Ok = false;
  std::string CaminhoPDF;
  std::string Erro;
  std::string ErroCompleto;
  std::string Status;
};

class TUtilValidacaoSped {
 public:
  // `pastaModulos` is the base folder.
  explicit TUtilValidacaoSped(std::filesystem::path pastaModulos);

  // <base>/validacao_sped/<host>_<user>/; empty arguments: this machine and
  // this process's user. Created when asked for.
  std::filesystem::path GetPastaUsuario(std::string prPCName = {}, std::string prWinUser = {}) const;
  // <base>/validacao_sped/, created when asked for.
  std::filesystem::path GetPastaPrincipal() const;

  // Writes "<Id>.json" to the user folder in Windows-1252, through a
  // temporary file renamed into place.
  void SalvarArquivoValidacaoSped(const TDadosValidacao& prDados, std::string prPCName = {},
                                  std::string prWinUser = {}) const;
  // "devefechar.txt" in the user folder.
  void AvisaSpedQuePodeFechar(std::string prPCName = {}, std::string prWinUser = {}) const;
  // The first "*.json" of the main folder (by name, any letter case); the
  // file stays where it is.
  TRetornoValidacaoSped LerRetornoValidacaoSped() const;

 private:
  std::filesystem::path pastaModulos_;
};

}  // namespace zyn::tax_books
