/*
 * Reads and checks the provider modules' list files. carregaListaModulo reads <classe>.tsv whole
 * and requires the exact header on the first line. It turns each further line into a
 * ComponenteModulo through componente and refuses names repeated in any letter case.
 * carregaListasModulos does this for every class in rpc::kProviderModuleClasses, so the first bad
 * file stops the whole load. Every failure raises EListaModuloInvalida naming the file and, for
 * content errors, the 1-based line.
 */
#include "server_host/provider_lists.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>

#include "common/text/text.h"
#include "rpc/server_classes.h"

namespace zyn::server_host {

namespace {

constexpr size_t kColunas = 7;
constexpr std::array<std::string_view, 4> kTipos = {"pair", "dataset", "provider", "other"};

[[noreturn]] void falha(const std::filesystem::path& arquivo, size_t linha, const std::string& motivo) {
  throw EListaModuloInvalida("Lista do módulo inválida: " + arquivo.string() + ", linha " +
                             std::to_string(linha) + ": " + motivo);
}

std::string leArquivo(const std::filesystem::path& arquivo) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(arquivo, ec))
    throw EListaModuloInvalida("Lista do módulo não encontrada: " + arquivo.string());
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream texto;
  texto << in.rdbuf();
  // A stream left neither good nor at end of file, as after a failed open, counts as unreadable.
  if (!in.good() && !in.eof()) throw EListaModuloInvalida("Lista do módulo ilegível: " + arquivo.string());
  return texto.str();
}

ComponenteModulo componente(const std::filesystem::path& arquivo, size_t numero, const std::string& linha) {
  const std::vector<std::string> campos = splitAll(linha, '\t');
  if (campos.size() != kColunas)
    falha(arquivo, numero, std::to_string(campos.size()) + " colunas, esperadas " + std::to_string(kColunas));

  ComponenteModulo c;
  // The first column is kind:class, so "pair:TSQLDataSet" gives tipo "pair" and classeComponente
  // "TSQLDataSet". With no colon the class stays empty and the line is refused below.
  const size_t doisPontos = campos[0].find(':');
  c.tipo = campos[0].substr(0, doisPontos);
  if (doisPontos != std::string::npos) c.classeComponente = campos[0].substr(doisPontos + 1);
  if (std::find(kTipos.begin(), kTipos.end(), c.tipo) == kTipos.end() || c.classeComponente.empty())
    falha(arquivo, numero, "tipo de componente inválido \"" + campos[0] + "\"");
  c.dataset = campos[1];
  c.commandText = campos[2];
  // Only the exact texts "1" and "-1" pass; "0" or " 1" fail the line.
  if (campos[3] == "1")
    c.maxBlobSize = 1;
  else if (campos[3] == "-1")
    c.maxBlobSize = -1;
  else
    falha(arquivo, numero, "MaxBlobSize inválido \"" + campos[3] + "\"");
  c.dbxCommandType = campos[4];
  if (!c.dbxCommandType.empty() && c.dbxCommandType != "Dbx.SQL")
    falha(arquivo, numero, "tipo de comando inválido \"" + c.dbxCommandType + "\"");
  c.provider = campos[5];
  c.providerOptions = campos[6];

  // A pair needs both names, a dataset and an other need a dataset name and no provider, and a
  // provider needs only its provider name, its dataset column possibly empty.
  const bool temDataset = c.tipo != "provider";
  const bool temProvider = c.tipo == "pair" || c.tipo == "provider";
  if (temDataset && c.dataset.empty()) falha(arquivo, numero, "componente sem nome de dataset");
  if (temProvider && c.provider.empty()) falha(arquivo, numero, "componente sem nome de provider");
  if (!temProvider && !c.provider.empty()) falha(arquivo, numero, "provider num componente sem provider");
  return c;
}

}  // namespace

ListaModulo carregaListaModulo(const std::filesystem::path& pasta, std::string_view classe) {
  const std::filesystem::path arquivo = pasta / (std::string(classe) + ".tsv");
  const std::vector<std::string> linhas = splitLines(leArquivo(arquivo));
  if (linhas.empty() || linhas[0] != kCabecalhoListaModulo) falha(arquivo, 1, "cabeçalho inválido");

  ListaModulo lista{std::string(classe), {}};
  // Component names of a form are unique without regard to letter case.
  std::set<std::string> nomes;
  auto registraNome = [&](const std::string& nome, size_t numero) {
    if (!nomes.insert(upperAscii(nome)).second)
      falha(arquivo, numero, "componente repetido \"" + nome + "\"");
  };
  for (size_t i = 1; i < linhas.size(); ++i) {
    ComponenteModulo c = componente(arquivo, i + 1, linhas[i]);
    // Datasets and providers share one name set, so a dataset and a provider of the same name also
    // clash.
    if (c.tipo != "provider") registraNome(c.dataset, i + 1);
    if (!c.provider.empty()) registraNome(c.provider, i + 1);
    lista.componentes.push_back(std::move(c));
  }
  return lista;
}

std::vector<ListaModulo> carregaListasModulos(const std::filesystem::path& pasta) {
  std::vector<ListaModulo> listas;
  listas.reserve(rpc::kProviderModuleClasses.size());
  for (std::string_view classe : rpc::kProviderModuleClasses)
    listas.push_back(carregaListaModulo(pasta, classe));
  return listas;
}

}  // namespace zyn::server_host
