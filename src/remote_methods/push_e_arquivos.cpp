// The push service's questions and the list of files the server could send
// (the backup folder's and the database folder's).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/layout.h"
#include "common/config/update_state.h"
#include "common/files/file_system.h"
#include "common/files/util_arquivos.h"
#include "common/text/br_format.h"
#include "common/text/util_geral.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "platform/service_control.h"
#include "remote_methods/informacoes_processos.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServicoPush = "PushZYNServico";
constexpr std::string_view kPushParado =
    "O serviço do PUSH (PushZYNServico) está PARADO no servidor, os processos automáticos de integração "
    "não serão realizados.";

// What the machine's services say of the push service; none connected: it
// does not exist.
struct EstadoPush {
  bool existe = false;
  bool rodando = false;
};

EstadoPush estadoPush(TZYNMetodos& m) {
  ServicosHost& host = m.globais().servicosHost();
  platform::ServiceManager* gerenciador = host.ligacoes().servicos;
  if (gerenciador == nullptr) return {};
  platform::TServiceHelperZYN servicos(*gerenciador, host.clock(m.globais().deps().clock),
                                       m.globais().recursosExternos().sleeper());
  EstadoPush estado;
  estado.existe = servicos.ServiceExists("", kServicoPush);
  estado.rodando =
      estado.existe && servicos.ServiceGetStatus("", kServicoPush) == platform::ServiceState::Running;
  return estado;
}

bool getPossuiPushInstalado(TZYNMetodos& m) { return estadoPush(m).existe; }

bool getPushRodando(TZYNMetodos& m) { return estadoPush(m).rodando; }

std::string getPushMessage(TZYNMetodos& m) {
  const EstadoPush estado = estadoPush(m);
  return estado.existe && !estado.rodando ? std::string(kPushParado) : std::string();
}

// The update manager's backup folder, unless it is working on the
// installation. Only the read holds the global section: the listing would
// otherwise stop every key allocation for as long as the folders take.
std::string pastaBackup(TZYNMetodos& m) {
  SecaoPID secao(m.util(), "TZYNMetodos.listaArquivosEnvioZYNDisponiveis");
  TSettings estado(InstallationLayout(m.globais().deps().baseDir), m.globais().recursosExternos().sleeper());
  if (TControlaAcessoBanco_Atualizacao(estado).emProcesso()) return {};
  TSQLQueryZYN& q = m.util().FPIDSQLQuery();
  CloseOnExit fecha(q);
  q.Close();
  q.setSQL("select bdBACKUPMovePath from TUPDATE");
  // A failed read is the call's error, never a list without the backups.
  q.openOrRaise();
  return q.IsEmpty() ? std::string() : q.Fields(0).asString().value_or("");
}

zyn::JsonValue descreveArquivo(const platform::FatosDisco& disco, const std::string& arquivo) {
  zyn::JsonValue entrada = zyn::JsonValue::object();
  std::error_code ec;
  const auto escrita = fs::last_write_time(arquivo, ec);
  const std::optional<uint64_t> tamanho = ec ? std::nullopt : disco.tamanhoArquivo(arquivo);
  if (!tamanho) {
    entrada.add("Erro", zyn::JsonValue::string(arquivo));
    return entrada;
  }
  const auto instante = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(escrita));
  entrada.add("Arquivo", zyn::JsonValue::string(arquivo));
  entrada.add("Tamanho", zyn::JsonValue::number(static_cast<int64_t>(*tamanho)));
  entrada.add("Data", zyn::JsonValue::string(br::formatDateTime(toLocal(instante))));
  return entrada;
}

// The regular, visible files of the folder, one entry each in list order.
void adicionaArquivosDaPasta(const platform::FatosDisco& disco, const std::string& pasta,
                             rpc::JsonArray& lista) {
  for (const std::string& arquivo : fListaArq(fDirBarra(pasta) + "*.*", faNormal, true, false))
    lista.value.append(descreveArquivo(disco, arquivo));
}

rpc::JsonArray listaArquivosEnvioZYNDisponiveis(TZYNMetodos& m) {
  rpc::JsonArray lista;
  const platform::FatosDisco& disco = m.globais().servicosHost().disco();
  const std::string backup = pastaBackup(m);
  std::error_code ec;
  if (!backup.empty() && fs::is_directory(backup, ec)) adicionaArquivosDaPasta(disco, backup, lista);
  const fs::path banco = caminhoArquivoBanco(m.globais().deps().connectDb.getCaminhoBanco());
  if (banco.has_parent_path()) adicionaArquivosDaPasta(disco, banco.parent_path().string(), lista);
  return lista;
}

}  // namespace

void registrarPushEArquivos(rpc::ClassDefinition<TZYNMetodos>& zyn) {
  zyn.method("getPossuiPushInstalado", &getPossuiPushInstalado, {})
      .method("getPushRodando", &getPushRodando, {})
      .method("getPushMessage", &getPushMessage, {})
      .method("listaArquivosEnvioZYNDisponiveis", &listaArquivosEnvioZYNDisponiveis, {});
}

}  // namespace zyn::remote_methods
