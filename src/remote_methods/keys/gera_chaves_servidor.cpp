/*
 * Hands out primary-key values per table and PK values, keeping the last key given for each in a
 * map and seeding an entry only on its first request. A seed checks names against the Firebird
 * catalogue, takes the highest key in the table and an optional trash table, and may push it
 * higher with test inserts that end rolled back. Map and database work run under Lock_, taken with
 * a timed wait, on a connection and query built lazily and reset after a failed read. Slow seeds
 * and collisions go to optional report callbacks, and a marker file enables a map dump.
 */
#include "remote_methods/keys/gera_chaves_servidor.h"

#include <fstream>
#include <system_error>

#include "common/core/call_stack.h"
#include "common/diagnostics/exception_hook.h"
#include "common/text/server_shared.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "remote_methods/keys/chaves_listas.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

// Callbacks are set only for a non-null hook or monitor, and the generator checks each one before
// calling it; both capture the raw pointers, so those objects must outlive the report.
RelatorioIncidentesChaves relatorioIncidentesServidor(ExceptionHook* hook,
                                                      const TMonitoramentoZYN* monitoramento) {
  RelatorioIncidentesChaves relatorio;
  if (hook != nullptr)
    relatorio.scriptFalhou = [hook](const EScript& e) {
      hook->notificar(e, splitLines(CallStack::capture(1).text()));
    };
  if (monitoramento != nullptr)
    relatorio.monitoramento = [monitoramento](std::string_view erro,
                                              const TComplementaMonitoramentoProc& complemento) {
      monitoramento->CriaMonitoramentoESalva(erro, "", complemento);
    };
  return relatorio;
}

std::string TDadosChave::ToString() const {
  return "inicial: " + std::to_string(ChaveInicial) + "; atual: " + std::to_string(ChaveAtual);
}

TGeraChavesServidor::TGeraChavesServidor(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// The query is released first because it was built on the connection and refers to it.
TGeraChavesServidor::~TGeraChavesServidor() {
  FSQLQuery_.reset();
  FSQLConnection_.reset();
}

std::string TGeraChavesServidor::chaveCache(std::string_view prTabela,
                                            const std::vector<std::string>& prValores) {
  // Table upper-cased and trimmed, values as given: "tlan" with {"1", "'A'"} gives "TLAN;1;'A'",
  // and no values give "TLAN;". Values are not normalised, so "01" and "1" make separate entries.
  std::string chave = upperAscii(trim(prTabela)) + ";";
  chave += join(prValores, ";");
  return chave;
}

namespace {

// An optional sign, digits with at most one point, at least one digit.
bool decimalValido(std::string_view valor) {
  // Accepts "+1", "1." and ".5"; a lone sign or point has no digit and is refused.
  size_t i = !valor.empty() && (valor.front() == '-' || valor.front() == '+') ? 1 : 0;
  bool digito = false, ponto = false;
  for (; i < valor.size(); ++i) {
    if (valor[i] >= '0' && valor[i] <= '9') {
      digito = true;
    } else if (valor[i] == '.' && !ponto) {
      ponto = true;
    } else {
      return false;
    }
  }
  return digito;
}

// Digits on both sides of the point: "1.5", "-2", never ".5" or "1.".
bool numeroValido(std::string_view valor) {
  size_t i = valor.front() == '-' || valor.front() == '+' ? 1 : 0;
  auto digitos = [&] {
    const size_t inicio = i;
    while (i < valor.size() && valor[i] >= '0' && valor[i] <= '9') ++i;
    return i > inicio;
  };
  if (!digitos()) return false;
  if (i < valor.size() && valor[i] == '.') {
    ++i;
    if (!digitos()) return false;
  }
  return i == valor.size();
}

}  // namespace

// By mode: kNumero needs numeroValido; a quoted text, refused under kInteiro, must close with a
// quote and double every inner one ("'A''B'" passes, "'A'B'" does not); kLiteralSql also takes
// NULL, TRUE or FALSE in any case, or a decimal; otherwise only an optional "-" and 1 to 18 digits
// pass, which always fit in int64.
bool TGeraChavesServidor::valorLiteralValido(std::string_view prValor, ModoLiteral prModo) {
  if (prValor.empty()) return false;
  if (prModo == ModoLiteral::kNumero) return numeroValido(prValor);
  if (prValor.front() == '\'') {
    if (prModo == ModoLiteral::kInteiro) return false;
    if (prValor.size() < 2 || prValor.back() != '\'') return false;
    const std::string_view dentro = prValor.substr(1, prValor.size() - 2);
    for (size_t i = 0; i < dentro.size(); ++i) {
      if (dentro[i] != '\'') continue;
      if (i + 1 >= dentro.size() || dentro[i + 1] != '\'') return false;
      ++i;
    }
    return true;
  }
  if (prModo == ModoLiteral::kLiteralSql) {
    const std::string palavra = upperAscii(prValor);
    if (palavra == "NULL" || palavra == "TRUE" || palavra == "FALSE") return true;
    return decimalValido(prValor);
  }
  size_t inicio = prValor.front() == '-' ? 1 : 0;
  if (inicio == prValor.size() || prValor.size() - inicio > 18) return false;
  for (size_t i = inicio; i < prValor.size(); ++i)
    if (prValor[i] < '0' || prValor[i] > '9') return false;
  return true;
}

bool TGeraChavesServidor::identificadorValido(std::string_view prNome) {
  // Firebird 3 identifiers are at most 31 bytes.
  if (prNome.empty() || prNome.size() > 31) return false;
  const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // A name must start with a letter and then hold only letters, digits, "_" or "$": "TB_X$"
  // passes, while "1ABC" and quoted names do not.
  if (!letra(prNome.front())) return false;
  for (char c : prNome)
    if (!letra(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
  return true;
}

void TGeraChavesServidor::setStatementObserver(std::function<void(std::string_view)> observer) {
  std::unique_lock lock(Lock_, kEsperaMaxima);
  if (!lock.owns_lock()) throw Exception("O gerador de chaves do servidor não respondeu a tempo.");
  observer_ = std::move(observer);
  if (FSQLConnection_) FSQLConnection_->setStatementObserver(observer_);
}

// Returns a copy taken under the lock, so later handouts do not change what the caller holds.
std::optional<TDadosChave> TGeraChavesServidor::entrada(std::string_view prChaveCache) {
  std::unique_lock lock(Lock_, kEsperaMaxima);
  if (!lock.owns_lock()) throw Exception("O gerador de chaves do servidor não respondeu a tempo.");
  const auto it = FDicionarioTabelaChaves_.find(std::string(prChaveCache));
  if (it == FDicionarioTabelaChaves_.end()) return std::nullopt;
  return it->second;
}

void TGeraChavesServidor::GaranteVariaveis() {
  if (!FSQLConnection_) {
    FSQLConnection_ = std::make_unique<TSQLConnectionZYN>(deps_.databaseLogs);
    if (observer_) FSQLConnection_->setStatementObserver(observer_);
  }
  // The generator needs the database only when it seeds; a connection that
  // failed to open is opened again by the next seed.
  if (!FSQLConnection_->Connected()) deps_.connectDb.ConnectDB(*FSQLConnection_, false, false, {});
  if (!FSQLQuery_) FSQLQuery_ = std::make_unique<TSQLQueryZYN>(FSQLConnection_.get());
}

void TGeraChavesServidor::VerificaNomes(std::string_view prTabela,
                                        const std::vector<std::string>& prColunas) {
  std::unique_lock lock(Lock_, kEsperaMaxima);
  if (!lock.owns_lock()) throw Exception("O gerador de chaves do servidor não respondeu a tempo.");
  verificaNomesLocked(prTabela, prColunas);
}

// Expects Lock_ to be held. The table is trimmed and upper-cased before the checks; columns pass
// the lexical check in any case and are upper-cased for the catalogue lookup.
void TGeraChavesServidor::verificaNomesLocked(std::string_view prTabela,
                                              const std::vector<std::string>& prColunas) {
  const std::string tabela = upperAscii(trim(prTabela));
  if (!identificadorValido(tabela))
    throw Exception("Nome de tabela inválido: \"" + std::string(prTabela) + "\".");
  for (const auto& coluna : prColunas)
    if (!identificadorValido(trim(coluna))) throw Exception("Nome de campo inválido: \"" + coluna + "\".");

  // Only names found in the catalogue are remembered, so a known name never costs a query again,
  // while a missing one is looked up on every call.
  const auto faltaConferir = [&](const std::string& nome) { return !nomesConferidos_.contains(nome); };
  bool precisa = faltaConferir(tabela);
  for (const auto& coluna : prColunas)
    precisa = precisa || faltaConferir(tabela + "." + upperAscii(trim(coluna)));
  if (!precisa) return;

  GaranteVariaveis();
  TSQLQueryZYN& query = *FSQLQuery_;
  // The names travel as parameters: the catalogue lookup never puts them in
  // SQL text.
  if (faltaConferir(tabela)) {
    query.Close();
    query.setSQL("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :TABELA");
    query.ParamByName("TABELA").setString(tabela);
    query.openOrRaise();
    const bool existe = !query.IsEmpty();
    query.Close();
    if (!existe) throw Exception("A tabela " + tabela + " não existe no banco de dados.");
    nomesConferidos_.insert(tabela);
  }
  for (const auto& colunaOriginal : prColunas) {
    const std::string coluna = upperAscii(trim(colunaOriginal));
    const std::string nome = tabela + "." + coluna;
    if (!faltaConferir(nome)) continue;
    query.Close();
    query.setSQL(
        "select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :TABELA and RDB$FIELD_NAME = :CAMPO");
    query.ParamByName("TABELA").setString(tabela);
    query.ParamByName("CAMPO").setString(coluna);
    query.openOrRaise();
    const bool existe = !query.IsEmpty();
    query.Close();
    if (!existe) throw Exception("O campo " + coluna + " não existe na tabela " + tabela + ".");
    nomesConferidos_.insert(nome);
  }
}

// Answers the last key of a block: with ChaveAtual 100 and 5 keys, the entry becomes 105 and the
// caller uses 101 to 105. A prChaveEspecifica of 50 answers 50 and leaves 100, while 120 raises
// the entry to 120 and answers it.
int32_t TGeraChavesServidor::GeraChaveServidor(std::string_view prTabela,
                                               const std::vector<std::string>& prCamposPKTirandoChave,
                                               const std::vector<std::string>& prValoresCamposPKTirandoChave,
                                               std::string_view prCampoChave, int32_t prQuantidadeChaves,
                                               std::string_view prTabelaLixeira,
                                               std::string_view prInsertDeTeste, int32_t prIgnorarChave,
                                               int32_t prChaveEspecifica) {
  if (prCamposPKTirandoChave.size() != prValoresCamposPKTirandoChave.size())
    throw Exception("A quantidade de valores (" + std::to_string(prValoresCamposPKTirandoChave.size()) +
                    ") difere da quantidade de campos (" + std::to_string(prCamposPKTirandoChave.size()) +
                    ").");
  // The values become part of the cache key and of the seeding statement.
  for (size_t i = 0; i < prValoresCamposPKTirandoChave.size(); ++i)
    if (!valorLiteralValido(prValoresCamposPKTirandoChave[i]))
      throw Exception("Valor inválido para o campo " + prCamposPKTirandoChave[i] + ": \"" +
                      prValoresCamposPKTirandoChave[i] + "\".");

  std::unique_lock lock(Lock_, kEsperaMaxima);
  if (!lock.owns_lock()) throw Exception("O gerador de chaves do servidor não respondeu a tempo.");

  const int32_t quantidade = prQuantidadeChaves < 1 ? 1 : prQuantidadeChaves;
  const std::string tabela = upperAscii(trim(prTabela));
  // The cache key holds the table and the values only; the PK column names and prCampoChave are
  // not part of it.
  const std::string chave = chaveCache(tabela, prValoresCamposPKTirandoChave);

  auto it = FDicionarioTabelaChaves_.find(chave);
  if (it == FDicionarioTabelaChaves_.end())
    it = semear(chave, tabela, prCamposPKTirandoChave, prValoresCamposPKTirandoChave, prCampoChave,
                prTabelaLixeira, prInsertDeTeste, prIgnorarChave);

  TDadosChave& dados = it->second;
  if (prChaveEspecifica >= 1) {
    // A specific key at or below ChaveAtual is answered as it is, with no change and no dump.
    if (prChaveEspecifica <= dados.ChaveAtual) return prChaveEspecifica;
    dados.ChaveAtual = prChaveEspecifica;
  } else {
    // Compared as INT32_MAX - quantidade, so the check itself cannot overflow: ChaveAtual
    // 2,147,483,645 with 5 keys raises.
    if (dados.ChaveAtual > INT32_MAX - quantidade)
      throw EIntOverflow("As chaves de " + tabela + " ultrapassariam 2147483647.");
    dados.ChaveAtual += quantidade;
  }
  const int32_t resposta = dados.ChaveAtual;
  DumpDicionarioTabelaChaves();
  return resposta;
}

// Nothing is stored when any step raises, so the next request for the key seeds again from the
// start.
std::map<std::string, TDadosChave>::iterator TGeraChavesServidor::semear(
    const std::string& chave, const std::string& tabela, const std::vector<std::string>& prCampos,
    const std::vector<std::string>& prValores, std::string_view prCampoChave,
    std::string_view prTabelaLixeira, std::string_view prInsertDeTeste, int32_t prIgnorarChave) {
  try {
    std::vector<std::string> colunas = prCampos;
    colunas.emplace_back(prCampoChave);
    // The key column is checked along with the PK columns, in the table and again in the trash
    // table when one is given.
    verificaNomesLocked(tabela, colunas);
    const std::string lixeira = upperAscii(trim(prTabelaLixeira));
    if (!lixeira.empty()) verificaNomesLocked(lixeira, colunas);

    int32_t wChaveBanco = GetUltimaChaveDoBanco(tabela, prCampos, prValores, prCampoChave, prIgnorarChave);
    if (!lixeira.empty()) {
      const int32_t wChaveLixeira =
          GetUltimaChaveDoBanco(lixeira, prCampos, prValores, prCampoChave, prIgnorarChave);
      // A key present only in the trash table still raises the seed.
      if (wChaveLixeira > wChaveBanco) wChaveBanco = wChaveLixeira;
    }
    if (!prInsertDeTeste.empty())
      wChaveBanco = TestaChaveBancoComInsert(prInsertDeTeste, prCampos, prValores, prCampoChave, wChaveBanco);
    return FDicionarioTabelaChaves_.emplace(chave, TDadosChave::Novo(wChaveBanco)).first;
  } catch (const EDatabaseError&) {
    // A read that could not run may mean the database went away: the next
    // seed attaches again instead of failing on a dead attachment.
    if (FSQLConnection_) {
      try {
        // Other exceptions, such as a failed name check, pass through without touching the
        // connection. The query goes first since it refers to the connection, and errors while
        // closing are swallowed so the original database error is rethrown.
        FSQLQuery_.reset();
        FSQLConnection_->Close();
      } catch (...) {
      }
    }
    throw;
  }
}

// Builds a statement from names checked against the catalogue and values passed by
// valorLiteralValido: fields {BDCODEMP}, values {"3"}, key BDTRANSACAO and prIgnorarChave 7 give a
// statement selecting FIRST 1 BDTRANSACAO from TLAN where (BDCODEMP = 3) and BDTRANSACAO <> 7,
// ordered by BDCODEMP desc, then BDTRANSACAO desc.
int32_t TGeraChavesServidor::GetUltimaChaveDoBanco(const std::string& prTabela,
                                                   const std::vector<std::string>& prCampos,
                                                   const std::vector<std::string>& prValores,
                                                   std::string_view prCampoChave, int32_t prIgnorarChave) {
  std::string condicao;
  std::string ordem;
  for (size_t i = 0; i < prCampos.size(); ++i) {
    if (!condicao.empty()) condicao += " and ";
    condicao += "(" + prCampos[i] + " = " + prValores[i] + ")";
    ordem += " " + prCampos[i] + " desc, ";
  }
  if (prIgnorarChave > 0) {
    if (!condicao.empty()) condicao += " and ";
    condicao += std::string(prCampoChave) + " <> " + std::to_string(prIgnorarChave);
  }
  ordem += std::string(prCampoChave) + " desc";
  std::string sql = "SELECT FIRST 1 " + std::string(prCampoChave) + " FROM " + prTabela;
  if (!condicao.empty()) sql += " WHERE " + condicao;
  sql += " ORDER BY " + ordem;

  GaranteVariaveis();
  TSQLQueryZYN& query = *FSQLQuery_;
  query.Close();
  query.setSQL(sql);
  const auto inicio = deps_.clock.steadyNow();
  query.openOrRaise();
  const int64_t segundos =
      std::chrono::duration_cast<std::chrono::seconds>(deps_.clock.steadyNow() - inicio).count();
  const int32_t chave =
      static_cast<int32_t>(query.FieldByName(std::string(prCampoChave)).asInt64().value_or(0));
  query.Close();

  // Slow reads are reported only when a monitor callback is set, with the elapsed whole seconds
  // and the statement appended to the message body.
  if (segundos > kSegundosSeedLento && deps_.relatorio.monitoramento) {
    try {
      deps_.relatorio.monitoramento(kErroSeedLento, [segundos, sql](IncidentMessage& mensagem) {
        mensagem.body += "\r\n\r\nTempo que levou para executar: " + std::to_string(segundos) +
                         " segundos.\r\n\r\nSQL: " + sql + "\r\n";
      });
    } catch (...) {
      // The report never changes the answer.
    }
  }
  return chave;
}

// Inserts the keys inicio+1 through inicio+kChavesTestadas with the test statement, which must
// take a parameter named after the key column and one per PK column; each PK value is parsed as a
// whole integer. A failing batch moves inicio up by kPassoColisao and runs again, so a seed of 500
// whose first batch fails becomes 500 + kPassoColisao.
int32_t TGeraChavesServidor::TestaChaveBancoComInsert(std::string_view prInsertDeTeste,
                                                      const std::vector<std::string>& prCampos,
                                                      const std::vector<std::string>& prValores,
                                                      std::string_view prCampoChave, int32_t prChaveInicial) {
  GaranteVariaveis();
  TSQLConnectionZYN& conexao = *FSQLConnection_;
  TSQLQueryZYN& query = *FSQLQuery_;
  // A row another session has not committed yet makes the insert fail at
  // once (it is a collision too) instead of waiting for that session.
  fb::TransactionOptions opcoes;
  opcoes.wait = false;
  int32_t inicio = prChaveInicial;
  TransactionScope transacao(conexao, opcoes);
  // The loop ends on the first batch that inserts every key, or once the moves add up past
  // kMaximoAcrescimo; in that case the answer is the start after the last move, whose batch was
  // not run.
  for (int32_t wAdd = 0; wAdd <= kMaximoAcrescimo;) {
    try {
      query.Close();
      query.setSQL(prInsertDeTeste);
      for (int32_t chave = inicio + 1; chave <= inicio + kChavesTestadas; ++chave) {
        query.ParamByName(prCampoChave).setInt64(chave);
        for (size_t i = 0; i < prCampos.size(); ++i)
          query.ParamByName(prCampos[i]).setInt64(parseWholeInteger<int64_t>(prValores[i]));
        query.ExecSQL();
      }
      break;
    } catch (const std::exception& e) {
      // Any exception derived from std::exception counts as a collision, not only a key violation.
      const EScript colisao("PK_VKRD_EMPRESAS_TLAN - pegando novas chaves. Empresa: " + join(prValores, ";") +
                            " chave inicial: " + std::to_string(inicio) + " e=" + e.what());
      if (deps_.relatorio.scriptFalhou) {
        try {
          deps_.relatorio.scriptFalhou(colisao);
        } catch (...) {
          // Filing the incident never stops the probe.
        }
      }
      wAdd += kPassoColisao;
      inicio += kPassoColisao;
      query.Close();
      transacao.restart();
    }
  }
  query.Close();
  // The final rollback discards any probe rows still in the transaction, and the answer is the
  // last start, so the keys handed out next begin at the first one probed.
  transacao.rollback();
  return inicio;
}

void TGeraChavesServidor::DumpDicionarioTabelaChaves() {
  try {
    std::error_code ec;
    if (!fs::exists(deps_.pastaDump / kMarcadorDump, ec)) return;
    std::string texto;
    for (const auto& [chave, dados] : FDicionarioTabelaChaves_)
      texto += chave + "=" + dados.ToString() + "\r\n";
    // The whole map is rewritten on each call, one "TLAN;1=inicial: 5; atual: 12" line per entry
    // ending in CR LF, encoded as Windows-1252 and written in binary so the line ends stay as
    // written.
    std::ofstream out(deps_.pastaDump / kArquivoDump, std::ios::binary | std::ios::trunc);
    out << toWin1252(texto);
  } catch (...) {
    // The dump never changes the answer.
  }
}

}  // namespace zyn::remote_methods
