// The linking of imported records on TZYNMetodos: products, participants
// and conversion factors named the way the imported file names them get
// the register's codes, and products found inconsistent mark the records
// that use them. Each call keeps its lookups in per-call caches so that a
// key reaches the database once; nothing survives the call.
//
// A failing statement never raises inside the runner. Where a lookup is a
// question ("is there a row?") a query that is not open reads as no row;
// where the call depends on the rows (the product procedure, the caches,
// the factor and inconsistency lists) it raises when read, after the locks
// and transactions are released.

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/core/scope_exit.h"
#include "common/text/text.h"
#include "database/import_records.h"
#include "remote_methods/trabalho_command_text.h"
#include "tax_books/caches_produtos.h"
#include "tax_books/importacao.h"
#include "tax_books/registros_json.h"

namespace zyn::tax_books {

using remote_methods::EscopoLogMutex;
using remote_methods::TrabalhoCommandText;
using remote_methods::TransacaoCommandText;
using remote_methods::TTipoAcaoMutex;
using remote_methods::TZYNMetodos;

namespace {

// The string lists of the desktop programs compare keys without regard to
// letter case.
std::string chaveLista(std::string_view texto) { return upperAscii(texto); }

// Company and session caches keep every row, duplicates included; a lookup
// finds one of them.
using CacheProdutos = std::multimap<std::string, TCacheProd>;
using CacheEntrada = std::map<std::string, TProdCache>;

// A kind's lock and transaction without a mutex-log entry.
class TransacaoImportacao {
 public:
  TransacaoImportacao(TZYNMetodos& m, TipoImportacao tipo)
      : m_(m),
        importacao_(conexaoImportacao(m.globais(), tipo)),
        transacao_(m.globais().commandText(), importacao_.conexao.get(), importacao_.trava) {}

  // Runs the statement on this kind's connection under its lock. A failed statement comes back as
  // a query that is not open, so each caller either tests Active() or calls raiseIfClosed(),
  // according to whether a missing row is an answer or an error.
  std::unique_ptr<TSQLQueryZYN> consulta(const std::string& sql) {
    return m_.ExecuteCommandText(sql, false, false, importacao_.conexao.get(), importacao_.trava);
  }

 private:
  TZYNMetodos& m_;
  // Must stay declared before transacao_: members are built in declaration order and the
  // transaction is built from this connection and lock. Destruction runs in reverse, so the
  // transaction ends before the connection is given back.
  ConexaoImportacao importacao_;
  TransacaoCommandText transacao_;
};

// A NULL field reads as an empty string, which the callers take as "no code" (an empty BDEDITCHAVE
// or BDCODPROD).
std::string textoCampo(const TSQLQueryZYN& q, std::string_view nome) {
  return q.FieldByName(nome).asString().value_or("");
}

bool jsonBooleano(const JsonValue& valor) {
  // Only a JSON true or false passes; the text "true" or the number 1 raise instead of being
  // converted.
  if (!valor.isBoolean()) throw Exception("Não é um JSONTrue ou JSONFalse");
  return valor.asBool();
}

// A whole number's text, else 0.
int32_t inteiroOuZero(std::string_view texto) {
  int32_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // The whole text must parse: "42" gives 42, while "42a", " 42", "+42", "" and an out-of-range
  // "99999999999" all give 0. from_chars stops early on the letter, rejects a leading space or
  // plus sign, or reports an error.
  return erro == std::errc() && fim == texto.data() + texto.size() ? valor : 0;
}

// Appends every row of the query to the cache without clearing it. With chavePorCodigo the key is
// the numeric BDEDITCHAVE as text, otherwise BDCODSAIDA, upper-cased either way. A row with
// BDEDITCHAVE 15 and BDCODSAIDA "ab1" is stored under "15" or under "AB1", holding code 15 and the
// description read from the column named by descricao. A NULL BDEDITCHAVE stores code 0.
void carregaCache(TSQLQueryZYN& q, CacheProdutos& cache, bool chavePorCodigo, std::string_view descricao) {
  // The caches are rows the call depends on, so a failed query raises here rather than leaving a
  // cache silently empty.
  q.raiseIfClosed();
  for (q.First(); !q.Eof(); q.Next()) {
    const int32_t codigo = static_cast<int32_t>(q.FieldByName("BDEDITCHAVE").asInt64().value_or(0));
    const std::string chave = chavePorCodigo ? std::to_string(codigo) : textoCampo(q, "BDCODSAIDA");
    cache.emplace(chaveLista(chave), TCacheProd(codigo, textoCampo(q, descricao)));
  }
}

// empresa holds the company's register and sessao the session's staged products, both filled by
// carregaCaches. entrada holds entry-item results and is shared by every dependent of the call.
struct Caches {
  CacheProdutos empresa;
  CacheProdutos sessao;
  CacheEntrada entrada;
};

void carregaCaches(TZYNMetodos& m, int32_t codEmp, int32_t sessao, bool produtoUnico, Caches& caches) {
  // All three queries share one lock and transaction, released when the function returns.
  TransacaoImportacao transacao(m, TipoImportacao::Produtos);
  const std::string emp = std::to_string(codEmp);
  // With produtoUnico the company cache is keyed by the numeric BDEDITCHAVE, describes products by
  // BDDESCRICAOUNICA and keeps rows with a blank BDCODSAIDA. Otherwise it is keyed by BDCODSAIDA,
  // rows with a blank one are left out, and BDDESCPROD is the description.
  if (produtoUnico) {
    auto q = transacao.consulta(
        std::string("SELECT P.BDCODSAIDA, P.BDEDITCHAVE, COALESCE(P.BDDESCPROD, '') BDDESCPROD, "
                    "COALESCE(P.BDDESCRICAOUNICA, '') BDDESCRICAOUNICA ") +
        "FROM TMP_TCADPRO P " + "WHERE P.BDCODEMP = " + emp + " ");
    carregaCache(*q, caches.empresa, true, "BDDESCRICAOUNICA");
  } else {
    auto q = transacao.consulta(std::string("SELECT P.BDCODSAIDA, P.BDEDITCHAVE, COALESCE(P.BDDESCPROD, '') "
                                            "BDDESCPROD ") +
                                "FROM TMP_TCADPRO P " + "WHERE P.BDCODEMP = " + emp + " " +
                                "AND TRIM(COALESCE(P.BDCODSAIDA, '')) <> '' ");
    carregaCache(*q, caches.empresa, false, "BDDESCPROD");
  }
  // The session's staged products are always keyed by BDCODSAIDA, whatever produtoUnico says.
  auto q = transacao.consulta(std::string("SELECT PR.BDCODSAIDA, PR.BDEDITCHAVE, PR.BDDESCPROD ") +
                              "FROM TMP_TCADPRO_TEMP PR " + "WHERE PR.BDSESSAO = " + std::to_string(sessao) +
                              " " + "AND TRIM(COALESCE(PR.BDCODSAIDA, '')) <> '' ");
  carregaCache(*q, caches.sessao, false, "BDDESCPROD");
}

void preencheDaEntrada(TProdutoVinculoLancamentoEntrada& r, const TProdCache& item) {
  r.BDCODPROD().SetValor(item.FCodProd);
  r.BDDESCPROD().SetValor(item.FDescProd);
}

// Entry items resolved by their code alone, as exit items are: the staged
// product of the session gives its final code when it has one.
void entradaTudoSaida(TZYNMetodos& m, TProdutoVinculoLancamentoEntrada& r, int32_t sessao,
                      CacheEntrada& cache) {
  // The key joins the session and the file's product code, upper-cased: session 7 with code "abc"
  // gives "7|ABC".
  const std::string chave = chaveLista(std::to_string(sessao) + "|" + r.BDCODPRODARQ().Valor());
  // A hit copies the stored pair as it is. A code cached as not found ({0, ""}) therefore gives
  // later records code 0 and an empty description, while the first record that missed kept its own
  // values.
  if (const auto it = cache.find(chave); it != cache.end()) return preencheDaEntrada(r, it->second);

  auto& kit = m.globais().commandText();
  // The mutex-log entry is opened before the lock and transaction and closed by the scope guard on
  // every way out, exceptions included. The guard swallows errors so that its run during unwinding
  // cannot throw a second exception.
  kit.SaveLogMutex("GetProdutoEntrada - tudo saida", TTipoAcaoMutex::taTranca);
  const auto libera = makeScopeExit([&kit] {
    try {
      kit.SaveLogMutex("GetProdutoEntrada", TTipoAcaoMutex::taLibera);
    } catch (...) {
    }
  });
  // Built after the guard, so it is destroyed first: the transaction and lock are released before
  // the log entry is closed.
  TransacaoImportacao transacao(m, TipoImportacao::Produtos);
  auto q = transacao.consulta(
      "SELECT P.BDSESSAO, P.BDEDITCHAVE, P.BDDESCRICAOUNICA FROM TMP_TCADPRO_TEMP P WHERE P.BDSESSAO = " +
      std::to_string(sessao) + " AND P.BDCODSAIDA = " + quotedSql(r.BDCODPRODARQ().Valor()));
  TProdCache item{0, ""};
  // A query that is not open is read as no row here, like an empty one, and the miss is cached
  // below.
  if (q->Active() && !q->IsEmpty()) {
    // Read as text first: only a non-empty value counts as found, which tells a NULL key apart
    // from a real code.
    const std::string codigo = textoCampo(*q, "BDEDITCHAVE");
    item = {static_cast<int32_t>(q->FieldByName("BDEDITCHAVE").asInt64().value_or(0)),
            textoCampo(*q, "BDDESCRICAOUNICA")};
    if (!codigo.empty()) preencheDaEntrada(r, item);
  }
  // Found and not found alike are stored, so each session and code reaches the database once per
  // call.
  cache.emplace(chave, item);
}

// Entry items by code, supplier and description, through the database's
// search procedure.
void entradaPorFornecedor(TZYNMetodos& m, TProdutoVinculoLancamentoEntrada& r, int32_t codEmp, int32_t sessao,
                          int32_t sessaoTer, bool verEntSai, CacheEntrada& cache) {
  // The key holds every record field passed to the procedure, upper-cased, so two records
  // differing in any of them are looked up separately.
  const std::string chave =
      chaveLista(std::to_string(sessao) + "|" + r.BDCODPRODARQ().Valor() + "|" + r.BDCNPJTER().Valor() + "|" +
                 r.BDIETER().Valor() + "|" + r.BDDESCPROD().Valor() + "|" + r.BDNOMETER().Valor() + "|" +
                 std::to_string(r.BDCODTER().Valor()) + "|" + std::to_string(r.BDCODPRODVINC().Valor()));
  if (const auto it = cache.find(chave); it != cache.end()) return preencheDaEntrada(r, it->second);

  TransacaoImportacao transacao(m, TipoImportacao::Produtos);
  auto q = transacao.consulta(
      "SELECT SP.BDCODPROD, SP.BDDESCPROD FROM SP_GET_PRODUTO_IMP(" + std::to_string(codEmp) + ", " +
      std::to_string(sessao) + ", " + std::to_string(sessaoTer) + ", " + quotedSql(r.BDCODPRODARQ().Valor()) +
      ", " + quotedSql(r.BDCNPJTER().Valor()) + ", " + quotedSql(r.BDIETER().Valor()) + ", " +
      quotedSql(r.BDDESCPROD().Valor()) + ", " + quotedSql(r.BDNOMETER().Valor()) + ", " +
      sqlBool(verEntSai) + ", " + std::to_string(r.BDCODTER().Valor()) + ", " +
      std::to_string(r.BDCODPRODVINC().Valor()) + ") SP ");
  // The procedure's answer is needed, so a failed statement raises here.
  q->raiseIfClosed();
  const std::string codigo = q->IsEmpty() ? "" : textoCampo(*q, "BDCODPROD");
  const std::string descricao = q->IsEmpty() ? "" : textoCampo(*q, "BDDESCPROD");
  // Found only when BDCODPROD is present and not NULL. An empty result or a NULL code marks the
  // record -1 and leaves its file description in place.
  if (!codigo.empty()) {
    r.BDCODPROD().SetValor(static_cast<int32_t>(q->FieldByName("BDCODPROD").asInt64().value_or(0)));
    r.BDDESCPROD().SetValor(descricao);
  } else {
    r.BDCODPROD().SetValor(-1);
  }
  // Stores the code the record ended with, -1 included, and the procedure's description, so a
  // repeated key copies a miss as -1 without calling again.
  cache.emplace(chave, TProdCache{r.BDCODPROD().Valor(), descricao});
}

// Returns a pointer into the cache, valid while the cache is not modified, or nullptr when the
// upper-cased code has no entry.
const TCacheProd* procura(const CacheProdutos& cache, const std::string& codigo) {
  const auto it = cache.find(chaveLista(codigo));
  return it == cache.end() ? nullptr : &it->second;
}

// Exit items (and origin-2 items shaped as entries): the company's register
// wins over the session's staged products; a code found in neither answers
// -1 the first time and 0 afterwards within the dependent.
template <class R>
void resolveSaida(R& r, const std::string& codigo, int32_t sessao, const Caches& caches,
                  CacheEntrada& pesquisa) {
  // Starts at -1 so that a record with an empty code, which is never looked up, leaves as not
  // found.
  r.BDCODPROD().SetValor(-1);
  if (codigo.empty()) return;
  const std::string chave = chaveLista(std::to_string(sessao) + "|" + codigo);
  // pesquisa lives for one dependent, so a code repeated within it is resolved once.
  if (const auto it = pesquisa.find(chave); it != pesquisa.end()) {
    r.BDCODPROD().SetValor(it->second.FCodProd);
    r.BDDESCPROD().SetValor(it->second.FDescProd);
    return;
  }
  // The company's register is searched first; the session's staged products are tried only when it
  // has no entry.
  const TCacheProd* achado = procura(caches.empresa, codigo);
  if (!achado) achado = procura(caches.sessao, codigo);
  if (achado) {
    r.BDCODPROD().SetValor(achado->FEditChave);
    r.BDDESCPROD().SetValor(achado->FDescricao);
  }
  // Session 7 and code "ab1" found in the company cache as code 15 are stored under "7|AB1" as
  // {15, description}. A code found in neither is stored as {0, ""}, which is what later records
  // with that code receive.
  pesquisa.emplace(chave, achado ? TProdCache{achado->FEditChave, achado->FDescricao} : TProdCache{0, ""});
}

// Takes the caches of the calling GetVinculaProdutosImportacao; the
// published form below stands in for a client, who cannot hand them over.
JsonValue AtualizarDadosDao(TZYNMetodos& m, const JsonValue& prValue, bool prTudoSaida, int32_t prSessao,
                            int32_t prSessaoTer, int32_t prCodEmp, int32_t /*prOrigem*/, bool prVer_ent_sai,
                            const Caches& caches, CacheEntrada& prCacheEntrada) {
  EscopoLogMutex log(m.globais().commandText(), "AtualizarDadosDao");
  JsonValue resposta = JsonValue::array();
  // Local to this call, so the per-code memory of exit items does not cross dependents, unlike
  // prCacheEntrada.
  CacheEntrada pesquisa;
  for (const JsonValue& registro : jsonRequired(prValue, "Registros", argumentoSemChave).elements()) {
    const JsonValue* origem = registro.find("BDORIGEMPROD");
    if (!origem) throw Exception("Erro, o dao deve ter o campo BDORIGEMPROD");
    // BDORIGEMPROD is read as text and must be a whole number: "1" and "2" choose a branch, while
    // "1.0" or "x" read as 0 and fall to the error below.
    switch (inteiroOuZero(textoDoValor(*origem))) {
      case 1: {
        auto r = ParseTo<TProdutoVinculoLancamentoEntrada>(&registro);
        if (prTudoSaida)
          entradaTudoSaida(m, *r, prSessao, prCacheEntrada);
        else
          entradaPorFornecedor(m, *r, prCodEmp, prSessao, prSessaoTer, prVer_ent_sai, prCacheEntrada);
        resposta.append(r->ToJSON());
        break;
      }
      case 2: {
        const auto& membros = registro.members();
        // Only the first member is looked at. The record is taken as entry-shaped when that
        // member's name or serialized value contains BDCODPRODARQ, so an entry record whose
        // BDCODPRODARQ is not first is parsed as an exit record.
        const bool formaEntrada =
            !membros.empty() &&
            ("\"" + membros.front().name + "\":" + membros.front().value.toJson()).find("BDCODPRODARQ") !=
                std::string::npos;
        if (formaEntrada) {
          auto r = ParseTo<TProdutoVinculoLancamentoEntrada>(&registro);
          // Origin-2 entry records never reach the search procedure; they are matched by their
          // file code against the caches, as exit records are.
          resolveSaida(*r, r->BDCODPRODARQ().Valor(), prSessao, caches, pesquisa);
          resposta.append(r->ToJSON());
        } else {
          auto r = ParseTo<TProdutoVinculoLancamentoSaida>(&registro);
          resolveSaida(*r, r->BDCODSAIDA().Valor(), prSessao, caches, pesquisa);
          resposta.append(r->ToJSON());
        }
        break;
      }
      // Any other origin aborts the whole call, and the records already resolved are not returned.
      default: throw Exception("Origem do produto não definida no movimento!");
    }
  }
  return resposta;
}

// The published form. String lists travel as JSON arrays of texts, which
// carry a cache's keys without the products behind them: the company and
// session caches are taken as empty, the entry cache starts empty, and
// prCacheEntrada answers the sorted keys of the entry cache after the call.
rpc::JsonArray AtualizarDadosDaoPublicado(TZYNMetodos& m, const rpc::JsonObject& prValue, bool prTudoSaida,
                                          int32_t prSessao, int32_t prSessaoTer, int32_t prCodEmp,
                                          int32_t prOrigem, bool prVer_ent_sai,
                                          const rpc::JsonArray& /*prCacheEmp*/,
                                          const rpc::JsonArray& /*prCacheTemp*/,
                                          rpc::Var<rpc::JsonArray>& prCacheEntrada) {
  // With both caches empty, origin-2 records can never be found: a record with a code gets -1 the
  // first time that code appears and 0 after that.
  const Caches vazios{};
  CacheEntrada entrada;
  JsonValue resposta = AtualizarDadosDao(m, prValue.value, prTudoSaida, prSessao, prSessaoTer, prCodEmp,
                                         prOrigem, prVer_ent_sai, vazios, entrada);
  JsonValue chaves = JsonValue::array();
  for (const auto& [chave, produto] : entrada) chaves.append(JsonValue::string(chave));
  prCacheEntrada.value.value = std::move(chaves);
  return {std::move(resposta)};
}

// Every group of records: a pair named by its class, holding the class name
// and the group's resolved records.
JsonValue grupo(const std::string& classe, JsonValue registros) {
  JsonValue g = JsonValue::object();
  g.add("CLASS_NAME", JsonValue::string(classe));
  g.add("Registros", std::move(registros));
  return g;
}

rpc::JsonObject GetVinculaProdutosImportacao(TZYNMetodos& m, const rpc::JsonObject& prDados,
                                             bool prProdutoUnico) {
  // Held for the whole call, database work included, so calls sharing this mutex run one at a
  // time.
  std::lock_guard trava(travaCriada(m.globais().travas().FMutexVincProImpMem()));
  JsonValue resposta = JsonValue::object();
  const JsonValue& dados = prDados.value;
  const JsonValue* sessao = dados.find("Sessao");
  const JsonValue* sessaoTer = dados.find("SESSAO_TER");
  const JsonValue* dependentes = dados.find("Dependentes");
  const JsonValue* tudoSaida = dados.find("TUDO_SAIDA");
  // A request missing any of the four keys gets an empty object rather than an error.
  if (!sessao || !sessaoTer || !dependentes || !tudoSaida) return {std::move(resposta)};
  // TUDO_SAIDA must be a JSON boolean. Sessao and SESSAO_TER, though present, still raise if they
  // are not integers.
  const bool prTudoSaida = jsonBooleano(*tudoSaida);
  const int32_t nSessao = jsonRequiredInt(dados, "Sessao", argumentoSemChave);
  const int32_t nSessaoTer = jsonRequiredInt(dados, "SESSAO_TER", argumentoSemChave);

  Caches caches;
  // The caches are filled on the first dependent, after its ORIGEM, COD_EMP and VER_ENT_SAI are
  // validated, and with that dependent's COD_EMP. Later dependents of other companies use the same
  // company cache. An empty Dependentes array never touches the database.
  bool carregado = false;
  for (const JsonValue& dependente : dependentes->elements()) {
    const int32_t origem = jsonRequiredInt(dependente, "ORIGEM", argumentoSemChave);
    const int32_t codEmp = jsonRequiredInt(dependente, "COD_EMP", argumentoSemChave);
    const bool verEntSai = jsonBooleano(jsonRequired(dependente, "VER_ENT_SAI", argumentoSemChave));
    if (!carregado) {
      carregaCaches(m, codEmp, nSessao, prProdutoUnico, caches);
      carregado = true;
    }
    const std::string classe = textoDoValor(jsonRequired(dependente, "CLASS_NAME", argumentoSemChave));
    // The class name serves as both the answer's key and the group's CLASS_NAME. caches.entrada is
    // handed on, so entry results found for one dependent serve the next.
    resposta.add(classe, grupo(classe, AtualizarDadosDao(m, dependente, prTudoSaida, nSessao, nSessaoTer,
                                                         codEmp, origem, verEntSai, caches, caches.entrada)));
  }
  return {std::move(resposta)};
}

std::string GetVinculaProdImpString(TZYNMetodos& m, const rpc::JsonObject& prDados) {
  // The same linking with prProdutoUnico false, answered as JSON text instead of an object.
  return GetVinculaProdutosImportacao(m, prDados, false).value.toJson();
}

void pVincularProduto(TZYNMetodos& m, int32_t prSessao, int32_t prID_Terminal) {
  // The three procedures run in this order within one job, each for the same session; only the
  // first also receives prID_Terminal.
  TrabalhoCommandText job(m.globais().commandText(), "pVincularProduto");
  const std::string sessao = std::to_string(prSessao);
  job.executa("EXECUTE PROCEDURE SP_VINCULAR_PRODUTO(" + sessao + ", " + std::to_string(prID_Terminal) + ")");
  job.executa("EXECUTE PROCEDURE SP_UPDATE_INSUMOS_TEMP(" + sessao + ")");
  job.executa("EXECUTE PROCEDURE SP_UPDATE_CORREITENS_TEMP(" + sessao + ")");
}

// --- participants ---

// A record by position: a copied pair, the tax number, the name and the
// pair that receives the code; "#" is a criterion not given.
JsonValue registroParticipante(const std::vector<JsonMember>& membros, int32_t codigo) {
  // Needs at least four members, which the caller checks; members past the fourth are dropped. The
  // first three are copied as text, and the fourth keeps its name and gets the code as a string:
  // code 15 becomes "15".
  JsonValue r = JsonValue::object();
  for (size_t i = 0; i < 3; ++i) r.add(membros[i].name, JsonValue::string(textoDoValor(membros[i].value)));
  r.add(membros[3].name, JsonValue::string(std::to_string(codigo)));
  return r;
}

rpc::JsonObject GetVinculaParticipantesImportacao(TZYNMetodos& m, const rpc::JsonObject& prDados) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetVinculaParticipantesImportacao");
  const JsonValue& dados = prDados.value;
  const JsonValue* sessaoJson = dados.find("Sessao");
  // A missing or non-numeric Sessao becomes "0", and so does a number that is not whole, such as
  // 3.5, through inteiroOuZero.
  const std::string sessao =
      sessaoJson && sessaoJson->isNumber() ? std::to_string(inteiroOuZero(sessaoJson->text())) : "0";
  // Exact keys: a tax number and a name share the dictionary. Storing a key
  // it holds replaces the code.
  std::map<std::string, int32_t> cache;
  JsonValue resposta = JsonValue::object();
  const auto& membros = dados.members();
  // The first member is not a group and is skipped. Every later member is a group whose records
  // are resolved and answered under the same name.
  for (size_t g = 1; g < membros.size(); ++g) {
    JsonValue registros = JsonValue::array();
    for (const JsonValue& registro : membros[g].value.elements()) {
      const auto& pares = registro.members();
      if (pares.size() < 4) argumentoInvalido("Um participante deve ter quatro pares: " + registro.toJson());
      const std::string cnpj = textoDoValor(pares[1].value);
      const std::string nome = textoDoValor(pares[2].value);
      int32_t codigo = -1;
      // The tax number is tried before the name, and a "#" criterion is never looked up in the
      // cache.
      if (cnpj != "#")
        if (const auto it = cache.find(cnpj); it != cache.end()) codigo = it->second;
      if (codigo == -1 && nome != "#")
        if (const auto it = cache.find(nome); it != cache.end()) codigo = it->second;
      // Only a positive cached code is used; a cached 0, from a NULL BDEDITCHAVE, sends the record
      // back to the database.
      if (codigo > 0) {
        registros.append(registroParticipante(pares, codigo));
        continue;
      }
      // FIRST 1 of the union ordered by BDORD picks by priority: the session by tax number, the
      // session by name, the register by tax number, then the register by name. A participant
      // staged in the session under its name and present in the register under its tax number gets
      // the session's code, since 2 sorts before 3.
      auto q = trabalho.executa(
          std::string("SELECT FIRST 1 TER.BDEDITCHAVE ") + "FROM ( " +
              "      SELECT FIRST 1 T.BDEDITCHAVE, 1 BDORD FROM TMP_TTERCEIRO_TEMP T WHERE T.BDSESSAO = " +
              sessao + " AND T.BDCGCTER = " + quotedSql(cnpj) + " " + "      UNION " +
              "      SELECT FIRST 1 T.BDEDITCHAVE, 2 BDORD FROM TMP_TTERCEIRO_TEMP T WHERE T.BDSESSAO = " +
              sessao + " AND T.BDNOMETER = " + quotedSql(nome) + " " + "      UNION " +
              "      SELECT FIRST 1 T.BDEDITCHAVE, 3 BDORD FROM TMP_TTERCEIRO T WHERE T.BDCGCTER = " +
              quotedSql(cnpj) + " " + "      UNION " +
              "      SELECT FIRST 1 T.BDEDITCHAVE, 4 BDORD FROM TMP_TTERCEIRO T WHERE T.BDNOMETER = " +
              quotedSql(nome) + " " + "     ) TER " + "ORDER BY TER.BDORD",
          false);
      // An unfound participant, or a failed query, leaves the record out of its group entirely
      // rather than answering -1.
      if (!q->Active() || q->IsEmpty()) continue;
      codigo = static_cast<int32_t>(q->FieldByName("BDEDITCHAVE").asInt64().value_or(0));
      registros.append(registroParticipante(pares, codigo));
      // Both criteria store the code, so a later record matching either one skips the query.
      if (cnpj != "#") cache[cnpj] = codigo;
      if (nome != "#") cache[nome] = codigo;
    }
    resposta.add(membros[g].name, grupo(membros[g].name, std::move(registros)));
  }
  return {std::move(resposta)};
}

void pVincularParticipante(TZYNMetodos& m, int32_t prID_Terminal, int32_t prVincPorCNPJ_IE) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "pVincularParticipante");
  trabalho.executa("EXECUTE PROCEDURE SP_VINCULAR_PARTICIPANTE(" + std::to_string(prID_Terminal) + "," +
                       std::to_string(prVincPorCNPJ_IE) + ")",
                   true);
}

// --- conversion factors ---

rpc::JsonObject GetVinculaFatorConversaoLancamentoProdutosImportacao(TZYNMetodos& m,
                                                                     const rpc::JsonObject& prDados) {
  // Held for the whole call, so calls sharing this mutex run one at a time.
  std::lock_guard trava(travaCriada(m.globais().travas().FMutexVincFatConv()));
  EscopoLogMutex log(m.globais().commandText(), "GetVinculaFatorConversaoLancamentoProdutosImportacao");
  JsonValue resposta = JsonValue::object();
  const JsonValue& dados = prDados.value;
  // A request missing Sessao or Dependentes gets an empty object.
  if (!dados.find("Sessao") || !dados.find("Dependentes")) return {std::move(resposta)};
  const std::string sessao = std::to_string(jsonRequiredInt(dados, "Sessao", argumentoSemChave));

  // Keyed by session, company, product and factor code joined with "|" and upper-cased; a later
  // row with the same key overwrites an earlier one.
  std::map<std::string, TFatConvCache> fatores;
  {
    // Scoped to this block, so the job ends once the factors are read, before any record is
    // matched.
    TrabalhoCommandText job(m.globais().commandText(), "PreencheStringListVinculaFatorConversao");
    auto q = job.consulta(
        "SELECT F.BDALTCODFATCON,BDCODEMP,BDCODPROD,BDCODFATCON FROM TMP_TFATCONV_TEMP F "
        "WHERE F.BDSESSAO = " +
        sessao);
    q->raiseIfClosed();
    for (q->First(); !q->Eof(); q->Next())
      fatores[chaveLista(sessao + "|" + textoCampo(*q, "BDCODEMP") + "|" + textoCampo(*q, "BDCODPROD") + "|" +
                         textoCampo(*q, "BDCODFATCON"))] =
          TFatConvCache{static_cast<int32_t>(q->FieldByName("BDALTCODFATCON").asInt64().value_or(0))};
  }

  for (const JsonValue& dependente : jsonRequired(dados, "Dependentes", argumentoSemChave).elements()) {
    // ORIGEM is required and must be an integer, though its value is not used.
    jsonRequiredInt(dependente, "ORIGEM", argumentoSemChave);
    // COD_EMP is used as text and must match the database's text of BDCODEMP: company 3 with
    // product 100 and factor 2 in session 7 looks up "7|3|100|2".
    const std::string codEmp = textoDoValor(jsonRequired(dependente, "COD_EMP", argumentoSemChave));
    const std::string classe = textoDoValor(jsonRequired(dependente, "CLASS_NAME", argumentoSemChave));
    JsonValue registros = JsonValue::array();
    for (auto& r : ParseToArray<TFatorConversaoVinculoLancamentoProdutoEntrada>(
             jsonRequired(dependente, "Registros", argumentoSemChave))) {
      const auto it =
          fatores.find(chaveLista(sessao + "|" + codEmp + "|" + std::to_string(r->BDCODPROD().Valor()) + "|" +
                                  std::to_string(r->BDCODFATCON().Valor())));
      // Only a positive alternate code replaces the record's value. A NULL one, read as 0, or an
      // unmatched key leaves the record as it came.
      if (it != fatores.end() && it->second.FAltCodFatConv > 0)
        r->BDALTCODFATCON().SetValor(it->second.FAltCodFatConv);
      registros.append(r->ToJSON());
    }
    resposta.add(classe, grupo(classe, std::move(registros)));
  }
  return {std::move(resposta)};
}

// Record by record against the database, each lookup in a transaction of
// its own.
rpc::JsonArray AtualizarDadosFatorConversaoDao(TZYNMetodos& m, const rpc::JsonObject& prValue,
                                               int32_t prSessao, int32_t prCodEmp, int32_t /*prOrigem*/) {
  JsonValue resposta = JsonValue::array();
  for (auto& r : ParseToArray<TFatorConversaoVinculoLancamentoProdutoEntrada>(
           jsonRequired(prValue.value, "Registros", argumentoSemChave))) {
    // The result is read in the callback, which updates the record before it is appended below.
    m.globais().commandText().LeituraCommandText(
        "SELECT F.BDALTCODFATCON FROM TMP_TFATCONV_TEMP F WHERE F.BDSESSAO = " + std::to_string(prSessao) +
            " AND F.BDCODEMP = " + std::to_string(prCodEmp) +
            " AND F.BDCODPROD = " + std::to_string(r->BDCODPROD().Valor()) +
            " AND F.BDCODFATCON = " + std::to_string(r->BDCODFATCON().Valor()),
        [&](TSQLQueryZYN& q) {
          // A failed lookup raises here instead of leaving the factor unlinked.
          q.raiseIfClosed();
          // No row or a NULL alternate code keeps the record's own value.
          if (q.IsEmpty() || textoCampo(q, "BDALTCODFATCON").empty()) return;
          r->BDALTCODFATCON().SetValor(
              static_cast<int32_t>(q.FieldByName("BDALTCODFATCON").asInt64().value_or(0)));
        });
    resposta.append(r->ToJSON());
  }
  return {std::move(resposta)};
}

void pVincularFatorConversao(TZYNMetodos& m, int32_t prSessao, int32_t prID_Terminal) {
  TrabalhoCommandText job(m.globais().commandText(), "pVincularFatorConversao");
  job.executa("EXECUTE PROCEDURE SP_VINCULAR_FATCONV(" + std::to_string(prSessao) + ", " +
              std::to_string(prID_Terminal) + ")");
}

// --- inconsistent products ---

rpc::JsonObject GetRegistrosInconsistentesProduto(TZYNMetodos& m, const rpc::JsonObject& prDados) {
  // Held for the whole call, so calls sharing this mutex run one at a time.
  std::lock_guard trava(travaCriada(m.globais().travas().FMutexRegIncoPro()));
  JsonValue resposta = JsonValue::object();
  const JsonValue& dados = prDados.value;
  if (!dados.find("Sessao") || !dados.find("Dependentes")) return {std::move(resposta)};
  const std::string sessao = std::to_string(jsonRequiredInt(dados, "Sessao", argumentoSemChave));

  // Used as a set of "session|product" keys; the bool value is never read.
  std::map<std::string, bool> inconsistentes;
  {
    // Scoped to this block, so the job ends after the list is read.
    TrabalhoCommandText job(m.globais().commandText(), "PreencheStringListProdutosInconsistentes");
    auto q = job.consulta(std::string(" SELECT I.BDCODPROD FROM VEF_INCON_TCADPRO I ") +
                          " WHERE I.BDSESSAO = " + sessao);
    q->raiseIfClosed();
    for (q->First(); !q->Eof(); q->Next())
      inconsistentes[chaveLista(sessao + "|" + textoCampo(*q, "BDCODPROD"))] = true;
  }

  for (const JsonValue& dependente : jsonRequired(dados, "Dependentes", argumentoSemChave).elements()) {
    const std::string classe = textoDoValor(jsonRequired(dependente, "CLASS_NAME", argumentoSemChave));
    // One log scope per dependent, ended explicitly once its records are checked and before the
    // group is added.
    EscopoLogMutex log(m.globais().commandText(), "fVerificaRegistrosInconsistentes");
    JsonValue registros = JsonValue::array();
    for (auto& r : ParseToArray<TInconsistenciaDepedenteProduto>(
             jsonRequired(dependente, "Registros", argumentoSemChave))) {
      const int32_t produto = r->BDCODPROD().Valor();
      // A product code of 0 or less is marked without a lookup. Otherwise session 7 and product
      // 100 are marked when "7|100" was listed.
      if (produto <= 0 || inconsistentes.count(chaveLista(sessao + "|" + std::to_string(produto))))
        r->BDINCONSISTENTE().SetValor(6);
      registros.append(r->ToJSON());
    }
    log.encerra();
    resposta.add(classe, grupo(classe, std::move(registros)));
  }
  return {std::move(resposta)};
}

}  // namespace

void registraVinculosImportacao(rpc::ClassRegistry& registry) {
  // Publishes these functions as methods of TZYNMetodos under the given names, each with its
  // parameter names in argument order. The published AtualizarDadosDao is the wrapper, not the
  // internal form that takes caches.
  registry.extend<TZYNMetodos>("TZYNMetodos")
      .method("GetVinculaProdutosImportacao", &GetVinculaProdutosImportacao, {"prDados", "prProdutoUnico"})
      .method("GetVinculaProdImpString", &GetVinculaProdImpString, {"prDados"})
      .method("pVincularProduto", &pVincularProduto, {"prSessao", "prID_Terminal"})
      .method("AtualizarDadosDao", &AtualizarDadosDaoPublicado,
              {"prValue", "prTudoSaida", "prSessao", "prSessaoTer", "prCodEmp", "prOrigem", "prVer_ent_sai",
               "prCacheEmp", "prCacheTemp", "prCacheEntrada"})
      .method("GetVinculaParticipantesImportacao", &GetVinculaParticipantesImportacao, {"prDados"})
      .method("GetVinculaFatorConversaoLancamentoProdutosImportacao",
              &GetVinculaFatorConversaoLancamentoProdutosImportacao, {"prDados"})
      .method("AtualizarDadosFatorConversaoDao", &AtualizarDadosFatorConversaoDao,
              {"prValue", "prSessao", "prCodEmp", "prOrigem"})
      .method("GetRegistrosInconsistentesProduto", &GetRegistrosInconsistentesProduto, {"prDados"})
      .method("pVincularParticipante", &pVincularParticipante, {"prID_Terminal", "prVincPorCNPJ_IE"})
      .method("pVincularFatorConversao", &pVincularFatorConversao, {"prSessao", "prID_Terminal"});
}

}  // namespace zyn::tax_books
