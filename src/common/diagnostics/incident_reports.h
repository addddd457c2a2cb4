#pragma once
// Incident reports: small mail messages, saved as ".tmp" files in the
// monitoring folder, that tell the maker what went wrong on an installation
// (client, version, error, machine and, for errors, the call stack). A
// separate vendor-service client uploads the files of that folder.
//
// The saved form is a MIME message: Subject, MIME-Version, a text/plain body
// in Windows-1252, quoted-printable, with CR LF line ends; a complement that
// adds attachments makes it multipart/mixed with Base64 parts. The server has
// no desktop, so no report carries a screen image, and no printers: the
// printer line always reads "Nenhuma impressora padrão selecionada.".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {

class InstallationLayout;
namespace acesso_exclusivo {
class AcessoExclusivoProcesso;
}

// The machine as a report describes it; the platform layer reads it from the
// system (platform/system_facts.h).
struct SystemDescription {
  std::string sistemaOperacional;  // "Desconhecido" when unreadable
  std::string processador;         // "Desconhecido" when unreadable
  std::string nomeMicro;
  std::string usuarioWindows;    // the server's user
  int64_t memoriaUtilizada = 0;  // resident bytes of this process
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual SystemDescription describe() const = 0;
};

// What building and saving a report needs of the process: the clock of the
// subject's time, the machine's description and the temporary-name allocator
// (SEQTMP.INI) that gives each file its unique name.
struct IncidentEnvironment {
  const Clock& clock;
  const SystemFacts& facts;
  const acesso_exclusivo::AcessoExclusivoProcesso& processo;
};

enum class TClasseMonitoramento {
  cmMonitoramentoCallStack,                    // "AV"
  cmMonitoramentoErroBackup,                   // "[ERROBACKUP]"
  cmMonitoramentoSucessoBackup,                // "[SUCESSOBACKUP]"
  cmServidorAplicacaoBancoMaquinasDiferentes,  // "[SRVBANCODIF]"
};

// A report before it is saved. Texts are UTF-8; the body's line breaks are
// CR LF.
class IncidentMessage {
 public:
  struct Attachment {
    std::string fileName;
    std::string contentType;
    std::string bytes;
  };

  std::string subject;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added by complements
  std::vector<Attachment> attachments;

  // The lines of the saved message, all ASCII.
  std::vector<std::string> mimeLines() const;
};

// Receives the finished message before it is saved and may add to it.
using TComplementaMonitoramentoProc = std::function<void(IncidentMessage&)>;

// The modules folder's "mon": where reports are saved and from where the
// uploader takes them. Not created here.
std::filesystem::path pastaMonitoramentos(const InstallationLayout& layout);

// Builds a report of the kind with `prCorpoEmailMonitoramento` as the kind's
// own text. An unknown kind raises zyn::Exception "Esteriótipo de classe de
// monitoramento não implementada!".
IncidentMessage internalCriaMonitoramento(const IncidentEnvironment& ambiente, std::string_view prSistema,
                                          int32_t prCodCliente, std::string_view prNomeCliente,
                                          std::string_view prVersaoSistema, std::string_view prErro,
                                          std::string_view prCorpoEmailMonitoramento,
                                          std::string_view prUsuSistema,
                                          const TComplementaMonitoramentoProc& prComplemento,
                                          TClasseMonitoramento prClasseMonitoramento);
// The call-stack kind: CR LF, "Call stack:" and the stack text.
IncidentMessage CriaMonitoramentoID(const IncidentEnvironment& ambiente, std::string_view prSistema,
                                    int32_t prCodCliente, std::string_view prNomeCliente,
                                    std::string_view prVersaoSistema, std::string_view prErro,
                                    std::string_view prCab, std::string_view prUsuSistema,
                                    const TComplementaMonitoramentoProc& prComplemento);
// The backup-error kind: CR LF and the message body.
IncidentMessage CriaMonitoramentoErroBackupNivra(const IncidentEnvironment& ambiente,
                                                 std::string_view prSistema, int32_t prCodCliente,
                                                 std::string_view prNomeCliente,
                                                 std::string_view prVersaoSistema, std::string_view prErro,
                                                 std::string_view prCorpoMensagem,
                                                 std::string_view prUsuSistema,
                                                 const TComplementaMonitoramentoProc& prComplemento);

// Saves the message under a new unique ".tmp" name of the folder, trying up
// to `tentativas` times one right after the other; every failure is
// swallowed (a missing folder loses the report). True when saved.
bool salvaMonitoramento(const IncidentMessage& mensagem, const std::filesystem::path& pasta,
                        const acesso_exclusivo::AcessoExclusivoProcesso& processo, int tentativas);

// The installation's identity and the operations that report with it. The
// start-up makes one and fills the identity once, before other threads use
// it.
class TMonitoramentoZYN {
 public:
  static constexpr int kTentativasSalvar = 6;

  struct Identificacao {
    std::filesystem::path WP_PASTA_MONITORAMENTOS;
    std::string WP_SISTEMA;
    int32_t WP_COD_CLIENTE = 0;  // 0: unknown
    std::string WP_NOME_CLIENTE;
    std::string WP_VERSAO_SISTEMA;
    std::string WP_USU_SISTEMA;
  };

  explicit TMonitoramentoZYN(IncidentEnvironment ambiente) : ambiente_(ambiente) {}

  void setIdentificacao(Identificacao identificacao) { id_ = std::move(identificacao); }
  const Identificacao& identificacao() const { return id_; }

  // Saved when the client code is not 0 or the error contains
  // "PK_VKRD_EMPRESAS_TLAN".
  void CriaMonitoramentoESalva(std::string_view prErro, std::string_view prCab,
                               const TComplementaMonitoramentoProc& prComplemento = {}) const;
  // These three are saved only when the client code is not 0.
  void CriaMonitoramentoErroBackupNivraESalva(std::string_view prErro, std::string_view prCorpoMensagem,
                                              const TComplementaMonitoramentoProc& prComplemento = {}) const;
  void CriaMonitoramentoServidorBancoDiferentesESalva() const;
  void CriaMonitoramentoSucessoManutencaoBaseNivraESalva() const;

 private:
  void salva(const IncidentMessage& mensagem) const;

  IncidentEnvironment ambiente_;
  Identificacao id_;
};

}  // namespace zyn
