/*
 * Turns a key-service row's texts into argument positions and checked names, then maps each call's
 * values onto one generator call. resolve parses the row once and raises std::logic_error naming
 * the row on any mismatch. geraChave needs a row from resolve and values in the row's argument
 * order.
 */
#include "accounting_finance/accounting/linhas_chaves.h"

#include <stdexcept>

#include "common/text/text.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::TGeraChavesServidor;

// Splits on blanks and drops the empty pieces, so repeated or edge blanks add no argument; an
// empty text gives no names.
std::vector<std::string> palavras(std::string_view texto) {
  std::vector<std::string> r;
  for (std::string& p : splitAll(texto, ' '))
    if (!p.empty()) r.push_back(std::move(p));
  return r;
}

[[noreturn]] void falha(const LinhaChave& l, const std::string& motivo) {
  throw std::logic_error("key service " + std::string(l.metodo) + ": " + motivo);
}

// Answers the first argument with that name, so a repeated name always maps to its first position;
// an unknown name raises.
size_t posicao(const LinhaChave& l, const std::vector<std::string>& nomes, std::string_view nome) {
  for (size_t i = 0; i < nomes.size(); ++i)
    if (nomes[i] == nome) return i;
  falha(l, "no argument " + std::string(nome));
}

std::string identificador(const LinhaChave& l, std::string_view nome) {
  if (!TGeraChavesServidor::identificadorValido(nome)) falha(l, "invalid name " + std::string(nome));
  return std::string(nome);
}

}  // namespace

LinhaResolvida resolve(const LinhaChave& linha) {
  LinhaResolvida r;
  r.linha = &linha;
  r.nomes = palavras(linha.argumentos);
  if (r.nomes.size() > detail::kMaximoArgumentos) falha(linha, "too many arguments");
  r.tabela = identificador(linha, linha.tabela);
  r.campoChave = identificador(linha, linha.campoChave);
  for (const std::string& par : palavras(linha.pais)) {
    const size_t igual = par.find('=');
    if (igual == std::string::npos) falha(linha, "parent without argument: " + par);
    r.colunasPais.push_back(identificador(linha, std::string_view(par).substr(0, igual)));
    // A pair "BDX=prA" maps column BDX to prA's position; everything after the first '=' is taken
    // as the argument name.
    r.argumentosPais.push_back(posicao(linha, r.nomes, std::string_view(par).substr(igual + 1)));
  }
  if (!linha.quantidade.empty()) r.quantidade = static_cast<int>(posicao(linha, r.nomes, linha.quantidade));
  if (!linha.chavePedida.empty())
    r.chavePedida = static_cast<int>(posicao(linha, r.nomes, linha.chavePedida));
  return r;
}

int32_t geraChave(remote_methods::TMetodosPadrao& m, const LinhaResolvida& linha,
                  std::span<const int32_t> valores) {
  if (valores.size() != linha.nomes.size())
    throw std::logic_error("key service " + std::string(linha.linha->metodo) + ": wrong count of values");
  std::vector<std::string> valoresPais;
  valoresPais.reserve(linha.argumentosPais.size());
  for (size_t i : linha.argumentosPais) valoresPais.push_back(std::to_string(valores[i]));
  // With those positions, values {0, 5} give a count of 5 and a requested key of 0; an unset
  // position gives a count of 1 and a requested key of -1.
  const int32_t quantidade = linha.quantidade < 0 ? 1 : valores[static_cast<size_t>(linha.quantidade)];
  const int32_t pedida = linha.chavePedida < 0 ? -1 : valores[static_cast<size_t>(linha.chavePedida)];
  return m.globais().geraChaves().GeraChaveServidor(linha.tabela, linha.colunasPais, valoresPais,
                                                    linha.campoChave, quantidade, {}, {}, -1, pedida);
}

LinhaResolvida linhaDe(std::span<const LinhaChave> linhas, std::string_view metodo) {
  for (const LinhaChave& linha : linhas)
    if (linha.metodo == metodo) return resolve(linha);
  throw std::logic_error("no key service " + std::string(metodo));
}

}  // namespace zyn::accounting_finance
