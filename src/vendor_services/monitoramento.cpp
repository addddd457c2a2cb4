#include "vendor_services/monitoramento.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_proxies/metodos_remotos.h"
#include "common/config/server_config.h"
#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/files/bounded_read.h"
#include "common/text/hashes.h"
#include "common/text/text.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// The reports of "mon" with that extension, in name order.
std::vector<fs::path> relatorios(const fs::path& pastaModulos, std::string_view extensao) {
  std::vector<fs::path> lista;
  std::error_code ec;
  for (fs::directory_iterator it(pastaModulos / "mon", ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    std::error_code tipo;
    if (nome.starts_with('.') || !endsWithIgnoreCase(nome, extensao)) continue;
    if (it->is_symlink(tipo) || !it->is_regular_file(tipo)) continue;
    lista.push_back(it->path());
  }
  std::sort(lista.begin(), lista.end());
  return lista;
}

// The modules on the client machines write the reports: each is bounded
// before it is read.
std::string leBytes(const fs::path& arquivo, size_t limite) {
  std::optional<std::string> bytes = lerArquivoLimitado(arquivo, limite);
  if (!bytes) throw EInOutError("Não foi possível abrir " + arquivo.string());
  return std::move(*bytes);
}

// F becomes F with the extension ".zlb" (an old one of that name replaced);
// F goes only once its compression is written.
void comprime(const fs::path& relatorio, size_t limite) {
  const fs::path comprimido = fs::path(relatorio).replace_extension(".zlb");
  fs::remove(comprimido);
  const std::string bytes = leBytes(relatorio, limite);
  uLongf tamanho = compressBound(static_cast<uLong>(bytes.size()));
  std::string saida(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    throw Exception("Falha ao comprimir " + relatorio.string());
  saida.resize(tamanho);
  {
    std::ofstream gravacao(comprimido, std::ios::binary | std::ios::trunc);
    gravacao.write(saida.data(), static_cast<std::streamsize>(saida.size()));
    gravacao.close();
    if (!gravacao) throw EInOutError("Não foi possível gravar " + comprimido.string());
  }
  fs::remove(relatorio);
}

}  // namespace

void enviaMonitoramentos(const EnvioMonitoramento& envio, std::stop_token stop) {
  try {
    const size_t limite = static_cast<size_t>(envio.config.read(settings::kArquivoClienteLimiteMb)) << 20;
    for (const fs::path& relatorio : relatorios(envio.pastaModulos, ".tmp")) {
      if (stop.stop_requested()) break;
      // A report past the bound stays, told once per pass; the others go on.
      try {
        comprime(relatorio, limite);
      } catch (const EArquivoGrandeDemais& e) {
        envio.log(std::string(kErroEnvioMonitoramento) + e.what());
      }
    }
    const std::vector<fs::path> comprimidos = relatorios(envio.pastaModulos, ".zlb");
    if (comprimidos.empty()) return;
    const auto ligacao = proxies::abreLigacaoCentral(envio.config, envio.secrets, envio.banco);
    if (!ligacao) return;
    for (const fs::path& arquivo : comprimidos) {
      std::string bytes;
      try {
        bytes = leBytes(arquivo, limite);
      } catch (const EArquivoGrandeDemais& e) {
        envio.log(std::string(kErroEnvioMonitoramento) + e.what());
        continue;
      }
      ligacao->proxy->EnviaMonitoramento(envio.codigoInstalacao, arquivo.string(), base64Encode(bytes));
      fs::remove(arquivo);
    }
  } catch (const std::exception& e) {
    envio.log(std::string(kErroEnvioMonitoramento) + e.what());
  }
}

}  // namespace zyn::vendor_services
