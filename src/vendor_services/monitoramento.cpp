#include "vendor_services/monitoramento.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "client_proxies/metodos_remotos.h"
#include "common/config/server_config.h"
#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/files/bounded_read.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/hashes.h"
#include "common/text/text.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// The reports of "mon" with that extension, in name order.
std::vector<std::string> relatorios(const PastaSemLinks& mon, std::string_view extensao) {
  std::vector<std::string> lista;
  for (const PastaSemLinks::Entrada& e : mon.lista()) {
    if (e.nome.starts_with('.') || !endsWithIgnoreCase(e.nome, extensao)) continue;
    if (e.tipo == PastaSemLinks::Tipo::kArquivo) lista.push_back(e.nome);
  }
  std::sort(lista.begin(), lista.end());
  return lista;
}

// The modules on the client machines write the reports: each is read from
// the folder without following a link, and bounded before it is read.
std::string leBytes(const PastaSemLinks& mon, const std::string& nome, size_t limite,
                    PastaSemLinks::Identidade& identidade) {
  const auto arquivo = mon.abreArquivo(nome);
  if (!arquivo) throw EInOutError("Não foi possível abrir " + (mon.caminho() / nome).string());
  identidade = arquivo->identidade;
  return lerArquivoLimitado(arquivo->descritor.get(), arquivo->caminho, limite);
}

// F becomes F with the extension ".zlb" (an old one of that name replaced);
// F goes only once its compression is written.
void comprime(const PastaSemLinks& mon, const std::string& relatorio, size_t limite) {
  const std::string comprimido = fs::path(relatorio).replace_extension(".zlb").string();
  mon.removeEntrada(comprimido);
  PastaSemLinks::Identidade identidade;
  const std::string bytes = leBytes(mon, relatorio, limite, identidade);
  uLongf tamanho = compressBound(static_cast<uLong>(bytes.size()));
  std::string saida(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    throw Exception("Falha ao comprimir " + (mon.caminho() / relatorio).string());
  saida.resize(tamanho);
  // Made new and renamed into place: a link left at the name is replaced.
  mon.grava(comprimido, saida);
  mon.remove(relatorio, identidade);
}

}  // namespace

void enviaMonitoramentos(const EnvioMonitoramento& envio, std::stop_token stop) {
  try {
    const size_t limite = static_cast<size_t>(envio.config.read(settings::kArquivoClienteLimiteMb)) << 20;
    const auto mon = PastaSemLinks::abre(envio.pastaModulos).subpastaSeExiste("mon");
    if (!mon) return;
    for (const std::string& relatorio : relatorios(*mon, ".tmp")) {
      if (stop.stop_requested()) break;
      // A report past the bound stays, told once per pass; the others go on.
      try {
        comprime(*mon, relatorio, limite);
      } catch (const EArquivoGrandeDemais& e) {
        envio.log(std::string(kErroEnvioMonitoramento) + e.what());
      }
    }
    const std::vector<std::string> comprimidos = relatorios(*mon, ".zlb");
    if (comprimidos.empty()) return;
    const auto ligacao = proxies::abreLigacaoCentral(envio.config, envio.secrets, envio.banco);
    if (!ligacao) return;
    for (const std::string& arquivo : comprimidos) {
      std::string bytes;
      PastaSemLinks::Identidade identidade;
      try {
        bytes = leBytes(*mon, arquivo, limite, identidade);
      } catch (const EArquivoGrandeDemais& e) {
        envio.log(std::string(kErroEnvioMonitoramento) + e.what());
        continue;
      }
      ligacao->proxy->EnviaMonitoramento(envio.codigoInstalacao, (mon->caminho() / arquivo).string(),
                                         base64Encode(bytes));
      mon->remove(arquivo, identidade);
    }
  } catch (const std::exception& e) {
    envio.log(std::string(kErroEnvioMonitoramento) + e.what());
  }
}

}  // namespace zyn::vendor_services
