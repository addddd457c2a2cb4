// One run of the situation rules holds the finance run lock from before its
// connection opens to its end, so runs never overlap: a second one waits
// and then reads what the first committed.
//
// Every statement runs through ExecuteSql in the run's transaction. A
// statement that fails is logged there and the run goes on without its
// effect; a select that fails raises at once (its closed query would read
// as no rows, and the reset pass would move every planned client to 2),
// which rolls the whole run back. A client whose situation insert failed
// counts as handled for the run, so neither a later condition nor the
// reset pass writes it again, and it appears nowhere: not in the count,
// the report, the system log or the e-mail.
//
// Queries that are read again (the prorogations at each look-up, the
// current situations in the reset pass) run again in the run's
// transaction, so they see what the run itself wrote. Rows are read whole
// before the run writes for them.

#include "accounting_finance/finance/situacoes_automaticas.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "accounting_finance/finance/ambiente_financeiro.h"
#include "accounting_finance/finance/aviso_alteracao_financeira.h"
#include "accounting_finance/finance/chaves_financeiro.h"
#include "accounting_finance/finance/execute_sql.h"
#include "accounting_finance/finance/situacoes_sql.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/recursos_externos.h"

namespace zyn::accounting_finance {

namespace {

constexpr int32_t kSituacaoAtivo = 2;
constexpr std::string_view kDescricaoAtivo = "Ativo";
constexpr std::string_view kTerminoTemporaria = "Término da situação temporária.";
constexpr std::string_view kAlteradoPelaVerificacao =
    "Alterado pela verificação automática de situações financeiras.";

std::string d(int64_t v) { return std::to_string(v); }

int32_t inteiro(const TSQLQueryZYN& q, std::string_view coluna) {
  return static_cast<int32_t>(q.FieldByName(coluna).asInt64().value_or(0));
}
std::string texto(const TSQLQueryZYN& q, std::string_view coluna) {
  return q.FieldByName(coluna).asString().value_or("");
}
bool verdadeiro(const TSQLQueryZYN& q, std::string_view coluna) {
  return upperLatin(texto(q, coluna)) == "TRUE";
}
std::optional<LocalDateTime> data(const TSQLQueryZYN& q, std::string_view coluna) {
  return q.FieldByName(coluna).asDateTime();
}
std::string diaTexto(LocalDateTime momento) { return br::formatDateTime(momento, "yyyymmdd"); }

// Today reached the end, compared as "yyyymmdd" texts; an empty end (a
// date of zero for the rules) always has been reached.
bool chegou(const std::string& hoje, const std::optional<LocalDateTime>& fim) {
  return !fim || hoje >= diaTexto(*fim);
}

std::string nomeCondicao(int32_t condicao, int32_t situacaoParametro, const std::string& descricaoParametro) {
  switch (condicao) {
    case 1: return "quantidade de faturas vencidas";
    case 2: return "quantidade de dias sem faturamento";
    case 3: return "quantidade de dias em inadimplência";
    case 4: return "quantidade de dias na situação " + d(situacaoParametro) + " - " + descricaoParametro;
    case 5: return "valor total de inadimplência";
    case 6: return "finalização do contrato";
    default: return {};
  }
}

// "Entrou na condição de "name" igual a threshold." when entering, "Saiu
// da condição de ..." when leaving; condition 6 has no threshold, a code
// outside 1 to 6 no text.
std::string textoCondicao(bool entrando, int32_t condicao, int32_t quantidade, Money valor,
                          int32_t situacaoParametro, const std::string& descricaoParametro) {
  const std::string nome = nomeCondicao(condicao, situacaoParametro, descricaoParametro);
  if (nome.empty()) return {};
  const std::string inicio =
      std::string(entrando ? "Entrou na" : "Saiu da") + " condição de \"" + nome + "\"";
  if (condicao == 6) return inicio + ".";
  return inicio + " igual a " + (condicao == 5 ? br::formatMoney(valor) : d(quantidade)) + ".";
}

// A row of a condition query.
struct LinhaCondicao {
  int32_t cliente = 0;
  int32_t item = 0;
  int32_t situacao = 0;
  std::string descricao;
  bool bloqueio = false;
  int32_t diasProrrogacao = 0;
  int32_t quantidade = 0;
  Money valor;
  int32_t situacaoParametro = 0;
};

// A row of the current-situation query as the reset pass reads it.
struct LinhaAtual {
  int32_t cliente = 0;
  int32_t situacao = 0;
  std::string descricao;
  bool temporaria = false;
  std::optional<LocalDateTime> fimTemporaria;
  int32_t anterior = 0;
  std::string descricaoAnterior;
  int32_t plano = 0;
  int32_t item = 0;
  int32_t condicao = 0;
  int32_t quantidade = 0;
  Money valor;
  int32_t situacaoParametro = 0;
  std::string descricaoParametro;
};

// A client's last prorogation.
struct Prorrogacao {
  int32_t ordem = 0;
  bool executada = false;
  std::optional<LocalDateTime> fim;
};

class Execucao {
 public:
  Execucao(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente, const std::string& clientes,
           const std::string& condicoes)
      : m_(m), ambiente_(ambiente), clientes_(clientes), condicoes_(condicoes) {}

  void executa() {
    const auto inicio = m_.globais().deps().clock.steadyNow();
    conexao_ = m_.CreateNewConnectionQuery();
    transacao_.emplace(*conexao_);
    const LocalDateTime agora = m_.globais().deps().clock.now();
    hoje_ = diaTexto(agora);
    contexto(std::stoi(br::formatDateTime(agora, "yyyymm")));
    carregaSituacoes();
    prorrogacoes_ = abre(GetSqlProrrogacaoClientes(clientes_));
    passeCondicoes();
    passeRetorno();
    prorrogacoes_.reset();
    transacao_->commit();

    const auto decorrido =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_.globais().deps().clock.steadyNow() - inicio);
    const std::string tempo = br::formatDateTime(LocalDateTime{} + decorrido, "hh:nn:ss");
    if (alterados_.empty()) {
      log("O processo de situações automáticas foi realizado e não houve alteração de situações (" + tempo +
          ").");
      return;
    }
    log("O processo de situações automáticas alterou a situação financeira de " + d(alterados_.size()) +
        " cliente(s) (" + tempo + ").");
    registraLogSistema();
    EmailAvisoAlteracaoFinanceira(m_, ambiente_, alterados_, conexao_.get());
  }

 private:
  void log(const std::string& mensagem) { logFinanceiro(m_, mensagem); }

  // A select that did not open raises here with the engine's text.
  std::unique_ptr<TSQLQueryZYN> abre(const std::string& sql) {
    auto query = ExecuteSql(m_, sql, false, conexao_.get());
    if (!query) throw EDatabaseError("Consulta vazia.");
    query->raiseIfClosed();
    return query;
  }
  // Whether the statement ran; a failure is already logged.
  bool executa(const std::string& sql) { return ExecuteSql(m_, sql, true, conexao_.get()) == nullptr; }

  void contexto(int32_t referencia) {
    executa(SetaCompetenciaSql(referencia));
    executa("execute procedure sp_seta_usuario(1);");
    executa("execute procedure sp_seta_processo(" + quotedSql("Alteração de situação financeira") + ", " +
            quotedSql("ServidorZYN.exe") + ");");
    executa("execute procedure sp_set_micro(" + quotedSql("servidor") + ", " + quotedSql("127.0.0.1") + ");");
  }

  // In ascending client code, as the reset pass reports them.
  std::vector<LinhaAtual> leSituacoesAtuais() {
    std::vector<LinhaAtual> linhas;
    for (auto q = abre(GetSqlSituacaoAtualClientes(clientes_)); !q->Eof(); q->Next())
      linhas.push_back({inteiro(*q, "BDCODCLI"), inteiro(*q, "BDCODSITATUAL"), texto(*q, "BDDESCSITATUAL"),
                        verdadeiro(*q, "BDSITTEMP"), data(*q, "BDFIMSITTEMP"),
                        inteiro(*q, "BDCODSITANTERIOR"), texto(*q, "BDDESCSITANTERIOR"),
                        inteiro(*q, "BDCODPLASITFIN"), inteiro(*q, "BDCODITEMSITFIN"),
                        inteiro(*q, "BDCODCONDSITFIN"), inteiro(*q, "BDQTDCOND"),
                        q->FieldByName("BDVLRCOND").asMoney().value_or(Money()),
                        inteiro(*q, "BDCODSITCLIPARAM"), texto(*q, "BDDESCSITCLI")});
    std::stable_sort(linhas.begin(), linhas.end(),
                     [](const LinhaAtual& a, const LinhaAtual& b) { return a.cliente < b.cliente; });
    return linhas;
  }

  void carregaSituacoes() {
    for (const LinhaAtual& l : leSituacoesAtuais()) {
      TDadosSitCliAtual s;
      s.FCodCli = l.cliente;
      s.FCodSitAtual = l.situacao;
      s.FCodSitAnterior = l.anterior;
      s.FCodPlaSitFin = l.plano;
      s.FCodItemSitFin = l.item;
      s.FCodCondSitFin = l.condicao;
      s.FQtdCond = l.quantidade;
      s.FCodSitCliParam = l.situacaoParametro;
      s.FSitTemp = l.temporaria;
      s.FFimSitTemp = l.fimTemporaria;
      s.FDescSitAtual = l.descricao;
      s.FDescSitCli = l.descricaoParametro;
      s.FVlrCond = l.valor;
      situacoes_.emplace(l.cliente, std::move(s));
    }
  }

  bool selecionada(int32_t condicao) const {
    return condicoes_.find(d(condicao)) != std::string::npos || condicoes_.find('0') != std::string::npos;
  }

  std::vector<int32_t> colunaInteira(const std::string& sql, std::string_view coluna) {
    std::vector<int32_t> valores;
    for (auto q = abre(sql); !q->Eof(); q->Next()) valores.push_back(inteiro(*q, coluna));
    return valores;
  }

  void passeCondicoes() {
    for (const int32_t plano : colunaInteira(GetSqlPlanos(clientes_), "BDCODPLASITFIN")) {
      for (const int32_t condicao : colunaInteira(GetSqlItensPlano(clientes_, plano), "BDCODCONDSITFIN")) {
        if (!selecionada(condicao) || condicao < 1 || condicao > 6) continue;
        for (const LinhaCondicao& linha : leCondicao(condicao, plano)) avalia(plano, condicao, linha);
      }
    }
  }

  std::vector<LinhaCondicao> leCondicao(int32_t condicao, int32_t plano) {
    std::vector<LinhaCondicao> linhas;
    for (auto q = abre(GetSqlCondicao(condicao, clientes_, plano)); !q->Eof(); q->Next()) {
      LinhaCondicao l;
      l.cliente = inteiro(*q, "BDCODCLI");
      l.item = inteiro(*q, "BDCODITEMSITFIN");
      l.situacao = inteiro(*q, "BDCODSITCLI");
      l.descricao = texto(*q, "BDDESCSITCLI");
      l.bloqueio = verdadeiro(*q, "BDBLOQCLI");
      l.diasProrrogacao = inteiro(*q, "BDDIASPRORROG");
      if (condicao == 5)
        l.valor = q->FieldByName("BDVLRCOND").asMoney().value_or(Money());
      else if (condicao != 6)
        l.quantidade = inteiro(*q, "BDQTDCOND");
      if (condicao == 4) l.situacaoParametro = inteiro(*q, "BDCODSITCLIPARAM");
      linhas.push_back(std::move(l));
    }
    return linhas;
  }

  void avalia(int32_t plano, int32_t condicao, const LinhaCondicao& r) {
    if (tratados_.contains(r.cliente)) return;
    const auto it = situacoes_.find(r.cliente);
    if (it == situacoes_.end()) return;
    atendidos_.insert(r.cliente);
    const TDadosSitCliAtual& atual = it->second;
    if (r.situacao == atual.FCodSitAtual) return;
    if (!mudaAgora(plano, r, atual)) return;
    const std::string obs = textoCondicao(true, condicao, r.quantidade, r.valor, r.situacaoParametro,
                                          condicao == 4 ? descricaoSituacao(r.situacaoParametro) : "");
    muda(r.cliente, r.situacao, r.descricao, plano, r.item, r.bloqueio, obs,
         {atual.FCodSitAtual, atual.FDescSitAtual, atual.FSitTemp}, false);
  }

  // A temporary situation changes once it ended; otherwise a change with
  // prorogation days waits for its prorogation to end, starting one when
  // the client has none pending.
  bool mudaAgora(int32_t plano, const LinhaCondicao& r, const TDadosSitCliAtual& atual) {
    if (atual.FSitTemp) return chegou(hoje_, atual.FFimSitTemp);
    if (r.diasProrrogacao < 1) return true;
    const std::optional<Prorrogacao> p = prorrogacao(r.cliente);
    if (!p || p->executada) {
      executa(GetSqlGerarProrrogacao(r.cliente, plano, r.item));
      return false;
    }
    if (!chegou(hoje_, p->fim)) return false;
    executa(GetSqlConcluirProrrogacao(r.cliente, p->ordem));
    return true;
  }

  // The client's last prorogation as it stands in the run's transaction.
  std::optional<Prorrogacao> prorrogacao(int32_t cliente) {
    prorrogacoes_->Close();
    prorrogacoes_->Open();
    prorrogacoes_->raiseIfClosed();
    for (; !prorrogacoes_->Eof(); prorrogacoes_->Next()) {
      if (inteiro(*prorrogacoes_, "BDCODCLI") != cliente) continue;
      return Prorrogacao{inteiro(*prorrogacoes_, "BDORDEMPRORROG"),
                         !prorrogacoes_->FieldByName("BDDATAEXECITEM").IsNull(),
                         data(*prorrogacoes_, "BDFIMDATAEXECITEM")};
    }
    return std::nullopt;
  }

  // The description of a parameter situation, read once per run.
  const std::string& descricaoSituacao(int32_t situacao) {
    const auto it = descricoes_.find(situacao);
    if (it != descricoes_.end()) return it->second;
    const auto q = abre("select bddescsitcli from VFIN_BASE_TTABSITCLI where bdcodsitcli = " + d(situacao));
    return descricoes_[situacao] = q->Eof() ? std::string() : texto(*q, "BDDESCSITCLI");
  }

  void passeRetorno() {
    for (const LinhaAtual& l : leSituacoesAtuais()) {
      if (tratados_.contains(l.cliente)) continue;
      std::string obs;
      int32_t nova = kSituacaoAtivo;
      std::string descricaoNova(kDescricaoAtivo);
      if (l.temporaria) {
        if (!chegou(hoje_, l.fimTemporaria)) continue;
        nova = l.anterior;
        descricaoNova = l.descricaoAnterior;
        obs = kTerminoTemporaria;
      } else {
        if (l.plano <= 0 || l.situacao == kSituacaoAtivo || atendidos_.contains(l.cliente)) continue;
        const std::optional<Prorrogacao> p = prorrogacao(l.cliente);
        if (p && !p->executada) executa(GetSqlConcluirProrrogacao(l.cliente, p->ordem));
      }
      if (obs.empty())
        obs = l.item < 1 ? std::string(kAlteradoPelaVerificacao)
                         : textoCondicao(false, l.condicao, l.quantidade, l.valor, l.situacaoParametro,
                                         l.descricaoParametro);
      muda(l.cliente, nova, descricaoNova, 0, 0, false, obs, {l.situacao, l.descricao, l.temporaria}, true);
    }
  }

  struct Anterior {
    int32_t situacao;
    std::string descricao;
    bool temporaria;
  };

  // Writes the client's new record and its remark, and records the change;
  // a client whose record could not be written is only marked handled.
  void muda(int32_t cliente, int32_t situacao, const std::string& descricao, int32_t plano, int32_t item,
            bool bloqueio, const std::string& obs, const Anterior& anterior, bool retorno) {
    const int32_t chave = GetChaveSituacaoFinanceira(m_, cliente, 0);
    tratados_.insert(cliente);
    if (!executa(GetSqlGerarSituacaoFinanceira(cliente, chave, situacao, plano, item, bloqueio))) return;
    executa(GetSqlGerarObsSituacaoFinanceira(cliente, chave, obs));
    relatorio_.insert(
        relatorio_.end(),
        {"", "Cliente: " + d(cliente) + ".",
         "De situação " + anterior.descricao + " para situação " + descricao + (retorno ? "." : ""),
         "Situação temporária: Não.", "Duração de 0 dias.",
         "Assunto: Alteração automática de situação financeira.", "Observação: " + obs,
         bloqueio ? "Bloqueio: Sim." : "Bloqueio: Não."});
    alterados_[d(cliente)] = {
        cliente, chave, situacao, descricao, anterior.situacao, anterior.descricao, anterior.temporaria, obs};
  }

  // The report is a bound value: as a literal it would stop at about 230
  // changes.
  void registraLogSistema() {
    std::string relatorio;
    for (const std::string& linha : relatorio_) relatorio += linha + "\r\n";
    m_.ExecuteCommandText(
        sqlLogSistemaFinanceiro("Thread de situações financeiras automáticas.", "VFIN_BASE_TSITCLIENTE"),
        true, true, nullptr, nullptr, {{"TEXTO", std::move(relatorio)}});
  }

  TFinanceiroMetodos& m_;
  AmbienteFinanceiro& ambiente_;
  const std::string& clientes_;
  const std::string& condicoes_;
  std::string hoje_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  std::optional<TransactionScope> transacao_;  // ends before its connection
  std::unique_ptr<TSQLQueryZYN> prorrogacoes_;
  std::map<int32_t, TDadosSitCliAtual> situacoes_;
  std::map<int32_t, std::string> descricoes_;
  std::set<int32_t> atendidos_;  // met an evaluated condition
  std::set<int32_t> tratados_;   // changed, or whose change failed
  TListaClientesAlterados alterados_;
  std::vector<std::string> relatorio_{"Alteração de situação financeira de clientes:"};
};

}  // namespace

bool listaClientesValida(std::string_view prClientes) {
  if (prClientes.empty()) return true;
  for (const std::string& item : splitAll(prClientes, ','))
    if (!remote_methods::TGeraChavesServidor::valorLiteralValido(
            trim(item), remote_methods::TGeraChavesServidor::ModoLiteral::kInteiro))
      return false;
  return true;
}

void GerarSituacoesAutomaticas(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente,
                               const std::string& prClientes, const std::string& prListaCondicoes) {
  try {
    // The list reaches every statement as it came.
    if (!listaClientesValida(prClientes))
      throw remote_methods::EInvalidArgument(
          "A lista de clientes \"" + prClientes +
          "\" não é uma lista de códigos de clientes separados por vírgula.");
    const TravaProcessosFinanceiros::Posse posse = ambiente.trava().segura();
    // Its transaction, still open after a failure, is rolled back as it
    // goes, before the lock is let go.
    Execucao execucao(m, ambiente, prClientes, prListaCondicoes);
    execucao.executa();
  } catch (const std::exception& e) {
    logFinanceiro(m, std::string(kErroProcesso) + e.what());
  }
}

}  // namespace zyn::accounting_finance
