#include "vendor_services/monitoramento.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_proxies/metodos_remotos.h"
#include "common/core/exceptions.h"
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

std::string leBytes(const fs::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  if (!entrada) throw EInOutError("Não foi possível abrir " + arquivo.string());
  std::string bytes((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  if (entrada.bad()) throw EInOutError("Não foi possível ler " + arquivo.string());
  return bytes;
}

// F becomes F with the extension ".zlb" (an old one of that name replaced);
// F goes only once its compression is written.
void comprime(const fs::path& relatorio) {
  const fs::path comprimido = fs::path(relatorio).replace_extension(".zlb");
  fs::remove(comprimido);
  const std::string bytes = leBytes(relatorio);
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
    for (const fs::path& relatorio : relatorios(envio.pastaModulos, ".tmp")) {
      if (stop.stop_requested()) break;
      comprime(relatorio);
    }
    const std::vector<fs::path> comprimidos = relatorios(envio.pastaModulos, ".zlb");
    if (comprimidos.empty()) return;
    const auto ligacao = proxies::abreLigacaoCentral(envio.config, envio.secrets, envio.banco);
    if (!ligacao) return;
    for (const fs::path& arquivo : comprimidos) {
      ligacao->proxy->EnviaMonitoramento(envio.codigoInstalacao, arquivo.string(), ArqToBase64(arquivo));
      fs::remove(arquivo);
    }
  } catch (const std::exception& e) {
    envio.log(std::string(kErroEnvioMonitoramento) + e.what());
  }
}

}  // namespace zyn::vendor_services
