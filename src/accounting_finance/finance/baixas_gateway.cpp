// The original wrote the fine and interest lines and the invoice's totals
// through the shared command connection, committed at once, and the
// receipt in the run's transaction: a receipt that failed left the totals
// booked and the invoice a candidate, so the next run booked them again.
// Here every statement of one invoice, and the reads they rest on, run in
// one transaction of that invoice on the run's connection, the writes
// through ExecuteSql (the service select then sees the new lines): a failed
// statement, or any other failure of the booking but a lost connection,
// undoes the invoice alone and the run goes on.
//
// The candidate select is no proof that an invoice is still open when its
// charge's answer comes: an operator (or a bank-return import) may book or
// delete it meanwhile, and a Firebird server's client fetched the row long
// before. Nor does it see a charge already booked on another invoice (the
// original of a copy, a slip issued twice). So the booking's transaction
// first reads the invoice and the charge's other invoices again under locks
// of their rows, kept to its end. That transaction waits for another's hold
// a few seconds at most: the run holds the finance lock, and an operator's
// edit may stay open for hours.

#include "accounting_finance/finance/baixas_gateway.h"

#include <algorithm>
#include <compare>
#include <functional>
#include <map>
#include <vector>

#include "accounting_finance/finance/ambiente_financeiro.h"
#include "accounting_finance/finance/chaves_financeiro.h"
#include "accounting_finance/finance/execute_sql.h"
#include "accounting_finance/finance/gateway_pagamentos.h"
#include "common/net/http_client.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/connection_factory.h"
#include "database/fb/fb.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

constexpr std::string_view kErroEfi = "Erro no processo de consulta Efí: ";
constexpr std::string_view kErroGerenciaNet = "Erro no processo de consulta GerenciaNET: ";
constexpr std::string_view kObservacao = "Baixado automaticamente por integração com GerenciaNet";
constexpr int32_t kBancoGateway = 364;
constexpr int32_t kTipoLancamento = 3004;

// The booking's transaction: read committed, waiting for another
// transaction's hold on what it reads with lock or writes this many seconds
// at most.
constexpr int kEsperaTravaSegundos = 5;
constexpr fb::TransactionOptions kOpcoesBaixa{.lockTimeoutSeconds = kEsperaTravaSegundos};

constexpr std::string_view kCandidatas =
    "select FAT.*, BAN.BDCTAAPR from VFIN_ESC_TFATURA FAT "
    " left outer join VFIN_ESC_TCONTASBAN BAN on (BAN.BDCHAVECTABAN = FAT.BDCHAVECTABAN) "
    " where coalesce(FAT.BDTOTREC, 0) = 0 "
    " and FAT.BDCHARGEID is not null "
    " and coalesce(BAN.BDCODBANDIG, 0) = 364 "
    " and addday(fat.bddatavenc,120) >= current_date ";

// Far beyond any charge, and small enough that the booking's sums of a few
// such amounts stay within the currency type.
constexpr int64_t kMaximoCentavos = 1'000'000'000'000'000;

Money centavos(const JsonValue& valor) {
  const int64_t c = inteiro(valor);
  if (c > kMaximoCentavos || c < -kMaximoCentavos)
    throw EConvertError("O retorno do gateway de pagamentos traz um valor fora dos limites (" + valor.text() +
                        ").");
  return Money::fromUnits(c * (Money::kScale / 100));
}

// The day of a "YYYY-MM-DD..." text: its first ten characters.
LocalDateTime dia(const JsonValue& valor) {
  return StrToDateFormat(std::string_view(valor.text()).substr(0, 10), "yyyy-mm-dd");
}

// numerador ÷ divisor (positive), halves away from zero, as the engine
// rounds a value into a NUMERIC column.
__int128 arredondaAfastandoDoZero(__int128 numerador, int64_t divisor) {
  __int128 q = numerador / divisor;
  const __int128 r = numerador % divisor;
  if (2 * (r < 0 ? -r : r) >= divisor) q += numerador < 0 ? -1 : 1;
  return q;
}

std::string sqlData(LocalDateTime data) { return "'" + br::formatDateTime(data, "yyyy-mm-dd") + "'"; }

std::string inteiroOuNull(int64_t valor) { return valor > 0 ? std::to_string(valor) : "null"; }

// The invoice in hand is undone, for the reason given.
struct FaturaDesfeita {
  std::string motivo;
};

// The database answered that a connection is gone (attachments deleted, the
// engine or its server stopped, the database shut down): the invoice in
// hand is undone and the run ends there. Going on would read the next
// charge for a booking that cannot happen, and attach anew while the engine
// still tears the lost attachments down, which the embedded engine does not
// always survive.
struct ConexaoPerdida {
  std::string motivo;
};

// The engine's lost-connection and shutdown codes (fb::kConnectionErrorCodes),
// or the connection layer's word for them.
bool conexaoCaiu(const std::exception& e) {
  if (isLostConnection(e)) return true;
  const auto* erro = dynamic_cast<const fb::FbError*>(&e);
  return erro != nullptr && fb::isShutdown(*erro);
}

// "1", "1 e 2", "1, 2 e 3".
std::string listaFaturas(const std::vector<int32_t>& prFaturas) {
  std::string faturas;
  for (size_t i = 0; i < prFaturas.size(); ++i) {
    if (i > 0) faturas += i + 1 == prFaturas.size() ? " e " : ", ";
    faturas += std::to_string(prFaturas[i]);
  }
  return faturas;
}

// An invoice's key, ordered as the rows are locked.
struct ChaveFatura {
  int32_t codEsc = 0;
  int32_t codCli = 0;
  int32_t chaveFatura = 0;
  auto operator<=>(const ChaveFatura&) const = default;
};

// Every invoice that carries a charge, with what the booking weighs of it.
constexpr std::string_view kFaturasDaCobranca =
    "select FAT.BDCODESC, FAT.BDCODCLI, FAT.BDCHAVEFATURA, FAT.BDTOTREC, BAN.BDCODBANDIG, BAN.BDCTAAPR "
    " from VFIN_ESC_TFATURA FAT "
    " left outer join VFIN_ESC_TCONTASBAN BAN on (BAN.BDCHAVECTABAN = FAT.BDCHAVECTABAN) "
    " where FAT.BDCHARGEID = :CHARGE "
    " order by FAT.BDCODESC, FAT.BDCODCLI, FAT.BDCHAVEFATURA";
constexpr std::string_view kTravaFatura =
    "select BDCHAVEFATURA from VFIN_ESC_TFATURA "
    " where BDCODESC = :ESC and BDCODCLI = :CLI and BDCHAVEFATURA = :FAT with lock";
constexpr std::string_view kReleFatura =
    "select BDTOTREC, BDCHARGEID from VFIN_ESC_TFATURA "
    " where BDCODESC = :ESC and BDCODCLI = :CLI and BDCHAVEFATURA = :FAT";

struct Fatura {
  int32_t codEsc = 0;
  int32_t codCli = 0;
  int32_t chaveFatura = 0;
  int32_t chaveCtaBan = 0;
  int32_t chargeId = 0;
  bool homologacao = false;

  static Fatura da(const TSQLQueryZYN& q) {
    return {.codEsc = inteiroDe(q, "BDCODESC"),
            .codCli = inteiroDe(q, "BDCODCLI"),
            .chaveFatura = inteiroDe(q, "BDCHAVEFATURA"),
            .chaveCtaBan = inteiroDe(q, "BDCHAVECTABAN"),
            .chargeId = inteiroDe(q, "BDCHARGEID"),
            .homologacao = homologacaoDaConta(q.FieldByName("BDCTAAPR").asString().value_or(""))};
  }
};

// The line of an invoice the run leaves unbooked: why, then its number.
std::string naoBaixada(std::string_view prMotivo, const Fatura& prFatura) {
  std::string linha(trimRight(prMotivo));
  if (!linha.empty() && linha.back() != '.' && linha.back() != '!') linha += '.';
  return linha + " A fatura " + std::to_string(prFatura.chaveFatura) + " não foi baixada.";
}

// The booking of one paid invoice, in a transaction of its own.
class Baixa {
 public:
  Baixa(TFinanceiroMetodos& m, TSQLConnectionZYN& conexao, const Fatura& fatura, const ValoresBaixa& valores)
      : m_(m), conexao_(conexao), f_(fatura), v_(valores) {}

  // True when booked and committed. False when the invoice was left as it
  // was, with a line that names it and says why: booked or deleted
  // meanwhile, its charge received on another invoice, held by another
  // transaction, a statement that failed. A lost connection raises
  // ConexaoPerdida, the invoice undone and nothing logged.
  bool executa() {
    std::string motivo;
    try {
      TransactionScope unidade(conexao_, kOpcoesBaixa);
      exigeCobrancaEmAberto();
      GerarMultaJuros();
      GetScriptLiquidaFatura();
      unidade.commit();
      return true;
    } catch (const FaturaDesfeita& d) {
      motivo = d.motivo;
    } catch (const std::exception& e) {
      if (conexaoCaiu(e)) throw ConexaoPerdida{e.what()};
      motivo = std::string(kErroGerenciaNet) + e.what();
    }
    // A failure the connection's loss brought, whatever its text.
    if (!conexao_.Connected()) throw ConexaoPerdida{motivo};
    logFinanceiro(m_, naoBaixada(motivo, f_));
    return false;
  }

 private:
  // ExecuteSql keeps only the engine's text of a statement that failed; the
  // connection, closed by a loss, tells the rest.
  void executaSql(const std::string& sql) {
    const auto falha = ExecuteSql(m_, sql, true, &conexao_);
    if (!falha) return;
    if (!conexao_.Connected()) throw ConexaoPerdida{falha->LastActiveError()};
    throw FaturaDesfeita{std::string(kErroGerenciaNet) + falha->LastActiveError()};
  }
  std::string cobrancaPaga() const { return "Cobrança " + std::to_string(f_.chargeId) + " paga, mas "; }
  ChaveFatura chave() const { return {f_.codEsc, f_.codCli, f_.chaveFatura}; }
  void filtra(TSQLQueryZYN& q, const ChaveFatura& k) const {
    q.ParamByName("ESC").setInt64(k.codEsc);
    q.ParamByName("CLI").setInt64(k.codCli);
    q.ParamByName("FAT").setInt64(k.chaveFatura);
  }

  // One payment settles one invoice. The rows of this invoice and of every
  // other one that carries its charge are locked for this transaction, in
  // key order (two bookings of one charge wait in turn instead of on each
  // other), then read: this invoice must still be there, with this charge
  // and nothing received, and no other invoice of a gateway account of its
  // environment may have anything received (booked by a run or by hand,
  // whatever its due date). An open copy does not count: a slip issued
  // again, or a cancelled invoice the office keeps, must not hold back the
  // paid one. A booking by hand is seen, or waits for this one's end. Each
  // lock is taken by a statement run, not an open: its failure keeps the
  // engine's codes.
  void exigeCobrancaEmAberto() {
    std::vector<ChaveFatura> chaves{chave()};
    for (const auto& linha : faturasDaCobranca()) chaves.push_back(linha.chave);
    std::sort(chaves.begin(), chaves.end());
    chaves.erase(std::unique(chaves.begin(), chaves.end()), chaves.end());
    for (const ChaveFatura& k : chaves) trava(k);

    {
      TSQLQueryZYN q(&conexao_);
      q.setSQL(kReleFatura);
      filtra(q, chave());
      q.openOrRaise();
      if (q.Eof()) throw FaturaDesfeita{cobrancaPaga() + "a fatura foi excluída"};
      if (q.FieldByName("BDCHARGEID").asInt64() != f_.chargeId)
        throw FaturaDesfeita{cobrancaPaga() + "a fatura não traz mais essa cobrança"};
      if (q.FieldByName("BDTOTREC").asMoney().value_or(Money()) != Money())
        throw FaturaDesfeita{cobrancaPaga() + "a fatura já tem valor recebido"};
    }
    std::vector<int32_t> recebidas;
    for (const auto& linha : faturasDaCobranca())
      if (linha.chave != chave() && linha.gateway && linha.homologacao == f_.homologacao && linha.recebida)
        recebidas.push_back(linha.chave.chaveFatura);
    if (recebidas.size() == 1)
      throw FaturaDesfeita{cobrancaPaga() + "a fatura " + listaFaturas(recebidas) +
                           ", da mesma cobrança, já tem valor recebido"};
    if (!recebidas.empty())
      throw FaturaDesfeita{cobrancaPaga() + "as faturas " + listaFaturas(recebidas) +
                           ", da mesma cobrança, já têm valor recebido"};
  }
  void trava(const ChaveFatura& k) {
    try {
      TSQLQueryZYN q(&conexao_);
      q.setSQL(kTravaFatura);
      filtra(q, k);
      q.ExecSQL();
    } catch (const fb::FbError& e) {
      if (conexaoCaiu(e) || !fb::isLockConflict(e)) throw;
      if (k == chave()) throw FaturaDesfeita{cobrancaPaga() + "a fatura está em uso por outra transação"};
      throw FaturaDesfeita{cobrancaPaga() + "a fatura " + std::to_string(k.chaveFatura) +
                           ", da mesma cobrança, está em uso por outra transação"};
    }
  }
  struct FaturaDaCobranca {
    ChaveFatura chave;
    bool gateway = false;
    bool homologacao = false;
    bool recebida = false;
  };
  std::vector<FaturaDaCobranca> faturasDaCobranca() {
    TSQLQueryZYN q(&conexao_);
    q.setSQL(kFaturasDaCobranca);
    q.ParamByName("CHARGE").setInt64(f_.chargeId);
    q.openOrRaise();
    std::vector<FaturaDaCobranca> faturas;
    for (; !q.Eof(); q.Next())
      faturas.push_back(
          {.chave = {inteiroDe(q, "BDCODESC"), inteiroDe(q, "BDCODCLI"), inteiroDe(q, "BDCHAVEFATURA")},
           .gateway = inteiroDe(q, "BDCODBANDIG") == kBancoGateway,
           .homologacao = homologacaoDaConta(q.FieldByName("BDCTAAPR").asString().value_or("")),
           .recebida = q.FieldByName("BDTOTREC").asMoney().value_or(Money()) != Money()});
    return faturas;
  }
  std::unique_ptr<TSQLQueryZYN> seleciona(const std::string& sql) {
    auto query = ExecuteSql(m_, sql, false, &conexao_);
    query->raiseIfClosed();
    return query;
  }
  std::string filtroFatura(std::string_view prefixo) const {
    const std::string p(prefixo);
    return " where " + p + "BDCODESC = " + std::to_string(f_.codEsc) + " and " + p +
           "BDCODCLI = " + std::to_string(f_.codCli) + " and " + p +
           "BDCHAVEFATURA = " + std::to_string(f_.chaveFatura);
  }

  void GerarMultaJuros() {
    int32_t servicoMulta = 0;
    int32_t servicoJuros = 0;
    {
      auto q = seleciona(
          "select PAR.BDCTAMULBAI, PAR.BDCTAJURBAI from TESCRITORIO ESC "
          " left outer join VFIN_BASE_TESCPARCONTAS PAR on (PAR.BDCODESC = ESC.BDCODESC) "
          " where ESC.BDCODESC = " +
          std::to_string(f_.codEsc));
      servicoMulta = inteiroDe(*q, "BDCTAMULBAI");
      servicoJuros = inteiroDe(*q, "BDCTAJURBAI");
    }
    int32_t maior = 0;
    {
      auto q = seleciona(" select max(SER.BDORDEMSER) BDCHAVE from VFIN_ESC_TSERVICOFATURADO SER " +
                         filtroFatura("SER."));
      maior = inteiroDe(*q, "BDCHAVE");
    }
    int32_t n = 0;
    if (v_.multa > Money()) {
      n = 1;
      executaSql(GetSQLAaddServicoMultaJuros(maior + 1, servicoMulta, v_.multa));
    }
    if (v_.juros > Money()) {
      ++n;
      executaSql(GetSQLAaddServicoMultaJuros(maior + n, servicoJuros, v_.juros));
    }
    // The pending total grows in the statement: the candidate select read it
    // before the gateway's round trips, and a finance client may have
    // changed it since.
    executaSql("update VFIN_ESC_TFATURA set BDTOTMUL = " + FBFormataValor(v_.multa) +
               ", BDTOTJUR = " + FBFormataValor(v_.juros) +
               ", BDTOTPENDENTE = coalesce(BDTOTPENDENTE, 0) + " + FBFormataValor(v_.multa + v_.juros) +
               ", BDMULPROVCOR = 0, BDJURPROVCOR = 0, BDBAIXARBANCODIG = 'TRUE'" + filtroFatura(""));
  }

  std::string GetSQLAaddServicoMultaJuros(int32_t prOrdem, int32_t prServico, Money prValor) {
    int64_t categoria = 0;
    {
      auto q =
          seleciona("select BDCODCAT from VCT_BASE_SERVICO where BDCODOBRSER = " + std::to_string(prServico));
      categoria = q->FieldByName("BDCODCAT").asInt64().value_or(0);
    }
    const std::string valor = decimalCurto(prValor);
    return "update or insert into VFIN_ESC_TSERVICOFATURADO (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMSER, "
           "BDCODOBRSER, BDQTDSER, BDVLRUNIT, BDTOTPENDSER, BDVLRCALCSER, BDVLRTOTSER, BDTOTRECSER, "
           "BDCODCAT) "
           "values (" +
           std::to_string(f_.codCli) + ", " + std::to_string(f_.codEsc) + ", " +
           std::to_string(f_.chaveFatura) + ", " + std::to_string(prOrdem) + ", " +
           std::to_string(prServico) + ", 1, " + valor + ", " + valor + ", " + valor + ", " + valor +
           ", 0, " + inteiroOuNull(categoria) +
           ") matching (BDCODESC, BDCODCLI, BDCHAVEFATURA, BDORDEMSER, BDCODOBRSER)";
  }

  struct LinhaServico {
    int32_t ordemSer = 0;
    int32_t codObrSer = 0;
    int64_t codCat = 0;
    Money total;
    bool desconto = false;
  };

  void GetScriptLiquidaFatura() {
    std::vector<LinhaServico> linhas;
    {
      auto q = seleciona(
          "select FAT.*, SER.BDDESCONTO from VFIN_ESC_TSERVICOFATURADO FAT "
          " left outer join VCT_BASE_SERVICO SER on (FAT.BDCODOBRSER = SER.BDCODOBRSER) "
          " where bdcodesc = " +
          std::to_string(f_.codEsc) + " and bdcodcli = " + std::to_string(f_.codCli) +
          " and BDCHAVEFATURA = " + std::to_string(f_.chaveFatura));
      for (; !q->Eof(); q->Next()) {
        linhas.push_back({inteiroDe(*q, "BDORDEMSER"), inteiroDe(*q, "BDCODOBRSER"),
                          q->FieldByName("BDCODCAT").asInt64().value_or(0),
                          q->FieldByName("BDVLRTOTSER").asMoney().value_or(Money()),
                          upperAscii(q->FieldByName("BDDESCONTO").asString().value_or("")) == "TRUE"});
      }
    }
    const int32_t ordemRec = GetOrdemRecebimentoFatura(m_, f_.codCli, f_.codEsc, f_.chaveFatura, 0, 1);
    const std::string data = sqlData(v_.dataPagamento);
    const std::string chaveRec = std::to_string(f_.codEsc) + ", " + std::to_string(f_.chaveFatura) + ", " +
                                 std::to_string(ordemRec) + ", " + std::to_string(f_.codCli);
    try {
      executaSql(
          "insert into VFIN_ESC_TRECEBIMENTOFATURA (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMREC, "
          "BDCHAVECTABAN, "
          "BDCODFORMAPGTO, BDDATAREC, BDMULTAREC, BDJURREC, BDDESCREC, BDVALREC, BDRECACORDO, "
          "BDCODTIPORECFAT, "
          "BDMANUTITREC) values (" +
          std::to_string(f_.codCli) + ", " + std::to_string(f_.codEsc) + ", " +
          std::to_string(f_.chaveFatura) + ", " + std::to_string(ordemRec) + ", " +
          std::to_string(f_.chaveCtaBan) + ", 1, " + data + ", " + FBFormataValor(v_.multa) + ", " +
          FBFormataValor(v_.juros) + ", " + FBFormataValor(Money()) + ", " +
          FBFormataValor(v_.pago - v_.multa - v_.juros) + ", 'FALSE', 9, 0)");
      const auto quantas = static_cast<int32_t>(linhas.size());
      int32_t chave = GetChaveLancFinanceiro(m_, quantas) - quantas + 1;
      int32_t k = 0;
      for (const LinhaServico& linha : linhas) {
        ++k;
        executaSql(
            "insert into VFIN_ESC_TRECFATURASERVICO (BDCODESC, BDCODCLI, BDCHAVEFATURA, BDORDEMREC, "
            "BDORDEMSER, "
            "BDORDEMRECSER, BDDATAREC, BDVALREC) values (" +
            std::to_string(f_.codEsc) + ", " + std::to_string(f_.codCli) + ", " +
            std::to_string(f_.chaveFatura) + ", " + std::to_string(ordemRec) + ", " +
            std::to_string(linha.ordemSer) + ", " + std::to_string(k) + ", " + data + ", " +
            FBFormataValor(linha.total) + ")");
        executaSql(
            "insert into VFIN_ESC_TLANCBANCARIO (BDCHAVELAN, BDCODTIPO, BDCHAVECTABAN, BDCODESC, "
            "BDCHAVEFATURA, "
            "BDORDEMREC, BDCODCLI, BDCODOBRSER, BDCODCAT, BDDATALAN, BDTIPOMOV, BDVALORLANC, BDTIPOSERVDESP, "
            "BDORDEMSER, BDORDEMRECSER) values (" +
            std::to_string(chave) + ", " + std::to_string(kTipoLancamento) + ", " +
            std::to_string(f_.chaveCtaBan) + ", " + chaveRec + ", " + std::to_string(linha.codObrSer) + ", " +
            inteiroOuNull(linha.codCat) + ", " + data + ", " + (linha.desconto ? "1" : "0") + ", " +
            FBFormataValor(linha.total) + ", 0, " + std::to_string(linha.ordemSer) + ", " +
            std::to_string(k) + ")");
        executaSql("insert into VFIN_ESC_TLANCBANCARIOOBS (BDCHAVELAN, BDCOMPLEMENTO) values (" +
                   std::to_string(chave) + ", " + quotedSql(kObservacao) + ")");
        ++chave;
      }
    } catch (const FaturaDesfeita&) {
      throw;
    } catch (const std::exception& e) {
      if (conexaoCaiu(e)) throw;
      throw FaturaDesfeita{std::string(kErroGerenciaNet) + e.what()};
    }
  }

  TFinanceiroMetodos& m_;
  TSQLConnectionZYN& conexao_;
  const Fatura f_;
  const ValoresBaixa v_;
};

// One payment is no payment of two invoices: the charges that more than one
// candidate carries, each with those invoices' numbers, in order.
std::map<int32_t, std::vector<int32_t>> cobrancasRepetidas(const std::vector<Fatura>& prCandidatas) {
  std::map<int32_t, std::vector<int32_t>> porCobranca;
  for (const Fatura& f : prCandidatas) porCobranca[f.chargeId].push_back(f.chaveFatura);
  std::erase_if(porCobranca, [](const auto& par) { return par.second.size() < 2; });
  for (auto& [cobranca, faturas] : porCobranca) std::sort(faturas.begin(), faturas.end());
  return porCobranca;
}

// "A cobrança 777 está nas faturas 1 e 2: nenhuma foi baixada."
std::string linhaCobrancaRepetida(int32_t prChargeId, const std::vector<int32_t>& prFaturas) {
  return "A cobrança " + std::to_string(prChargeId) + " está nas faturas " + listaFaturas(prFaturas) +
         ": nenhuma foi baixada.";
}

// The run's one line about a lost connection: the cut, the invoice it
// left, and that the rest waits.
std::string linhaConexaoPerdida(std::string_view prMotivo, const Fatura& prFatura) {
  std::string motivo(trimRight(prMotivo));
  if (!motivo.empty() && motivo.back() == '.') motivo.pop_back();
  return "A conexão com o banco de dados caiu na baixa da fatura " + std::to_string(prFatura.chaveFatura) +
         " (" + motivo + "): ela não foi baixada e as faturas seguintes ficam para a próxima execução.";
}

}  // namespace

ValoresBaixa valoresDaCobranca(const JsonValue& prDados) {
  ValoresBaixa v;
  const JsonValue& pago = jsonRequiredAtPath(prDados, "paid_value", faltaNoRetornoGateway);
  v.pago = centavos(pago);
  // A settlement of nothing leaves the received total 0: the invoice would
  // stay a candidate and be booked again every day. What it means is the
  // office's to find out, not the run's to guess.
  if (v.pago <= Money())
    throw Exception(
        "O retorno do gateway de pagamentos traz uma cobrança paga sem valor positivo (paid_value " +
        std::to_string(inteiro(pago)) + ").");
  Money total = centavos(jsonRequiredAtPath(prDados, "total", faltaNoRetornoGateway));
  const std::vector<JsonValue>& historico =
      jsonRequiredAtPath(prDados, "history", faltaNoRetornoGateway).elements();
  if (historico.empty()) throw Exception("O retorno do gateway de pagamentos não traz history.");
  v.dataPagamento = dia(jsonRequiredAtPath(historico.back(), "created_at", faltaNoRetornoGateway));
  const LocalDateTime vencimento =
      dia(jsonRequiredAtPath(prDados, "payment.banking_billet.expire_at", faltaNoRetornoGateway));
  if (const JsonValue* desconto = jsonAtPath(prDados, "payment.discount")) total -= centavos(*desconto);

  if (v.dataPagamento > vencimento && total > Money::fromInteger(10) && v.pago > total) {
    // The fine is rounded to cents before the interest is derived from it:
    // the receipt's columns hold cents, and a fine kept at four decimals
    // would round up there and book a cent more than was paid.
    constexpr int64_t kUnidadesPorCentavo = Money::kScale / 100;
    if (const JsonValue* taxa = jsonAtPath(prDados, "payment.banking_billet.configurations.fine")) {
      const int64_t taxaMulta = inteiro(*taxa);
      if (taxaMulta < 0)
        throw ETaxaMultaNegativa("O retorno do gateway de pagamentos traz uma taxa de multa negativa (" +
                                 std::to_string(taxaMulta) + ").");
      // Bounded below before it becomes a currency value: a huge rate
      // would not fit one.
      const __int128 multa = arredondaAfastandoDoZero(static_cast<__int128>(total.units()) * taxaMulta,
                                                      10000 * kUnidadesPorCentavo) *
                             kUnidadesPorCentavo;
      v.multa = Money::fromUnits(static_cast<int64_t>(std::min<__int128>(multa, (v.pago - total).units())));
    }
    // A fine above what was paid beyond the total would make the interest
    // negative and take it off the receipt.
    v.multa = std::min(v.multa, v.pago - total);
    v.juros = v.pago - total - v.multa;
  }
  return v;
}

std::optional<ValoresBaixa> baixaDaResposta(std::string_view prResposta, int64_t prChargeId) {
  const std::optional<JsonValue> resposta = objetoDaResposta(prResposta);
  if (!resposta) throw ECobrancaNaoLida("Sem retorno Efí");
  if (!cobrancaLida(*resposta))
    throw ECobrancaNaoLida("Erro no processo de consulta Efí:" + textoErroGateway(*resposta));
  // Booked, the reply of another charge would settle the invoice asked for
  // with what was paid for another one.
  if (const JsonValue* cobranca = jsonAtPath(*resposta, "data.charge_id")) {
    const int64_t lida = inteiro(*cobranca);
    if (lida != prChargeId)
      throw Exception("O retorno do gateway de pagamentos é da cobrança " + std::to_string(lida) +
                      ", não da " + std::to_string(prChargeId) + " consultada.");
  }
  const JsonValue& status = jsonRequiredAtPath(*resposta, "data.status", faltaNoRetornoGateway);
  if (!status.isString() && !status.isNumber())
    faltaNoRetornoGateway("data.status", JsonMemberFault::NotText);
  const std::string_view lido = trim(status.text());
  if (lido != "settled" && lido != "paid") return std::nullopt;
  return valoresDaCobranca(*resposta->find("data"));
}

std::string decimalCurto(Money prValor) {
  const int64_t unidades = prValor.units();
  const uint64_t absoluto = unidades < 0 ? -static_cast<uint64_t>(unidades) : static_cast<uint64_t>(unidades);
  std::string texto = (unidades < 0 ? "-" : "") + std::to_string(absoluto / Money::kScale);
  std::string fracao = std::to_string(absoluto % Money::kScale + Money::kScale).substr(1);
  while (!fracao.empty() && fracao.back() == '0') fracao.pop_back();
  return fracao.empty() ? texto : texto + "." + fracao;
}

void AtualizaFaturasGerenciaNet(TFinanceiroMetodos& m, AmbienteFinanceiro& prAmbiente) {
  TravaProcessosFinanceiros::Posse posse;
  try {
    posse = prAmbiente.trava().segura();
  } catch (const EProcessoFinanceiroOcupado& e) {
    logFinanceiro(m, std::string(kErroEfi) + e.what());
    return;
  }
  auto conexao = conexaoPropria(m);
  TransactionScope execucao(*conexao);
  {
    auto quantidade =
        ExecuteSql(m, "select count(BDCODCLI) DBQTDBANDIG from VFIN_ESC_TFATURA where BDCHARGEID is not null",
                   false, conexao.get());
    quantidade->raiseIfClosed();
    if (quantidade->FieldByName("DBQTDBANDIG").asInt64().value_or(0) < 1) return;
  }
  logFinanceiro(m, "Inicio do processo de baixas GerenciaNET.");

  int32_t baixadas = 0;
  try {
    // Read whole before the first charge is asked for: the charges two
    // candidates share are known before either is booked.
    std::vector<Fatura> candidatas;
    {
      auto faturas = ExecuteSql(m, kCandidatas, false, conexao.get());
      faturas->raiseIfClosed();
      for (; !faturas->Eof(); faturas->Next()) candidatas.push_back(Fatura::da(*faturas));
    }
    const auto repetidas = cobrancasRepetidas(candidatas);
    for (const auto& [cobranca, faturas] : repetidas)
      logFinanceiro(m, linhaCobrancaRepetida(cobranca, faturas));

    int32_t contaAtual = 0;
    std::string token;
    for (const Fatura& fatura : candidatas) {
      if (repetidas.contains(fatura.chargeId)) continue;
      if (fatura.chaveCtaBan != contaAtual)
        contaAtual =
            ConectaGerenciaNet(m, token, fatura.chaveCtaBan, fatura.homologacao) ? fatura.chaveCtaBan : 0;
      if (contaAtual <= 0) continue;

      const int32_t chargeId = fatura.chargeId;
      std::string resposta;
      try {
        // The network and the database raise here and end the loop.
        resposta = corpoDaCobranca(m, chargeId, token, fatura.homologacao);
      } catch (const EIdHTTPProtocolException& e) {
        // The gateway's answer about this charge: the read knows only the
        // charge, the line names the invoice.
        logFinanceiro(m, naoBaixada(std::string(kErroSituacoesFinanceiras) + e.ErrorMessage(), fatura));
        continue;
      }
      std::optional<ValoresBaixa> valores;
      try {
        valores = baixaDaResposta(resposta, chargeId);
      } catch (const ECobrancaNaoLida& e) {
        logFinanceiro(m, naoBaixada(e.what(), fatura));
        continue;
      } catch (const std::exception& e) {
        // A reply that cannot be read is refused before anything of the
        // invoice is written; it would be refused again every day, so the
        // invoices after it must not wait on it.
        logFinanceiro(m, naoBaixada(std::string(kErroEfi) + e.what(), fatura));
        continue;
      }
      if (!valores) continue;
      try {
        if (Baixa(m, *conexao, fatura, *valores).executa()) ++baixadas;
      } catch (const ConexaoPerdida& c) {
        throw Exception(linhaConexaoPerdida(c.motivo, fatura));
      }
    }
    execucao.commit();
  } catch (const std::exception& e) {
    logFinanceiro(m, std::string(kErroEfi) + e.what());
  }
  logFinanceiro(
      m, "Fim do processo de baixas Gerencianet, total de " + std::to_string(baixadas) + " faturas baixadas");
}

void registraBaixasGateway(rpc::ClassRegistry& registry,
                           const std::shared_ptr<AmbienteFinanceiro>& ambiente) {
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("AtualizaFaturasGerenciaNet",
              std::function<void(TFinanceiroMetodos&)>(
                  [ambiente](TFinanceiroMetodos& m) { AtualizaFaturasGerenciaNet(m, *ambiente); }),
              {});
}

}  // namespace zyn::accounting_finance
