// The key and order services of TEFMetodos. The generator-backed ones are
// built from their rows (descritores_servicos.cpp): a service turns its
// arguments into the parent values of its row, in the columns' order, and
// makes one call of the key generator, whose lock serialises every
// allocation of the process. The GIA services keep their counters in key
// lists under the global key-allocation section.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/core/exceptions.h"
#include "common/diagnostics/text_log.h"
#include "common/text/text.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/recursos_externos.h"
#include "tax_books/descritores_servicos.h"
#include "tax_books/importacao.h"
#include "tax_books/tax_books.h"

namespace zyn::tax_books {

using remote_methods::TEFMetodos;
using remote_methods::TGeraChavesServidor;

namespace {

// Suffix that marks a text argument in a row's argument list; resolve strips it, so "a:texto"
// becomes the name "a" with its texto flag set.
constexpr std::string_view kMarcaTexto = ":texto";
// Bounds both the row check in resolve and the compile-time recursion in publicaPorAridade, which
// instantiates the arities 0 through 7.
constexpr size_t kMaximoArgumentos = 7;

// An argument as the service received it: text arguments keep their text,
// integers become decimal text for the parent values.
struct Valor {
  std::string texto;
  int32_t inteiro = 0;

  // Integer form: both fields are filled, e.g. de(-5) gives texto "-5" and inteiro -5.
  static Valor de(int32_t v) { return {std::to_string(v), v}; }
  // Text form leaves inteiro at 0, which is why argumentoInteiro refuses text arguments for the
  // quantity, requested-key and launch-type roles that executa reads through inteiro.
  static Valor de(const std::string& v) { return {v, 0}; }
};

// A row resolved to argument positions.
struct Servico {
  const DescritorServico* descritor = nullptr;
  std::string metodo;
  std::vector<std::string> nomes;
  // Runs parallel to nomes; publica picks the published signature from this exact sequence.
  std::vector<bool> texto;  // per argument
  std::vector<std::string> tabelas;
  std::vector<std::string> colunasPais;
  // Indexes into nomes and the call's values, parallel to colunasPais: the i-th parent column
  // takes the text of argument argumentosPais[i].
  std::vector<size_t> argumentosPais;
  std::string campoChave;
  // Each of these three is empty when the row leaves its role blank; executa then uses a quantity
  // of 1, a requested key of -1 and the first table.
  std::optional<size_t> quantidade;
  std::optional<size_t> chavePedida;
  std::optional<size_t> tipoLancamento;
  // Forwarding: the service answered and, per argument of it, one of ours
  // or a constant.
  const Servico* destino = nullptr;
  // A size_t alternative is a position among our own arguments; an int32_t alternative is a
  // constant written in the forwarding text.
  std::vector<std::variant<size_t, int32_t>> argumentosDestino;
};

using Catalogo = std::vector<Servico>;

// Thrown while the catalogue is built or published, so one bad row stops the registration instead
// of failing at call time.
[[noreturn]] void falhaDescritor(const DescritorServico& d, const std::string& motivo) {
  throw std::logic_error("tax-books service " + std::string(d.metodo) + ": " + motivo);
}

// Linear search by exact name; there is no return after the loop because falhaDescritor never
// returns.
size_t posicao(const Servico& s, std::string_view nome) {
  for (size_t i = 0; i < s.nomes.size(); ++i)
    if (s.nomes[i] == nome) return i;
  falhaDescritor(*s.descritor, "no argument " + std::string(nome));
}

std::optional<size_t> argumentoInteiro(const Servico& s, std::string_view nome) {
  // An empty name means the row does not use that role.
  if (nome.empty()) return std::nullopt;
  const size_t i = posicao(s, nome);
  if (s.texto[i]) falhaDescritor(*s.descritor, "argument " + std::string(nome) + " must be an integer");
  return i;
}

void verificaIdentificador(const DescritorServico& d, const std::string& nome) {
  if (!TGeraChavesServidor::identificadorValido(nome)) falhaDescritor(d, "invalid name " + nome);
}

// Order matters: argument names must be known before parents and roles are looked up by name
// through posicao.
Servico resolve(const DescritorServico& d) {
  Servico s;
  s.descritor = &d;
  s.metodo = std::string(d.metodo);
  for (std::string nome : palavras(d.argumentos)) {
    const bool texto = nome.ends_with(kMarcaTexto);
    if (texto) nome.resize(nome.size() - kMarcaTexto.size());
    s.nomes.push_back(std::move(nome));
    s.texto.push_back(texto);
  }
  if (s.nomes.size() > kMaximoArgumentos) falhaDescritor(d, "too many arguments");
  // A forwarding target may be a later row, so its link is built by resolveEncaminhamento in a
  // second pass.
  if (!d.encaminha.empty()) return s;  // resolved once every row is

  s.tabelas = palavras(d.tabela);
  if (s.tabelas.empty()) falhaDescritor(d, "no table");
  for (const auto& t : s.tabelas) verificaIdentificador(d, t);
  for (const auto& par : palavras(d.pais)) {
    const size_t igual = par.find('=');
    // Each parent word is "COLUMN=argument"; the column is checked as an identifier and the
    // argument resolved to its position.
    if (igual == std::string::npos) falhaDescritor(d, "parent without argument: " + par);
    s.colunasPais.push_back(par.substr(0, igual));
    verificaIdentificador(d, s.colunasPais.back());
    s.argumentosPais.push_back(posicao(s, par.substr(igual + 1)));
  }
  s.campoChave = std::string(d.campoChave);
  verificaIdentificador(d, s.campoChave);
  s.quantidade = argumentoInteiro(s, d.quantidade);
  s.chavePedida = argumentoInteiro(s, d.chavePedida);
  s.tipoLancamento = argumentoInteiro(s, d.tipoLancamento);
  // Both present or both absent: a launch-type argument with an empty error text, or an error text
  // with no such argument, is refused.
  if (s.tipoLancamento.has_value() == d.erroTipo.empty())
    falhaDescritor(d, "a launch-type argument goes with its error text");
  // Without a launch type only tabelas.front() is ever used, so a second table would be dead.
  if (!s.tipoLancamento && s.tabelas.size() != 1) falhaDescritor(d, "one table");
  // The probe trace in executa reads valoresPais.front() and the requested key's text, so both
  // must exist.
  if (!d.insertDeTeste.empty() && (s.argumentosPais.empty() || !s.chavePedida))
    falhaDescritor(d, "the probe's trace names the company and the requested key");
  return s;
}

// "Servico(a, 1, b)": the service answered and its arguments.
void resolveEncaminhamento(Servico& s, const Catalogo& catalogo) {
  const DescritorServico& d = *s.descritor;
  const std::string_view texto = d.encaminha;
  // For "Alvo(a, 1, b)": alvo becomes "Alvo" and lista "a, 1, b", whose commas turn into spaces so
  // palavras yields a, 1 and b.
  const size_t abre = texto.find('(');
  if (abre == std::string_view::npos || !texto.ends_with(")"))
    falhaDescritor(d, "forwarding without arguments");
  const std::string alvo(texto.substr(0, abre));
  for (const Servico& candidato : catalogo)
    if (candidato.metodo == alvo && candidato.descritor->encaminha.empty()) s.destino = &candidato;
  if (s.destino == nullptr) falhaDescritor(d, "forwards to an unknown service " + alvo);

  std::string lista(texto.substr(abre + 1, texto.size() - abre - 2));
  for (char& c : lista)
    if (c == ',') c = ' ';
  for (const std::string& arg : palavras(lista)) {
    // A word starting with a digit or '-' is a constant parsed by stol, e.g. "-1" gives -1; any
    // other word must name one of our arguments.
    if (!arg.empty() && (std::isdigit(static_cast<unsigned char>(arg[0])) != 0 || arg[0] == '-'))
      s.argumentosDestino.emplace_back(static_cast<int32_t>(std::stol(arg)));
    else
      s.argumentosDestino.emplace_back(posicao(s, arg));
  }
  if (s.argumentosDestino.size() != s.destino->nomes.size()) falhaDescritor(d, "forwards the wrong count");
  for (size_t i = 0; i < s.argumentosDestino.size(); ++i) {
    const auto* nosso = std::get_if<size_t>(&s.argumentosDestino[i]);
    // A constant counts as an integer, so a text slot of the target can be filled only by one of
    // our text arguments, and each integer slot only by an integer.
    const bool ehTexto = nosso != nullptr && s.texto[*nosso];
    if (ehTexto != s.destino->texto[i]) falhaDescritor(d, "forwards an argument of another kind");
  }
}

std::shared_ptr<const Catalogo> montaCatalogo() {
  auto catalogo = std::make_shared<Catalogo>();
  const auto descritores = descritoresServicos();
  catalogo->reserve(descritores.size());  // forwarding keeps pointers into it
  // Keys are upper-cased, so "GetX" and "GETX" count as the same method and the second is refused.
  std::map<std::string, int, std::less<>> nomes;
  for (const DescritorServico& d : descritores) {
    if (++nomes[upperAscii(d.metodo)] > 1) falhaDescritor(d, "published twice");
    catalogo->push_back(resolve(d));
  }
  // Runs only after every row is in the vector, so each forwarding target can be found and its
  // address stays stable.
  for (Servico& s : *catalogo)
    if (!s.descritor->encaminha.empty()) resolveEncaminhamento(s, *catalogo);
  return catalogo;
}

// The catalogue is built from the constant rows once and never changes: the
// registration and the server-side calls share it.
const std::shared_ptr<const Catalogo>& catalogoServicos() {
  // A function-local static is built once even with concurrent first callers; if montaCatalogo
  // throws, the next call tries the build again.
  static const std::shared_ptr<const Catalogo> catalogo = montaCatalogo();
  return catalogo;
}

void gravaLog(TEFMetodos& m, const std::string& texto) {
  // Writes nothing when no text log is configured.
  if (TGravaLogArquivoTXT* log = m.globais().deps().textLog) log->setLog(texto, true, true, true);
}

int32_t executa(TEFMetodos& m, const Servico& s, const std::vector<Valor>& valores) {
  if (s.destino != nullptr) {
    std::vector<Valor> doDestino;
    for (const auto& arg : s.argumentosDestino) {
      // One of our arguments is passed whole, text and integer; a constant is rebuilt through
      // Valor::de(int32_t).
      if (const auto* nosso = std::get_if<size_t>(&arg))
        doDestino.push_back(valores[*nosso]);
      else
        doDestino.push_back(Valor::de(std::get<int32_t>(arg)));
    }
    // The target never forwards, so this recursion is one level deep.
    return executa(m, *s.destino, doDestino);
  }

  const DescritorServico& d = *s.descritor;
  std::string_view tabela = s.tabelas.front();
  if (s.tipoLancamento) {
    // Before the generator: nothing is reserved for a refused call.
    const int32_t tipo = valores[*s.tipoLancamento].inteiro;
    // The launch type indexes the row's tables: with three tables, 0 to 2 choose one, while 3 or
    // -1 throw the error text followed by the number and ")".
    if (tipo < 0 || static_cast<size_t>(tipo) >= s.tabelas.size())
      throw Exception(std::string(d.erroTipo) + std::to_string(tipo) + ")");
    tabela = s.tabelas[static_cast<size_t>(tipo)];
  }
  std::vector<std::string> valoresPais;
  valoresPais.reserve(s.argumentosPais.size());
  // Parent values always go as text, in the order of colunasPais.
  for (size_t i : s.argumentosPais) valoresPais.push_back(valores[i].texto);
  const int32_t quantidade = s.quantidade ? valores[*s.quantidade].inteiro : 1;
  const int32_t pedida = s.chavePedida ? valores[*s.chavePedida].inteiro : -1;

  TGeraChavesServidor& gerador = m.globais().geraChaves();
  // Rows without a probe call the generator directly, with no log lines.
  if (d.insertDeTeste.empty())
    return gerador.GeraChaveServidor(tabela, s.colunasPais, valoresPais, s.campoChave, quantidade, {}, {}, -1,
                                     pedida);

  const std::string prefixo = "TEFMetodos." + s.metodo + ": ";
  std::string entra = prefixo + "Entra";
  for (size_t i = 0; i < s.nomes.size(); ++i) entra += "\r\n" + s.nomes[i] + ": " + valores[i].texto;
  // E.g. a first parent "1" and requested key 25 log "ChaveSL: 1.25".
  entra += "\r\nChaveSL: " + valoresPais.front() + "." + valores[*s.chavePedida].texto;
  gravaLog(m, entra);
  // The probe text goes in the seventh argument; everything else matches the call without a probe.
  const int32_t resultado = gerador.GeraChaveServidor(tabela, s.colunasPais, valoresPais, s.campoChave,
                                                      quantidade, {}, d.insertDeTeste, -1, pedida);
  gravaLog(m, prefixo + "Sair\r\nResult: " + std::to_string(resultado));
  return resultado;
}

// --- publication: one function type per argument shape ---

template <size_t>
using Inteiro = int32_t;

// For N = 3 the pack makes std::function<int32_t(TEFMetodos&, int32_t, int32_t, int32_t)>; the
// captured shared_ptr keeps the catalogue, and with it s, alive for as long as the method is
// registered.
template <size_t... I>
void publicaInteiros(rpc::ClassDefinition<TEFMetodos>& definicao, std::shared_ptr<const Catalogo> catalogo,
                     const Servico& s, std::index_sequence<I...>) {
  std::function<int32_t(TEFMetodos&, Inteiro<I>...)> fn = [catalogo, &s](TEFMetodos& m, Inteiro<I>... a) {
    return executa(m, s, std::vector<Valor>{Valor::de(a)...});
  };
  definicao.method(s.metodo, std::move(fn), s.nomes);
}

// Compile-time search: for a two-argument service N = 0 and N = 1 fall through and N = 2
// publishes.
template <size_t N = 0>
void publicaPorAridade(rpc::ClassDefinition<TEFMetodos>& definicao,
                       const std::shared_ptr<const Catalogo>& catalogo, const Servico& s) {
  // resolve already refuses more than kMaximoArgumentos names, so this branch only stops the
  // template recursion.
  if constexpr (N > kMaximoArgumentos) {
    falhaDescritor(*s.descritor, "too many arguments");
  } else {
    if (s.nomes.size() == N) return publicaInteiros(definicao, catalogo, s, std::make_index_sequence<N>{});
    publicaPorAridade<N + 1>(definicao, catalogo, s);
  }
}

bool sinalEDigitos(std::string_view texto) {
  // Needs at least one digit after the optional sign: "", "+" and "-" are false.
  const size_t inicio = !texto.empty() && (texto[0] == '+' || texto[0] == '-') ? 1 : 0;
  return inicio < texto.size() && std::all_of(texto.begin() + static_cast<std::ptrdiff_t>(inicio),
                                              texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A parent text in its decimal form: an optional sign and digits ("01" is
// "1", "+5" is "5", "-0" is "0"), also as one quoted literal ("'01'" is
// "1"). The company and document key are integer columns: "1", "01" and
// "'1'" name one parent row, and as two generator entries seeded from the
// same stored maximum they would hand out the same line number. Any other
// text is refused: the engine reads "' 1'" or "'1.0'" as 1 too, and a text it
// cannot read as an integer names no row at all.
std::string formaDecimal(const Servico& s, size_t argumento, const std::string& texto) {
  std::string_view numero = texto;
  // The size check leaves "''" as it is, and it then fails the digit test.
  if (numero.size() > 2 && numero.front() == '\'' && numero.back() == '\'')
    numero = numero.substr(1, numero.size() - 2);
  if (!sinalEDigitos(numero)) {
    std::string coluna = s.nomes[argumento];
    // The error names the parent column the argument feeds, if any, rather than the argument's own
    // name.
    for (size_t i = 0; i < s.argumentosPais.size(); ++i)
      if (s.argumentosPais[i] == argumento) coluna = s.colunasPais[i];
    throw Exception("Valor inválido para o campo " + coluna + ": \"" + texto + "\".");
  }
  const size_t inicio = numero[0] == '+' || numero[0] == '-' ? 1 : 0;
  // E.g. "'-007'" becomes "-007", inicio is 1 and primeiro is 3, giving "-7"; for "-000" primeiro
  // is npos and the result is "0".
  const size_t primeiro = numero.find_first_not_of('0', inicio);
  if (primeiro == std::string_view::npos) return "0";
  return (numero[0] == '-' ? "-" : "") + std::string(numero.substr(primeiro));
}

void publica(rpc::ClassDefinition<TEFMetodos>& definicao, const std::shared_ptr<const Catalogo>& catalogo,
             const Servico& s) {
  // The only mixed shape published: two texts, each normalised by formaDecimal, then an integer.
  const std::vector<bool> documentoEmTexto = {true, true, false};
  if (s.texto == documentoEmTexto) {
    std::function<int32_t(TEFMetodos&, const std::string&, const std::string&, int32_t)> fn =
        [catalogo, &s](TEFMetodos& m, const std::string& a, const std::string& b, int32_t c) {
          return executa(m, s,
                         {Valor::de(formaDecimal(s, 0, a)), Valor::de(formaDecimal(s, 1, b)), Valor::de(c)});
        };
    definicao.method(s.metodo, std::move(fn), s.nomes);
    return;
  }
  // Any other shape that includes a text argument has no signature to publish.
  for (bool t : s.texto)
    if (t) falhaDescritor(*s.descritor, "no published form for these argument kinds");
  publicaPorAridade(definicao, catalogo, s);
}

// --- the GIA key lists ---

// The list's texts reach SQL only when an entry is seeded: the names must
// then be in the catalogue and each value be an integer or a quoted literal.
void verificaSemente(TEFMetodos& m, const std::string& tabela, const std::string& campo,
                     const std::vector<std::pair<std::string, std::string>>& pares) {
  // Values are checked first, then the key field and every paired column go to VerificaNomes
  // together against the table.
  for (const auto& [coluna, valor] : pares)
    if (!TGeraChavesServidor::valorLiteralValido(valor))
      throw Exception("Valor inválido para o campo " + coluna + ": \"" + valor + "\".");
  std::vector<std::string> colunas = {campo};
  for (const auto& par : pares) colunas.push_back(par.first);
  m.globais().geraChaves().VerificaNomes(tabela, colunas);
}

// The list is named, not passed: the key lists are reached only inside the
// section.
using ListaChaves = TStringListChave remote_methods::EstadoChaves::*;

int32_t chaveListaGIA(TEFMetodos& m, std::string_view metodo, ListaChaves qual, const std::string& tabela,
                      const std::string& campo, const std::vector<std::pair<std::string, std::string>>& pares,
                      const std::string& condicoes, const std::string& chaveSL, int32_t prChave) {
  // The section object and the locked key state both live until return, so the list lookup, the
  // seeding check and the allocation all happen under them.
  remote_methods::SecaoPID secao(m.util(), "TEFMetodos." + std::string(metodo));
  auto chaves = m.globais().chaves().lock();
  TStringListChave& lista = (*chaves).*qual;
  // Only a list key not yet present (compared upper-cased) is checked; an existing entry is reused
  // without checking.
  if (lista.IndexOf(upperAscii(chaveSL)) < 0) verificaSemente(m, tabela, campo, pares);
  return m.GetChave_StringListChave(lista, tabela, campo, condicoes, chaveSL, prChave, 0);
}

int32_t GetChave_CodConfGIA(TEFMetodos& m, const std::string& prNomeTabela, const std::string& prNomeCampo,
                            int32_t prChave) {
  // The three simple GIA lists key on the table name alone, with no pairs or conditions, so
  // seeding checks only the table and its field.
  return chaveListaGIA(m, "GetChave_CodConfGIA", &remote_methods::EstadoChaves::FCadConfGIA, prNomeTabela,
                       prNomeCampo, {}, "", prNomeTabela, prChave);
}

int32_t GetChave_CodQuadroGIA(TEFMetodos& m, const std::string& prNomeTabela, const std::string& prNomeCampo,
                              int32_t prChave) {
  return chaveListaGIA(m, "GetChave_CodQuadroGIA", &remote_methods::EstadoChaves::FCadQuadroGIA, prNomeTabela,
                       prNomeCampo, {}, "", prNomeTabela, prChave);
}

int32_t GetChave_NumCampoGIA(TEFMetodos& m, const std::string& prNomeTabela, const std::string& prNomeCampo,
                             int32_t prChave) {
  return chaveListaGIA(m, "GetChave_NumCampoGIA", &remote_methods::EstadoChaves::FCadNumCampoGIA,
                       prNomeTabela, prNomeCampo, {}, "", prNomeTabela, prChave);
}

// Columns pair with the values at the same position; a column without a
// value is skipped, surplus values are not used. The list key keeps the
// texts as sent, so "A=1" and "A=01" are two entries.
int32_t GetChave_LancamentoOcorrenciasGIA(TEFMetodos& m, const std::string& prNomeTabela,
                                          const std::string& prNomeCampo, const rpc::JsonArray& prCamposPK,
                                          const rpc::JsonArray& prValoresPK, int32_t prChave) {
  const auto& campos = prCamposPK.value.elements();
  const auto& valores = prValoresPK.value.elements();
  std::vector<std::pair<std::string, std::string>> pares;
  std::string condicoes;
  std::string chaveSL = "|" + prNomeTabela + "|";
  // E.g. columns ["A","B"] and values ["1"] give condicoes "(A = 1)" and chaveSL "|T|A=1|" for
  // table T.
  for (size_t i = 0; i < campos.size() && i < valores.size(); ++i) {
    const std::string& coluna = campos[i].text();
    const std::string& valor = valores[i].text();
    if (!condicoes.empty()) condicoes += " and ";
    condicoes += "(" + coluna + " = " + valor + ")";
    chaveSL += coluna + "=" + valor + "|";
    pares.emplace_back(coluna, valor);
  }
  return chaveListaGIA(m, "GetChave_LancamentoOcorrenciasGIA",
                       &remote_methods::EstadoChaves::FLancamentoOcorrenciasGia, prNomeTabela, prNomeCampo,
                       pares, condicoes, chaveSL, prChave);
}

}  // namespace

int32_t servicoChaveEF(TEFMetodos& m, std::string_view metodo, const std::vector<int32_t>& argumentos) {
  // Finds the method by exact, case-sensitive name; only rows whose arguments are all integers can
  // be called this way.
  for (const Servico& s : *catalogoServicos()) {
    if (s.metodo != metodo) continue;
    if (argumentos.size() != s.nomes.size())
      throw std::logic_error("tax-books service " + s.metodo + ": wrong argument count");
    std::vector<Valor> valores;
    for (size_t i = 0; i < argumentos.size(); ++i) {
      if (s.texto[i]) throw std::logic_error("tax-books service " + s.metodo + ": takes texts");
      valores.push_back(Valor::de(argumentos[i]));
    }
    return executa(m, s, valores);
  }
  throw std::logic_error("no tax-books service " + std::string(metodo));
}

void registerTaxBooks(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais) {
  // The starter is stored in the external resources and captures globais by reference, so globais
  // must outlive every later start of the clean-up.
  globais.recursosExternos().setIniciaLimpezaImportacao([&globais] { iniciaLimpezaImportacao(globais); });
  auto definicao = registry.extend<TEFMetodos>("TEFMetodos");
  const std::shared_ptr<const Catalogo>& catalogo = catalogoServicos();
  // Each row is published through the shared catalogue, so registered calls and servicoChaveEF run
  // the same resolved rows.
  for (const Servico& s : *catalogo) publica(definicao, catalogo, s);

  // The three simple GIA methods share these parameter names; the occurrences method adds the two
  // PK arrays.
  const std::vector<std::string> nomesLista = {"prNomeTabela", "prNomeCampo", "prChave"};
  definicao.method("GetChave_CodConfGIA", &GetChave_CodConfGIA, nomesLista)
      .method("GetChave_CodQuadroGIA", &GetChave_CodQuadroGIA, nomesLista)
      .method("GetChave_NumCampoGIA", &GetChave_NumCampoGIA, nomesLista)
      .method("GetChave_LancamentoOcorrenciasGIA", &GetChave_LancamentoOcorrenciasGIA,
              {"prNomeTabela", "prNomeCampo", "prCamposPK", "prValoresPK", "prChave"});

  registraSessoesImportacao(registry);
  registraImportacaoParticipantes(registry);
  registraConsultasEF(registry);
  registraImportacaoProdutos(registry);
  registraImportacaoEF(registry);
  registraCodigosImportacao(registry);
  registraConsolidacaoEF(registry);
  registraVinculosEF(registry);
  registraVinculosImportacao(registry);
  registraConsultasImportacao(registry);
}

}  // namespace zyn::tax_books
