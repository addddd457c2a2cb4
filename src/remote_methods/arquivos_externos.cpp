// Files the methods hand to the database server, the integration folder,
// the update manager and the bridge server.

#include <fstream>

#include "common/config/layout.h"
#include "common/diagnostics/exception_hook.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/datetime.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "platform/current_process.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// The external-table file of an import, beside the database file; none
// when the database lies on another machine.
std::optional<fs::path> arquivoExterno(TMetodosPadrao& metodos, int32_t prIDImportacao) {
  const RecursosExternos& r = metodos.globais().recursosExternos();
  const std::string banco = r.ler(settings::kDatabase);
  const std::string ip = r.ler(settings::kIpDns);
  if (!r.ehMaquinaLocal(ip)) return std::nullopt;
  const fs::path pasta = fs::path(banco).parent_path() / "DadosBanco";
  return pasta / (metodos.getAbrvModulo() + "_" + std::to_string(platform::currentProcessId()) + "_" +
                  std::to_string(prIDImportacao) + ".tmp");
}

void gravaBytes(const fs::path& arquivo, std::string_view bytes) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EInOutError("Não foi possível gravar o arquivo " + arquivo.string());
}

}  // namespace

bool TMetodosPadrao::GerarExternalFile(int32_t prIDImportacao, rpc::JsonArray prArquivo) {
  try {
    const auto arquivo = arquivoExterno(*this, prIDImportacao);
    if (!arquivo) return false;
    std::string conteudo;
    for (const zyn::JsonValue& linha : prArquivo.value.elements()) {
      if (!linha.isString()) throw EInvalidArgument("As linhas do arquivo devem ser textos.");
      conteudo += toWin1252(linha.text());
      conteudo += "\r\n";
    }
    fs::create_directories(arquivo->parent_path());
    gravaBytes(*arquivo, conteudo);
    return true;
  } catch (const std::exception& e) {
    globais().recursosExternos().logMensagemErro(
        "Erro ao gerar arquivo External File: " + getClassAndMessage(e) + ".");
    return false;
  }
}

void TMetodosPadrao::ApagarExternalFile(int32_t prIDImportacao) {
  try {
    const auto arquivo = arquivoExterno(*this, prIDImportacao);
    if (arquivo) fs::remove(*arquivo);
  } catch (const std::exception& e) {
    globais().recursosExternos().logMensagemErro(
        "Erro ao apagar arquivo External File: " + getClassAndMessage(e) + ".");
  }
}

std::string TZYNMetodos::CreateExternalFile(const std::string& prTerminal) {
  // The name becomes part of a path: a separator or NUL would leave the
  // folder or cut the name.
  if (prTerminal.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw EInvalidArgument("Nome de terminal inválido para o arquivo de integração.");
  SecaoPID secao(util(), "TZYNMetodos.CreateExternalFile");
  // The share's folder is walked without following a link, and the marker
  // is made new and renamed into place: a link someone left at the name is
  // replaced, never written through.
  const PastaSemLinks pasta = PastaSemLinks::abre(InstallationLayout(globais().deps().baseDir).modulesDir())
                                  .subpasta("Integracao", true);
  const std::string nome =
      fTiraAcentos(prTerminal) +
      br::formatDateTime(globais().recursosExternos().clock().now(), "yyyymmddhhnnsszzz") + ".tmp";
  pasta.grava(nome, "");
  return (pasta.caminho() / nome).string();
}

void TZYNMetodos::DeleteFileBridgeZYN(const std::string& AFileName) {
  globais().recursosExternos().bridge().ExcluirArquivo(AFileName);
}

void TZYNMetodos::enviaArquivoBancoZYN(const std::string& prArquivo) {
  try {
    globais().recursosExternos().enviaArquivoBancoZYN(prArquivo);
  } catch (const std::exception& e) {
    // The client is not told: the upload is the manager's business.
    globais().recursosExternos().logMensagemErro("Erro ao enviar o arquivo do banco ao Gerenciador: " +
                                                 getClassAndMessage(e));
  }
}

}  // namespace zyn::remote_methods
