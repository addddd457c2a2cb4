// Import sessions and staging: the session counters, the registry of a
// terminal's open sessions (TMP_TSESSAO_IMP) and the staging SQL consoles.

#include "tax_books/importacao.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/import_records.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/reinicio_tabelas.h"
#include "remote_methods/scripts_globais.h"
#include "rpc/session.h"

namespace zyn::tax_books {

using remote_methods::EscopoLogMutex;
using remote_methods::TCommandText;
using remote_methods::TGeraChavesServidor;
using remote_methods::TImportacaoEF;
using remote_methods::TImportacaoParticipanteMetodos;
using remote_methods::TImportacaoProdutosMetodos;
using remote_methods::TMetodosPadrao;
using remote_methods::TransacaoCommandText;

// Turns a lock pointer that is still null before the service start into a plain Exception, instead
// of handing out a reference to nothing.
TCriticalSection& travaCriada(TCriticalSection* trava) {
  if (trava == nullptr) throw Exception("Os bloqueios de importação ainda não foram criados.");
  return *trava;
}

// Each kind has its own slot and lock. Participants only read their slot and fail if it is empty.
// Products call initConnectionProdutos and then read the slot again. Complementary information
// creates a connection from the factory and stores it, so later calls share it.
ConexaoImportacao conexaoImportacao(TServidorMetodosGlobais& globais, TipoImportacao tipo) {
  auto& slots = globais.conexoesImportacao();
  auto& travas = globais.travas();
  switch (tipo) {
    case TipoImportacao::Participantes: {
      auto conexao = slots.FParticipanteConnection();
      if (!conexao)
        throw Exception(
            "A conexão da importação de participantes ainda não foi criada: as tabelas temporárias não foram "
            "carregadas.");
      return {std::move(conexao), &travaCriada(travas.FParticipanteMutex())};
    }
    case TipoImportacao::Produtos: {
      // ProdutosSQLQuery: the first use connects.
      if (!slots.FProdutosConnection()) remote_methods::initConnectionProdutos(globais);
      return {slots.FProdutosConnection(), &travaCriada(travas.FProdutosMutex())};
    }
    case TipoImportacao::InformacaoComplementar: {
      // ConexaoInfCom: the first use connects.
      if (!slots.FConexaoInfCom())
        slots.setFConexaoInfCom(globais.deps().connectDb.criaeRetornaSQLConnectionBanco());
      return {slots.FConexaoInfCom(), &travaCriada(travas.FMutexInfCom())};
    }
  }
  // Reached only for a value outside the three enumerators, since every case returns or throws.
  throw Exception("Tipo de importação desconhecido.");
}

void argumentoInvalido(std::string_view detalhe) {
  throw EAssertionFailed("Argumento enviado ao servidor está inválido! " + std::string(detalhe));
}

// Booleans, null, arrays and objects all give "", which the later integer checks reject. For
// example, JSON 7 gives "7", "abc" gives "abc" and true gives "".
std::string textoDoValor(const JsonValue& valor) {
  return valor.isNumber() || valor.isString() ? valor.text() : std::string();
}

// Each case ends in argumentoInvalido, which never returns, so the cases cannot fall through. A
// missing key and any other fault share the last message.
void argumentoSemChave(std::string_view nome, JsonMemberFault falta) {
  const std::string chave = "\"" + std::string(nome) + "\"";
  switch (falta) {
    case JsonMemberFault::NotInteger: argumentoInvalido(chave + " deve ser um número inteiro.");
    case JsonMemberFault::NotBoolean: argumentoInvalido(chave + " deve ser true ou false.");
    default: argumentoInvalido("Falta a chave " + chave + ".");
  }
}

// The text is trimmed and format-checked before stoi. A value outside int such as "3000000000" is
// reported with the same EConvertError message instead of std::out_of_range.
int32_t inteiroAuxiliar(const JsonValue& valor) {
  const std::string texto(trim(textoDoValor(valor)));
  if (!TGeraChavesServidor::valorLiteralValido(texto, TGeraChavesServidor::ModoLiteral::kInteiro))
    throw EConvertError("'" + texto + "' is not a valid integer value");
  try {
    return std::stoi(texto);
  } catch (const std::out_of_range&) {
    throw EConvertError("'" + texto + "' is not a valid integer value");
  }
}

// A JSON boolean is used as it is. Text is upper-cased, so "true" and "False" both work, and
// integer text is true unless it is 0, so "5" is true and "0" is false.
bool booleanoAuxiliar(const JsonValue& valor) {
  if (valor.isBoolean()) return valor.asBool();
  const std::string texto = upperAscii(trim(textoDoValor(valor)));
  if (texto == "TRUE") return true;
  if (texto == "FALSE") return false;
  if (TGeraChavesServidor::valorLiteralValido(texto, TGeraChavesServidor::ModoLiteral::kInteiro))
    return std::stoll(texto) != 0;
  throw EConvertError("'" + texto + "' is not a valid boolean value");
}

std::string depuracaoImportacao(TServidorMetodosGlobais& globais) {
  std::error_code ec;
  // The error_code overload makes a failed check count as no file instead of throwing. The answer
  // is already quoted for splicing into SQL.
  return std::filesystem::exists(globais.deps().baseDir / "importacaodebug.zyn", ec) ? "'TRUE'" : "'FALSE'";
}

// --- session numbers ---

int32_t GetSessao(TMetodosPadrao& m, TipoImportacao tipo) {
  // The session lock is held for the whole call, so two callers never read and increment the same
  // counter at the same time.
  TServidorMetodosGlobais& g = m.globais();
  const bool participantes = tipo == TipoImportacao::Participantes;
  const std::string nome = participantes ? "Participante - GetSessao" : "Produto - GetSessao";
  EscopoLogMutex logSessao(g.commandText(), nome + " - FMutexSessao");
  remote_methods::TravasServico::TravaSessao* travaSessao = g.travas().FMutexSessao();
  if (travaSessao == nullptr) throw Exception("Os bloqueios de importação ainda não foram criados.");
  auto numeros = travaSessao->lock();
  int32_t& contador = participantes ? numeros->FSessaoParticipante : numeros->FSessaoProdutos;
  // A zero counter means unseeded. It is seeded once from the highest BDSESSAO in the kind's
  // staging table: with 41 there, this call answers 42 and the next answers 43 without a query. An
  // empty table seeds 0, and the call answers 1.
  if (contador == 0) {
    // The kind's lock is taken while FMutexSessao is held, which is the order the shared header
    // sets.
    const ConexaoImportacao kind = conexaoImportacao(g, tipo);
    EscopoLogMutex log(g.commandText(), nome);
    TransacaoCommandText transacao(g.commandText(), kind.conexao.get(), kind.trava);
    TSQLQueryZYN query(kind.conexao.get());
    query.setSQL(participantes ? "select first 1 BDSESSAO from TMP_TTERCEIRO order by BDSESSAO desc"
                               : "select first 1 BDSESSAO from TMP_TCADPRO order by BDSESSAO desc");
    // A failed read is no empty table: the counter stays unseeded.
    query.openOrRaise();
    contador = query.IsEmpty() ? 0 : static_cast<int32_t>(query.Fields(0).asInt64().value_or(0));
    query.Close();
  }
  return ++contador;
}

namespace {

// --- the session registry ---

// A member missing or of another kind than text.
[[noreturn]] void elementoSemCampo(std::string_view nome, JsonMemberFault) {
  argumentoInvalido("O elemento não traz \"" + std::string(nome) + "\".");
}

struct LinhaSessao {
  std::string terminal, sessao, tabela;
};

// Every element is checked before anything runs: "ID_Terminal" and "Sessao"
// enter the statements unquoted, so each must be an integer.
std::vector<LinhaSessao> linhasSessao(const JsonValue& prSessoes) {
  std::vector<LinhaSessao> linhas;
  for (const JsonValue& elemento : prSessoes.elements()) {
    if (!elemento.isObject()) argumentoInvalido("Cada sessão deve ser um objeto.");
    LinhaSessao linha{jsonRequiredText(elemento, "ID_Terminal", elementoSemCampo),
                      jsonRequiredText(elemento, "Sessao", elementoSemCampo),
                      jsonRequiredText(elemento, "TableName", elementoSemCampo)};
    for (const std::string* numero : {&linha.terminal, &linha.sessao})
      if (!TGeraChavesServidor::valorLiteralValido(*numero, TGeraChavesServidor::ModoLiteral::kInteiro))
        argumentoInvalido("\"" + *numero + "\" não é um número inteiro.");
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Deletes the registry rows of the first element's terminal, then inserts one row per element, all
// inside one transaction. Rows of any other terminal named in later elements are added to what
// that terminal already has.
void CarregaSessaoImp(TImportacaoEF& m, const rpc::JsonArray& prSessoes) {
  const std::vector<LinhaSessao> linhas = linhasSessao(prSessoes.value);
  TServidorMetodosGlobais& g = m.globais();

  const rpc::SessionContext* sessao = rpc::SessionContext::current();
  // Without a session context, each property is written as an empty quoted string.
  const auto propriedade = [sessao](std::string_view nome) {
    return quotedSql(sessao == nullptr ? std::string() : sessao->property(nome));
  };
  const auto ganchos = g.scripts().ganchos();
  const std::string usuario = ganchos.usuarioNivra ? ganchos.usuarioNivra() : std::string();
  // These columns are the same for every inserted row: the client user, computer, IP and process,
  // the hook's user and the operating-system id of the serving thread.
  const std::string colunasFixas = propriedade("client_currentuser") + ", " + propriedade("client_computer") +
                                   ", " + propriedade("client_ip") + ", " +
                                   propriedade("remoteProcess_and_PID") + ", " + quotedSql(usuario) + ", " +
                                   quotedSql(std::to_string(::syscall(SYS_gettid)));

  EscopoLogMutex log(g.commandText(), "CarregaSessaoImp");
  TransacaoCommandText transacao(g.commandText(), nullptr, nullptr);
  // An empty array deletes nothing and inserts nothing, though the transaction is still opened.
  if (!linhas.empty())
    m.ExecuteCommandText("DELETE FROM TMP_TSESSAO_IMP WHERE BDID_TERMINAL = " + linhas.front().terminal, true,
                         false);
  for (const LinhaSessao& l : linhas)
    m.ExecuteCommandText(
        "INSERT INTO TMP_TSESSAO_IMP(BDID_TERMINAL, BDSESSAO, BDTABLE, BDUSER, BDCOMPUTER, BDIP, BDPROCESSO, "
        "BDNIVRALOGIN, BDTHREADID) VALUES(" +
            l.terminal + ", " + l.sessao + ", " + quotedSql(l.tabela) + ", " + colunasFixas + ");",
        true, false);
}

// --- the consoles ---

bool ehConsulta(std::string_view sql) {
  // Only the text before the first blank is compared, so "select * from t" is a query, while
  // "select\tx from t" or a bare "select" is executed instead.
  const size_t branco = sql.find(' ');
  return branco != std::string_view::npos && upperAscii(sql.substr(0, branco)) == "SELECT";
}

std::string pastaBase(TServidorMetodosGlobais& g) {
  std::string pasta = g.deps().baseDir.string();
  // Adds a trailing slash unless the path is empty or already ends with one, so "base" becomes
  // "base/".
  if (!pasta.empty() && pasta.back() != '/') pasta += '/';
  return pasta;
}

// Nothing is answered: a select is opened and discarded, and failures propagate to the client,
// unlike ExecutarSql, which turns them into answer text.
void ExecutarSqlInfComp(TImportacaoEF& m, const std::string& prSql) {
  TServidorMetodosGlobais& g = m.globais();
  const std::string sql(trim(prSql));
  const ConexaoImportacao kind = conexaoImportacao(g, TipoImportacao::InformacaoComplementar);
  TransacaoCommandText transacao(g.commandText(), kind.conexao.get(), kind.trava);
  m.ExecuteCommandText(sql, !ehConsulta(sql), false, kind.conexao.get(), kind.trava);
}

std::string ExecutarSqlParticipantes(TImportacaoParticipanteMetodos& m, const std::string& prSql) {
  return ExecutarSql(m, TipoImportacao::Participantes, prSql, "");
}

std::string ExecutarSqlProdutos(TImportacaoProdutosMetodos& m, const std::string& prSql) {
  // The products' console holds its lock for the whole call.
  std::lock_guard trava(travaCriada(m.globais().travas().FProdutosMutex()));
  // Executions answer "0" here and "" on the participants' console.
  return ExecutarSql(m, TipoImportacao::Produtos, prSql, "0");
}

int32_t GetSessaoParticipantes(TImportacaoParticipanteMetodos& m) {
  return GetSessao(m, TipoImportacao::Participantes);
}
int32_t GetSessaoProdutos(TImportacaoProdutosMetodos& m) { return GetSessao(m, TipoImportacao::Produtos); }

}  // namespace

std::string ExecutarSql(TMetodosPadrao& m, TipoImportacao tipo, std::string_view prSql,
                        const std::string& respostaExecucao) {
  TServidorMetodosGlobais& g = m.globais();
  const std::string sql(trim(prSql));
  // Any std::exception, including a missing connection from conexaoImportacao, becomes the answer
  // text, so the client gets success and errors through the same string.
  try {
    const ConexaoImportacao kind = conexaoImportacao(g, tipo);
    TransacaoCommandText transacao(g.commandText(), kind.conexao.get(), kind.trava);
    if (!ehConsulta(sql)) {
      // A failing statement went to the command log; the answer is the same.
      m.ExecuteCommandText(sql, true, false, kind.conexao.get(), kind.trava);
      return respostaExecucao;
    }
    auto query = m.ExecuteCommandText(sql, false, false, kind.conexao.get(), kind.trava);
    query->raiseIfClosed();
    // The open select is saved under the base folder, and the answer is whatever Save returns.
    return THelperForDataSet::Save(*query, pastaBase(g));
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Both import classes publish GetSessao and ExecutarSql under the same names, each bound to its
// own kind.
void registraSessoesImportacao(rpc::ClassRegistry& registry) {
  registry.extend<TImportacaoParticipanteMetodos>("TImportacaoParticipanteMetodos")
      .method("GetSessao", &GetSessaoParticipantes, {})
      .method("ExecutarSql", &ExecutarSqlParticipantes, {"prSql"});
  registry.extend<TImportacaoProdutosMetodos>("TImportacaoProdutosMetodos")
      .method("GetSessao", &GetSessaoProdutos, {})
      .method("ExecutarSql", &ExecutarSqlProdutos, {"prSql"});
  registry.extend<TImportacaoEF>("TImportacaoEF")
      .method("CarregaSessaoImp", &CarregaSessaoImp, {"prSessoes"})
      .method("ExecutarSqlInfComp", &ExecutarSqlInfComp, {"prSql"});
}

}  // namespace zyn::tax_books
