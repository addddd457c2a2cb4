// Complementary information and observations of document imports
// (TImportacaoEF): validation, keys and linking of a session's staged rows,
// the lookups that resolve a client's records to register keys, and the
// cancelling procedures. Complementary information works on its own
// connection under FMutexInfCom; observations and cancelling on the shared
// command connection under FMutexCommandText. A failing statement goes to
// the command log and the job goes on; a lookup whose query failed answers
// as if no row came.

#include <functional>
#include <map>
#include <optional>

#include "common/diagnostics/text_log.h"
#include "common/text/text.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/trabalho_command_text.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::TGeraChavesServidor;
using remote_methods::TImportacaoEF;
using remote_methods::TrabalhoCommandText;

namespace {

// Carries a session's complementary information and observations through validation, keying and
// linking, and resolves each client record to a register key. atualizaTextos runs the same step
// order for both kinds through an Executa callback, so one body serves the importacao job and the
// command-text job. porDependente walks the request's Dependentes and Registros and gathers one
// answer per kept record. BuscaInfCom and the observation lookup each keep a map cache that lasts
// one request, keyed by the searched value plus the company where the company matters.
// kSemTipoBusca is the text logged when a complementary-information request brings no usable
// TIPOBUSCA_INFCOMP.
constexpr std::string_view kSemTipoBusca =
    "A propriedade TipoBusca da classe 'TVEF_BASE_TCADINFCOMMGR' não foi definada!";

// One statement of a job: a select's query (not open when it failed), none
// after an execution.
using Executa = std::function<std::unique_ptr<TSQLQueryZYN>(const std::string& sql, bool execucao)>;

// True only when the query exists, is open and has at least one row, so a nullptr answered for an
// execution and a select that failed to open both count as no row.
bool temLinha(const std::unique_ptr<TSQLQueryZYN>& query) {
  return query && query->Active() && !query->IsEmpty();
}

// A null field answers the empty string.
std::string campo(const TSQLQueryZYN& query, std::string_view nome) {
  return query.FieldByName(nome).asString().value_or("");
}

// --- validation, keys and linking ---

struct PassoTextos {
  std::string atualizar;     // the validating procedure's call
  std::string contagem;      // the count of rows without key, as BDQTD
  std::string_view servico;  // the key service, answering the block's last key
  std::string geraCodigos;   // the key-giving procedure, before "(session, last)"
  std::string vincular;      // the linking procedure's call; empty: none
};

// Order: validate, count the session's rows whose BDEDITCHAVE is null or 0, ask the key service
// for a block of that size, then pass the session and the block's last key to the code-giving
// procedure, and link last. Example: 5 rows without key in session 7 and a service answer of 105
// give "EXECUTE PROCEDURE SP_GERACODIGOS_INFCOM(7, 105)". A count of 0 or a failed count skips
// both the key request and the procedure, but the linking still runs.
void atualizaTextos(TImportacaoEF& m, const Executa& executa, int32_t prSessao, const PassoTextos& passo) {
  executa(passo.atualizar, true);
  int32_t quantidade = 0;
  if (auto query = executa(passo.contagem, false); temLinha(query))
    quantidade = static_cast<int32_t>(query->FieldByName("BDQTD").asInt64().value_or(0));
  if (quantidade > 0) {
    const int32_t ultimo = servicoChaveEF(m, passo.servico, {quantidade});
    executa("EXECUTE PROCEDURE " + passo.geraCodigos + "(" + std::to_string(prSessao) + ", " +
                std::to_string(ultimo) + ")",
            true);
  }
  if (!passo.vincular.empty()) executa(passo.vincular, true);
}

// Joins the values with ", " inside parentheses: {"7", "1", "3"} gives "(7, 1, 3)"; no values give
// "()".
std::string argumentos(std::initializer_list<std::string> valores) {
  std::string texto;
  for (const std::string& v : valores) texto += (texto.empty() ? "" : ", ") + v;
  return "(" + texto + ")";
}

// Runs on the complementary-information import job. Linking only happens for a terminal above 0,
// and prImportarCadastro reaches only the linking call.
void AtualizarDados_InfComplementar(TImportacaoEF& m, int32_t prSessao, int32_t prIDTerminal,
                                    int32_t prCodemp, int32_t prRef, bool prLancamentoManual,
                                    bool prImportarCadastro) {
  const std::string sessao = std::to_string(prSessao);
  TrabalhoImportacao trabalho(m, TipoImportacao::InformacaoComplementar, "AtualizarDados_InfComplementar");
  atualizaTextos(
      m, [&](const std::string& sql, bool execucao) { return trabalho.executa(sql, execucao); }, prSessao,
      {"EXECUTE PROCEDURE SP_ATUALIZAR_TMP_TCADINFCOM" +
           argumentos({sessao, std::to_string(prCodemp), std::to_string(prRef), sqlBool(prLancamentoManual)}),
       "SELECT COUNT(BDORDEMINFCOM) BDQTD FROM TMP_VEF_BASE_TCADINFCOM_TEMP WHERE BDSESSAO = " + sessao +
           " AND ((BDEDITCHAVE IS NULL) OR (BDEDITCHAVE = 0))",
       "GetChave_Informacao_Complementar_Integracao", "SP_GERACODIGOS_INFCOM",
       prIDTerminal > 0 ? "EXECUTE PROCEDURE SP_VINCULAR_INFCOM" +
                              argumentos({sessao, std::to_string(prIDTerminal), sqlBool(prImportarCadastro)})
                        : ""});
}

// Runs on the shared command-text job; the linking call takes just the session and the terminal.
void AtualizarDados_Observacao(TImportacaoEF& m, int32_t prSessao, int32_t prIDTerminal, int32_t prCodEmp,
                               int32_t prRef, bool prLancamentoManual) {
  const std::string sessao = std::to_string(prSessao);
  TrabalhoCommandText job(m.globais().commandText(), "AtualizarDados_Observacao");
  atualizaTextos(
      m,
      [&](const std::string& sql, bool execucao) -> std::unique_ptr<TSQLQueryZYN> {
        // The adapter sends selects to consulta and executions to executa, answering nullptr for
        // the latter so atualizaTextos never reads a result from an execution.
        if (!execucao) return job.consulta(sql);
        job.executa(sql);
        return nullptr;
      },
      prSessao,
      {"EXECUTE PROCEDURE SP_ATUALIZAR_TMP_TOBSERVACAO" +
           argumentos({sessao, std::to_string(prCodEmp), std::to_string(prRef), sqlBool(prLancamentoManual)}),
       "SELECT COUNT(BDCODOBS) BDQTD FROM TMP_VEF_BASE_TOBSERVACAO_TEMP WHERE BDSESSAO = " + sessao +
           " AND ((BDEDITCHAVE IS NULL) OR (BDEDITCHAVE = 0))",
       "GetChave_Observacao_Integracao", "SP_GERACODIGOS_OBSERVACAO",
       prIDTerminal > 0
           ? "EXECUTE PROCEDURE SP_VINCULAR_OBSERVACAO" + argumentos({sessao, std::to_string(prIDTerminal)})
           : ""});
}

// One procedure call whose arguments are the terminal, the company, the cancelling session and the
// inutilizing session, in that order.
void CancelarInutilizarLancamentos(TImportacaoEF& m, int32_t prIDTerminal, int32_t prCodEmp,
                                   int32_t prSessaoLanCanc, int32_t prSessaoLanInut) {
  TrabalhoCommandText job(m.globais().commandText(), "CancelarInutilizarLancamentos");
  job.executa("EXECUTE PROCEDURE SP_CANCELAR_LAN" +
              argumentos({std::to_string(prIDTerminal), std::to_string(prCodEmp),
                          std::to_string(prSessaoLanCanc), std::to_string(prSessaoLanInut)}));
}

// The terminal is not used; the procedure gets the session first, then the company, and a fixed
// 'TRUE' as third argument.
void CancelarInutilizarLancamentosEnt(TImportacaoEF& m, int32_t /*prIDTerminal*/, int32_t prCodEmp,
                                      int32_t prSessao) {
  TrabalhoCommandText job(m.globais().commandText(), "CancelarInutilizarLancamentosEnt");
  job.executa("EXECUTE PROCEDURE SP_CANCELAR_LAN_BASE_ENT" +
              argumentos({std::to_string(prSessao), std::to_string(prCodEmp), "'TRUE'"}));
}

// --- the request of the linking methods ---

// Members are read as their text (jsonConvertedOr with the auxiliary
// readers): a text that does not convert answers the default, and so does a
// missing member. The members the lookups cannot do without raise the
// invalid-argument error naming what lacks them.

[[noreturn]] void faltaEm(std::string_view onde, std::string_view nome, JsonMemberFault falta) {
  // A member that is present but not a list gives the "must be a list" message naming it; any
  // other fault gives "<onde> não traz <nome>".
  if (falta == JsonMemberFault::NotArray)
    argumentoInvalido("\"" + std::string(nome) + "\" deve ser uma lista.");
  argumentoInvalido(std::string(onde) + " não traz \"" + std::string(nome) + "\".");
}
// The three wrappers only fix the place named in the message, so the error tells whether the
// request, a dependent or a record lacks the member.
[[noreturn]] void faltaNaRequisicao(std::string_view nome, JsonMemberFault falta) {
  faltaEm("A requisição", nome, falta);
}
[[noreturn]] void faltaNoDependente(std::string_view nome, JsonMemberFault falta) {
  faltaEm("Um dependente", nome, falta);
}
[[noreturn]] void faltaNoRegistro(std::string_view nome, JsonMemberFault falta) {
  faltaEm("Um registro", nome, falta);
}

// Runs `registro` on every record of every dependent and answers one
// {"CLASS_NAME", "Registros"} per dependent, in order; `registro` answers
// the record's answer object, or none to leave the record out.
rpc::JsonArray porDependente(const JsonValue& prDados,
                             const std::function<std::optional<JsonValue>(const JsonValue&)>& registro) {
  // A missing Dependentes, CLASS_NAME or Registros raises; a dependent whose records all answer
  // none is still answered, with an empty Registros list.
  JsonValue resposta = JsonValue::array();
  for (const JsonValue& dependente :
       jsonRequiredArray(prDados, "Dependentes", faltaNaRequisicao).elements()) {
    const std::string classe = textoDoValor(jsonRequired(dependente, "CLASS_NAME", faltaNoDependente));
    JsonValue registros = JsonValue::array();
    for (const JsonValue& r : jsonRequiredArray(dependente, "Registros", faltaNoDependente).elements())
      if (auto objeto = registro(r)) registros.append(std::move(*objeto));
    JsonValue item = JsonValue::object();
    item.add("CLASS_NAME", JsonValue::string(classe));
    item.add("Registros", std::move(registros));
    resposta.append(std::move(item));
  }
  return {std::move(resposta)};
}

// --- complementary information ---

struct TInfComplementar {
  // The row's BDEDITCHAVE, which the lookup selects under the alias BDORDEMINFCOM.
  int32_t FOrdemInfCom = 0;
  // Holds whichever column the lookup selected: the description when searching by code, the code
  // when searching by description.
  std::string FDescInfCom;
};

// One request's complementary-information lookups; it keeps a reference to the job, so it must not
// outlive it.
class BuscaInfCom {
 public:
  BuscaInfCom(TrabalhoImportacao& trabalho, int32_t sessao, int32_t empresa, bool importar)
      : trabalho_(trabalho), sessao_(sessao), empresa_(std::to_string(empresa)), importar_(importar) {}

  // The cache is tried before any query. The description read back is trimmed and cut to its first
  // 255 characters.
  JsonValue porCodigo(const std::string& c, const std::string& vinculo) {
    if (const TInfComplementar* cache = emCache(c)) return resposta(*cache, vinculo);
    auto query = trabalho_.executa(
        consulta("Trim(CAST(SUBSTRING(I.BDDESCINFCOM FROM 1 FOR 255) AS VARCHAR(255))) BDDESCINFCOM",
                 "I.BDCODINFCOM = " + quotedSql(c)),
        false);
    // A code found nowhere answers an empty description with "Null" as its order, and is not
    // cached, so the same missing code queries again each time.
    if (!temLinha(query)) return resposta({}, vinculo, "Null");
    return resposta(guarda(c, *query, "BDDESCINFCOM"), vinculo);
  }

  // The database computes HASH(UPPER(d)), so upper and lower case match alike, and the same hash
  // text serves as the cache key and as the value compared with BDDESCINFCOMHASH.
  std::optional<JsonValue> porDescricao(const std::string& d, const std::string& vinculo) {
    const std::string hash = "HASH(UPPER(" + quotedSql(d) + "))";
    auto lido = trabalho_.executa("SELECT " + hash + " BDHASH FROM RDB$DATABASE", false);
    // A failed hash query or a description found nowhere answers none, leaving the record out of
    // the answer, unlike porCodigo, which answers "Null".
    if (!temLinha(lido)) return std::nullopt;
    const std::string h = campo(*lido, "BDHASH");
    if (const TInfComplementar* cache = emCache(h)) return resposta(*cache, vinculo);
    auto query = trabalho_.executa(consulta("I.BDCODINFCOM", "I.BDDESCINFCOMHASH = " + hash), false);
    if (!temLinha(query)) return std::nullopt;
    return resposta(guarda(h, *query, "BDCODINFCOM"), vinculo);
  }

 private:
  // The session's staged row before the register's copy; in each the
  // company's own row before the shared one.
  std::string consulta(const std::string& descricao, const std::string& condicao) const {
    // Each side is wrapped in its own derived table so FIRST 1 and ORDER BY pick that side's row
    // before the UNION ALL. The rank marks the side: 1 for the staged table, 2 for the register's
    // copy. The session filter, for example "I.BDSESSAO = 7 AND ", is prefixed only on the staged
    // side.
    const auto lado = [&](const char* rank, const std::string& tabela, const std::string& sessao) {
      return "SELECT * FROM (SELECT FIRST 1 " + std::string(rank) +
             " BDRANK, I.BDEDITCHAVE BDORDEMINFCOM, I.BDCODEMP, " + descricao + " FROM " + tabela +
             " I WHERE " + sessao + condicao + " AND ((I.BDCODEMP = " + empresa_ +
             ") OR (I.BDCODEMP IS NULL)) ORDER BY I.BDCODEMP DESC)";
    };
    // The outer FIRST 1 ordered by BDRANK takes the staged row whenever one exists.
    return "SELECT FIRST 1 R.* FROM (" +
           lado("1", "TMP_VEF_BASE_TCADINFCOM_TEMP", "I.BDSESSAO = " + std::to_string(sessao_) + " AND ") +
           " UNION ALL " + lado("2", "TMP_VEF_BASE_TCADINFCOM", "") + ") R ORDER BY R.BDRANK";
  }

  const TInfComplementar* emCache(const std::string& chave) const {
    // The company-specific key comes first, then the bare key. Example: key "A1" for company 3
    // tries "A1|3", then "A1".
    auto it = cache_.find(chave + "|" + empresa_);
    if (it == cache_.end()) it = cache_.find(chave);
    return it == cache_.end() ? nullptr : &it->second;
  }

  const TInfComplementar& guarda(const std::string& chave, const TSQLQueryZYN& linha,
                                 std::string_view descricao) {
    const int64_t empresa = linha.FieldByName("BDCODEMP").asInt64().value_or(0);
    TInfComplementar item{static_cast<int32_t>(linha.FieldByName("BDORDEMINFCOM").asInt64().value_or(0)),
                          campo(linha, descricao)};
    // A row belonging to a company (BDCODEMP above 0) is stored under "key|company", and a shared
    // row under the bare key, matching emCache's two tries. The returned reference into the
    // std::map stays valid when later entries are inserted.
    return cache_[empresa > 0 ? chave + "|" + std::to_string(empresa) : chave] = std::move(item);
  }

  // GetOrdemInfCom: without the import flag an order the register does not
  // hold yet answers 0.
  int32_t ordem(int32_t prOrdem) {
    // With importing on, the order passes through unchanged without a query.
    if (importar_) return prOrdem;
    // This runs for every answer, cache hits included, because the order itself is not cached.
    auto query = trabalho_.executa(
        "SELECT BDORDEMINFCOM FROM VEF_BASE_TCADINFCOM WHERE BDORDEMINFCOM = " + std::to_string(prOrdem),
        false);
    return temLinha(query) ? prOrdem : 0;
  }

  // A fixed order text, such as "Null", replaces the order without calling ordem. BDORDVINCINFCOM
  // echoes the record's link value.
  JsonValue resposta(const TInfComplementar& item, const std::string& vinculo,
                     std::optional<std::string> ordemFixa = std::nullopt) {
    JsonValue objeto = JsonValue::object();
    objeto.add("BDORDEMINFCOM",
               JsonValue::string(ordemFixa ? *ordemFixa : std::to_string(ordem(item.FOrdemInfCom))));
    objeto.add("BDDESCINFCOM", JsonValue::string(item.FDescInfCom));
    objeto.add("BDORDVINCINFCOM", JsonValue::string(vinculo));
    return objeto;
  }

  TrabalhoImportacao& trabalho_;
  int32_t sessao_;
  // Kept as text because it enters both the SQL and the cache keys.
  std::string empresa_;
  bool importar_;
  // Keys are "value|company" or the bare value; the value is the code when searching by code and
  // the hash when searching by description.
  std::map<std::string, TInfComplementar> cache_;
};

rpc::JsonArray VinculaDadosInformacaoComplementar(TImportacaoEF& m, const rpc::JsonObject& prDados) {
  const JsonValue& d = prDados.value;
  TrabalhoImportacao trabalho(m, TipoImportacao::InformacaoComplementar,
                              "VinculaDadosInformacaoComplementar");
  // A missing Sessao or COD_EMP, or one that does not convert, reads as 0.
  const int32_t sessao = jsonConvertedOr(d, "Sessao", 0, inteiroAuxiliar);
  const int32_t empresa = jsonConvertedOr(d, "COD_EMP", 0, inteiroAuxiliar);
  // Checked before the search type, so a request without Dependentes raises even when
  // TIPOBUSCA_INFCOMP is missing.
  jsonRequiredArray(d, "Dependentes", faltaNaRequisicao);
  // -1 means missing or not convertible: the log gets kSemTipoBusca and the answer is an empty
  // list. 0 searches by code; any other value searches by description.
  const int32_t tipoBusca = jsonConvertedOr(d, "TIPOBUSCA_INFCOMP", -1, inteiroAuxiliar);
  const bool importar = jsonConvertedOr(d, "IMPORTAR_CAD", true, booleanoAuxiliar);
  if (tipoBusca == -1) {
    if (TGravaLogArquivoTXT* log = m.globais().deps().textLog) log->setLog(kSemTipoBusca, true, true, true);
    return {JsonValue::array()};
  }
  BuscaInfCom busca(trabalho, sessao, empresa, importar);
  return porDependente(d, [&](const JsonValue& r) -> std::optional<JsonValue> {
    // BDCODINFCOM carries the searched value in both modes, a code or a description.
    const std::string procurado = textoDoValor(jsonRequired(r, "BDCODINFCOM", faltaNoRegistro));
    const JsonValue* vinculo = r.find("BDORDVINCINFCOM");
    // A record without BDORDVINCINFCOM answers an empty link.
    const std::string v = vinculo ? textoDoValor(*vinculo) : std::string();
    if (tipoBusca == 0) return busca.porCodigo(procurado, v);
    return busca.porDescricao(procurado, v);
  });
}

// --- observations ---

rpc::JsonArray VinculaDadosObservacao(TImportacaoEF& m, const rpc::JsonObject& prDados) {
  // Resolves each observation record to its key, by code or by name, on the shared command-text
  // job.
  const JsonValue& d = prDados.value;
  TrabalhoCommandText job(m.globais().commandText(), "VinculaDadosObservacao");
  const int32_t sessao = jsonConvertedOr(d, "Sessao", 0, inteiroAuxiliar);
  jsonRequiredArray(d, "Dependentes", faltaNaRequisicao);
  // Only 1 searches by name; any other value, a missing member or an unconvertible one searches by
  // code.
  const bool porNome = jsonConvertedOr(d, "TIPOBUSCA_OBS", 0, inteiroAuxiliar) == 1;
  // Names both the record member that is read and the result column whose value becomes the cache
  // key.
  const std::string_view membro = porNome ? "BDNOMEOBS" : "BDCODOBS";
  const auto literal = [](const std::string& texto) {
    return TGeraChavesServidor::valorLiteralValido(texto, TGeraChavesServidor::ModoLiteral::kLiteralSql);
  };
  // By name the key also depends on the record's company (its own
  // observation before the shared one), so the cache is keyed by name and
  // company, as the complementary information's is.
  std::map<std::string, std::string> cache;
  // By code the key is the bare value. By name it is "name|company", for example "Frete|3", with
  // "name|" when the record has no company.
  const auto chaveCache = [porNome](const std::string& valor, const JsonValue& registro) {
    if (!porNome) return valor;
    const JsonValue* empresa = registro.find("BDCODEMP");
    return valor + "|" + (empresa ? textoDoValor(*empresa) : std::string());
  };

  return porDependente(d, [&](const JsonValue& r) -> std::optional<JsonValue> {
    const std::string v = textoDoValor(jsonRequired(r, membro, faltaNoRegistro));
    const JsonValue* vinculo = r.find("BDORDVINCOBS");
    // "Null" is answered on a miss: a value that is not one literal, a failed query or no row.
    // Misses are not cached.
    std::string chave = "Null";
    if (const auto it = cache.find(chaveCache(v, r)); it != cache.end()) {
      chave = it->second;
    } else {
      // The company (by name) and the code enter the SQL unquoted: each must
      // be one SQL literal, or the record answers as found nowhere.
      std::optional<std::string> sql;
      if (porNome) {
        // By name, a record without BDCODEMP raises, unless the lookup already hit the cache.
        const std::string empresa = textoDoValor(jsonRequired(r, "BDCODEMP", faltaNoRegistro));
        if (literal(empresa))
          sql =
              " SELECT O.BDCODOBS BDEDITCHAVE, O.BDNOMEOBS  FROM VEF_BASE_TOBSERVACAO O  WHERE ((O.BDCODEMP "
              "= " +
              empresa + ") OR (O.BDCODEMP IS NULL))  AND O.BDNOMEOBS = " + quotedSql(v) +
              "  ORDER BY O.BDCODEMP DESC ";
      } else if (literal(v)) {
        // By code the staged and register tables are searched for the session only, with no
        // company filter, and the first row returned is used.
        sql =
            "SELECT O.BDEDITCHAVE, O.BDCODOBS FROM (SELECT T.BDEDITCHAVE, T.BDCODOBS, T.BDSESSAO, "
            "T.BDNOMEOBS "
            "FROM TMP_VEF_BASE_TOBSERVACAO_TEMP T UNION ALL SELECT B.BDEDITCHAVE, B.BDCODOBS, B.BDSESSAO, "
            "B.BDNOMEOBS FROM TMP_VEF_BASE_TOBSERVACAO B) O WHERE O.BDSESSAO = " +
            std::to_string(sessao) + " AND O.BDCODOBS = " + v;
      }
      if (sql)
        if (auto query = job.consulta(*sql); temLinha(query)) {
          chave = campo(*query, "BDEDITCHAVE");
          // The cache is keyed by the value read back from the row (BDNOMEOBS or BDCODOBS), so
          // later records hit it only when their text equals the stored one.
          cache[chaveCache(campo(*query, membro), r)] = chave;
        }
    }
    JsonValue objeto = JsonValue::object();
    // BDCODOBS in the answer carries the found BDEDITCHAVE, not the code that was searched.
    objeto.add("BDCODOBS", JsonValue::string(chave));
    objeto.add("BDORDVINCOBS", JsonValue::string(vinculo ? textoDoValor(*vinculo) : std::string()));
    return objeto;
  });
}

}  // namespace

// Each name list follows the function's parameters after the object, in order.
void registraImportacaoEF(rpc::ClassRegistry& registry) {
  registry.extend<TImportacaoEF>("TImportacaoEF")
      .method("AtualizarDados_Observacao", &AtualizarDados_Observacao,
              {"prSessao", "prIDTerminal", "prCodEmp", "prRef", "prLancamentoManual"})
      .method("VinculaDadosObservacao", &VinculaDadosObservacao, {"prDados"})
      .method("AtualizarDados_InfComplementar", &AtualizarDados_InfComplementar,
              {"prSessao", "prIDTerminal", "prCodemp", "prRef", "prLancamentoManual", "prImportarCadastro"})
      .method("VinculaDadosInformacaoComplementar", &VinculaDadosInformacaoComplementar, {"prDados"})
      .method("CancelarInutilizarLancamentos", &CancelarInutilizarLancamentos,
              {"prIDTerminal", "prCodEmp", "prSessaoLanCanc", "prSessaoLanInut"})
      .method("CancelarInutilizarLancamentosEnt", &CancelarInutilizarLancamentosEnt,
              {"prIDTerminal", "prCodEmp", "prSessao"});
}

}  // namespace zyn::tax_books
