#include "remote_methods/command_text.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/query_log.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "remote_methods/recursos_externos.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

std::string_view nomeAcao(TTipoAcaoMutex acao) {
  switch (acao) {
    case TTipoAcaoMutex::taTranca: return "TRANCOU";
    case TTipoAcaoMutex::taLibera: return "LIBEROU";
    case TTipoAcaoMutex::taExecucao: return "METODO";
  }
  return "NADA";
}

// The first `max` code points.
std::string cortar(std::string_view text, size_t max) {
  size_t pos = 0;
  size_t count = 0;
  while (pos < text.size() && count < max) {
    decodeUtf8(text, pos);
    ++count;
  }
  return std::string(text.substr(0, pos));
}

std::string escaparXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// --- connections and locks ---

void TCommandText::CreateConnectionQuery() { comandoCompartilhado(); }

TSQLConnectionZYN& TCommandText::comandoCompartilhado() {
  auto comando = travaComando().lock();
  if (!comando->FConnectionImp) {
    auto conexao = std::make_unique<TSQLConnectionZYN>(globais_.deps().databaseLogs);
    // The connect records the attachment in ConnectionLog.txt when that log is on.
    globais_.deps().connectDb.ConnectDB(*conexao, false, false, {});
    comando->FConnectionImp = std::move(conexao);
  }
  // Used by the caller under the lock its job holds (IniciaTransacaoCommandText),
  // and freed only by the stop.
  return *comando->FConnectionImp;
}

TravasServico::TravaComando& TCommandText::travaComando() {
  TravasServico::TravaComando* trava = globais_.travas().FMutexCommandText();
  if (trava == nullptr) throw Exception("O bloqueio de comandos ainda não foi criado.");
  return *trava;
}

std::unique_ptr<TSQLConnectionZYN> TCommandText::CreateNewConnectionQuery() {
  auto conexao = std::make_unique<TSQLConnectionZYN>(globais_.deps().databaseLogs);
  globais_.deps().connectDb.ConnectDB(*conexao, false, false, {});
  return conexao;
}

TCriticalSection& TCommandText::lockOf(TCriticalSection* prMutex) {
  if (prMutex != nullptr) return *prMutex;
  return travaComando().mutex();
}

TSQLConnectionZYN& TCommandText::connectionOf(TSQLConnectionZYN* prConnection) {
  if (prConnection != nullptr) return *prConnection;
  return comandoCompartilhado();
}

// --- the lock-and-transaction pair ---

void TCommandText::IniciaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex) {
  lockOf(prMutex).lock();
  try {
    TSQLConnectionZYN& conexao = connectionOf(prConnection);
    bool ok = false;
    {
      TSQLQueryZYN verificacao(&conexao);
      verificacao.setSQL(kSqlVerificacao);
      verificacao.Open();
      ok = verificacao.Active();
      verificacao.Close();
    }
    if (!ok) globais_.deps().connectDb.ConnectDB(conexao, false, false, {});
    conexao.BeginTransaction();
  } catch (const std::exception& e) {
    // The lock stays held: the caller's finally block releases it, and the
    // job's statements then fail one by one into the command log.
    try {
      SaveLogMutex("ExcecaoIniciaTransacao " + getClassAndMessage(e), TTipoAcaoMutex::taTranca);
    } catch (...) {
    }
  }
}

void TCommandText::FinalizaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex) {
  // The lock the opening half took, found without a lookup that can fail:
  // the stop closes the command lock for new takers while a call holds it,
  // and waits for its release.
  TravasServico::TravaComando& comando = globais_.travas().FMutexCommandTextTomada();
  std::unique_lock held(prMutex != nullptr ? *prMutex : comando.mutex(), std::adopt_lock);
  TSQLConnectionZYN* conexao = prConnection;
  if (conexao == nullptr) conexao = comando.lock()->FConnectionImp.get();
  // Also on a connection lost under the job: the transaction that died with
  // it goes now (its commit raises, its rollback is quiet), so the
  // connection's next user finds it free to reopen.
  if (conexao == nullptr || !conexao->InTransaction()) return;
  TDBXTransaction* transacao = conexao->currentTransaction();
  try {
    conexao->CommitFreeAndNil(transacao);
  } catch (...) {
    // A commit that failed has ended it already; one that never began is
    // rolled back here.
    if (transacao != nullptr) conexao->RollbackFreeAndNil(transacao);
  }
}

// --- statements ---

// The jobs go on after a failed statement, so the service's message log is
// where an operator sees it.
void TCommandText::relataFalha(std::string_view sql, std::string_view erro) {
  globais_.recursosExternos().logMensagemErro("TMetodosPadrao.ExecuteCommandText: " + std::string(erro) +
                                              "\r\nSQL: " + std::string(sql));
}

void vinculaValores(TSQLQueryZYN& query, const ValoresVinculados& valores) {
  for (const ValorVinculado& v : valores) {
    TParam param = query.ParamByName(v.nome);
    std::visit(
        [&param](const auto& valor) {
          using T = std::decay_t<decltype(valor)>;
          if constexpr (std::is_same_v<T, std::monostate>)
            param.setNull();
          else if constexpr (std::is_same_v<T, std::string>)
            param.setString(valor);
          else if constexpr (std::is_same_v<T, int64_t>)
            param.setInt64(valor);
          else if constexpr (std::is_same_v<T, Money>)
            param.setMoney(valor);
          else
            param.setDateTime(valor);
        },
        v.valor);
  }
}

std::unique_ptr<TSQLQueryZYN> TCommandText::runOn(TSQLConnectionZYN& connection, std::string_view sql,
                                                  bool execute, const ValoresVinculados& valores) {
  auto query = std::make_unique<TSQLQueryZYN>(&connection);
  query->Close();
  query->clearSQL();
  query->addSQL(sql);
  vinculaValores(*query, valores);
  if (!execute) {
    query->Open();  // a failing open is swallowed: the caller sees a closed query
    if (!query->Active()) relataFalha(sql, query->LastActiveError());
    return query;
  }
  try {
    query->ExecSQL();
  } catch (const std::exception& e) {
    if (globais_.deps().queryLog != nullptr)
      globais_.deps().queryLog->SalvaLogCommandText("TMetodosPadrao", std::nullopt, sql, e.what(),
                                                    TTipoCamada::tcServidor);
    relataFalha(sql, e.what());
    return query;  // not open; LastActiveError keeps the engine's text
  }
  return nullptr;
}

std::unique_ptr<TSQLQueryZYN> TCommandText::ExecuteCommandText(std::string_view prSql, bool prExecute,
                                                               bool prLock, TSQLConnectionZYN* prConnection,
                                                               TCriticalSection* prMutex,
                                                               const ValoresVinculados& prValores) {
  std::optional<TransacaoCommandText> job;
  if (prLock) job.emplace(*this, prConnection, prMutex);
  std::unique_ptr<TSQLQueryZYN> resultado;
  if (!trim(prSql).empty()) resultado = runOn(connectionOf(prConnection), prSql, prExecute, prValores);
  if (job) job->finaliza();
  return resultado;
}

void TCommandText::LeituraCommandText(std::string_view prSql, const TExecEmSQLConn& leitura,
                                      TSQLConnectionZYN* prConnection, TCriticalSection* prMutex) {
  TransacaoCommandText job(*this, prConnection, prMutex);
  const auto query = runOn(connectionOf(prConnection), prSql, false);
  leitura(*query);
  job.finaliza();
}

std::unique_ptr<TSQLQueryZYN> TCommandText::ExecuteNewConnectionCommandText(
    TSQLConnectionZYN* prSQLConnection, std::string_view prSQL, bool prExecute,
    const ValoresVinculados& prValores) {
  if (prSQLConnection == nullptr || trim(prSQL).empty()) return nullptr;
  return runOn(*prSQLConnection, prSQL, prExecute, prValores);
}

// --- the mutex log ---

fs::path TCommandText::pastaLogMutex() const { return globais_.deps().baseDir / kPastaLogMutex; }

std::string TCommandText::novoNomeArquivo(LogMutex& log) {
  const fs::path pasta = pastaLogMutex();
  int32_t& numero = log.FNumLogMutex;
  if (numero != 0) {
    ++numero;
    return (pasta / ("logMutex(" + std::to_string(numero) + ").xml")).string();
  }
  // A run never overwrites the files an earlier run left.
  fs::path nome = pasta / "logMutex.xml";
  while (fs::exists(nome)) {
    ++numero;
    nome = pasta / ("logMutex(" + std::to_string(numero) + ").xml");
  }
  return nome.string();
}

void TCommandText::salvarLogMutex(const LogMutex& log) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<DATAPACKET "
      "Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"BDDTHR\" fieldtype=\"dateTime\"/>"
      "<FIELD attrname=\"BDACAO\" fieldtype=\"string\" required=\"true\" WIDTH=\"7\"/>"
      "<FIELD attrname=\"BDMETODO\" fieldtype=\"string\" required=\"true\" WIDTH=\"100\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (const TRegistroLogMutex& r : *log.FCdsLogMutex) {
    xml += "<ROW BDDTHR=\"" + br::formatDateTime(r.BDDTHR, "yyyymmdd") + "T" +
           br::formatDateTime(r.BDDTHR, "hh:nn:ss") + "000\" BDACAO=\"" + escaparXml(r.BDACAO) +
           "\" BDMETODO=\"" + escaparXml(r.BDMETODO) + "\"/>";
  }
  xml += "</ROWDATA></DATAPACKET>\r\n";
  // Written beside the target and renamed over it, so a reader never sees
  // half a file.
  const fs::path destino = log.FUltFile;
  const fs::path temporario = destino.string() + ".tmp";
  {
    std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
    out << xml;
    out.flush();
    if (!out) throw EInOutError("Não foi possível gravar " + temporario.string());
  }
  fs::rename(temporario, destino);
}

void TCommandText::SaveLogMutex(std::string_view prMethodName, TTipoAcaoMutex prAcao) {
  TravasServico& travas = globais_.travas();
  if (!travas.FLogMutexAtivo() || !travas.FMutexLogMutex()) return;
  auto log = travas.FMutexLogMutex()->lock();
  fs::create_directories(pastaLogMutex());
  if (!log->FCdsLogMutex) log->FCdsLogMutex = std::make_unique<std::vector<TRegistroLogMutex>>();
  auto& registros = *log->FCdsLogMutex;
  if (log->FUltFile.empty()) log->FUltFile = novoNomeArquivo(*log);
  bool salvarDepois = true;
  if (registros.size() > kMaxRegistrosLogMutex && prAcao == TTipoAcaoMutex::taTranca) {
    // The full set goes to a new file; the event that follows opens the next
    // set in memory and is written with it.
    log->FUltFile = novoNomeArquivo(*log);
    salvarLogMutex(*log);
    registros.clear();
    salvarDepois = false;
  }
  registros.push_back(
      {globais_.deps().clock.now(), std::string(nomeAcao(prAcao)), cortar(prMethodName, 100)});
  if (salvarDepois) salvarLogMutex(*log);
}

}  // namespace zyn::remote_methods
