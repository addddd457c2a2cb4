// The write-off of gateway-paid invoices over TCP against the fake gateway:
// what one paid charge books, the amounts of each kind of payment, which
// invoices are candidates, the logins per account, an invoice whose
// statement fails (undone alone), what a desktop does to an invoice while
// its charge is read (booked, deleted, held), one charge on two invoices
// or already received on another, the same on a Firebird server, a second
// run that the finance thread starts while the first waits for the
// gateway, and a connection cut while a booking waits.

#include "accounting_finance/finance/baixas_gateway.h"

#include "accounting_finance/finance/gateway_pagamentos.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "accounting_finance/finance/execute_sql.h"
#include "accounting_finance/threads/thread_financeiro.h"
#include "database/transaction_scope.h"
#include "gateway_fixture.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"
#include "support/child_process.h"
#include "support/connect_proxy.h"
#include "support/firebird_server.h"
#include "support/linhas_consulta.h"
#include "support/wait.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kObservacao = "Baixado automaticamente por integração com GerenciaNet";
const std::string kInicio = "Inicio do processo de baixas GerenciaNET.";
// Invoice 2 left: charge 777's payment is on invoice 1 already.
const std::string kRecebidaNaPrimeira =
    "Cobrança 777 paga, mas a fatura 1, da mesma cobrança, já tem valor recebido. A fatura 2 não foi "
    "baixada.";
std::string fim(int n) {
  return "Fim do processo de baixas Gerencianet, total de " + std::to_string(n) + " faturas baixadas";
}

// A charge as the gateway answers it; numbers are JSON text as written
// (a quoted one is a string).
struct Cobranca {
  std::string status = "paid";
  std::string pago = "15500";
  std::string total = "\"15000\"";
  std::string vencimento = "2024-05-10";
  std::string pagamento = "2024-05-12";
  std::string multa = "200";  // empty: no fine configuration
  std::string desconto = "";  // empty: none
};

std::string dados(const Cobranca& c) {
  std::string pagamento = R"({"banking_billet":{"expire_at":")" + c.vencimento + R"(T00:00:00")";
  if (!c.multa.empty()) pagamento += R"(,"configurations":{"fine":)" + c.multa + "}";
  pagamento += "}";
  if (!c.desconto.empty()) pagamento += R"(,"discount":)" + c.desconto;
  pagamento += "}";
  return R"({"status":")" + c.status + R"(","paid_value":)" + c.pago + R"(,"total":)" + c.total +
         R"(,"history":[{"created_at":"2024-05-01 08:00:00","message":"criada"},{"created_at":")" +
         c.pagamento + R"( 10:11:12","message":"paga"}],"payment":)" + pagamento + "}";
}

class BaixasFixture : public GatewayFixture {
 protected:
  explicit BaixasFixture(int servidorFirebird = 0) : GatewayFixture(servidorFirebird) {
    aceitaLogin();
    inst.executar("insert into TESCRITORIO (BDCODESC, BDNOMESC) values (3, 'Escritório')");
    inst.executar(
        "insert into VFIN_BASE_TESCPARCONTAS (BDCODESC, BDCTAMULBAI, BDCTAJURBAI) values (3, 901, 902)");
    inst.executar("insert into VCT_BASE_SERVICO values (100, 'Honorários', 5, 'FALSE')");
    inst.executar("insert into VCT_BASE_SERVICO values (101, 'Desconto', 5, 'TRUE')");
    inst.executar("insert into VCT_BASE_SERVICO values (901, 'Multa', 7, 'FALSE')");
    inst.executar("insert into VCT_BASE_SERVICO values (902, 'Juros', 0, 'FALSE')");
  }

  // An open invoice of client 42 at office 3, due `venceuHa` days before
  // the engine's today, with one service line of 150.00 (service 100).
  void fatura(int chave, int conta = 1, const std::string& charge = "", int venceuHa = 2,
              const std::string& pendente = "150") {
    const std::string c = std::to_string(chave);
    inst.executar(
        "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDCHARGEID, "
        "BDCHAVECTABAN, BDDATAVENC, BDTOTPENDENTE) values (" +
        c + ", 3, 42, " + c + ", " + (charge.empty() ? std::to_string(700 + chave) : charge) + ", " +
        std::to_string(conta) + ", dateadd(-" + std::to_string(venceuHa) + " day to current_date), " +
        pendente + ")");
    inst.executar(
        "insert into VFIN_ESC_TSERVICOFATURADO (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMSER, "
        "BDCODOBRSER, BDQTDSER, BDVLRUNIT, BDVLRTOTSER, BDTOTRECSER, BDCODCAT) values (42, 3, " +
        c + ", 1, 100, 1, 150, 150, 0, 5)");
  }
  void paga(int chave, const Cobranca& c = {}) {
    gateway.script("/v1/charge/" + std::to_string(700 + chave), cobranca(dados(c)));
  }

  void baixa() { chamada("TFinanceiroMetodos", "AtualizaFaturasGerenciaNet"); }

  std::vector<std::string> linhas(const std::string& sql) {
    const auto c = inst.conexao();
    return zyn::test::linhasConsulta(c.get(), sql, "null");
  }
  std::vector<std::string> servicos(int chave) {
    return linhas(
        "select BDORDEMSER, BDCODOBRSER, BDQTDSER, BDVLRUNIT, BDTOTPENDSER, BDVLRCALCSER, BDVLRTOTSER, "
        "BDTOTRECSER, BDCODCAT from VFIN_ESC_TSERVICOFATURADO where BDCHAVEFATURA = " +
        std::to_string(chave) + " and BDORDEMSER > 1 order by BDORDEMSER");
  }
  std::vector<std::string> totais(int chave) {
    return linhas(
        "select BDTOTMUL, BDTOTJUR, BDTOTPENDENTE, BDMULPROVCOR, BDJURPROVCOR, BDBAIXARBANCODIG, "
        "BDTOTREC from VFIN_ESC_TFATURA where BDCHAVEFATURA = " +
        std::to_string(chave));
  }
  std::vector<std::string> recebimentos(int chave) {
    return linhas(
        "select BDORDEMREC, BDCHAVECTABAN, BDCODFORMAPGTO, BDDATAREC, BDMULTAREC, BDJURREC, BDDESCREC, "
        "BDVALREC, BDRECACORDO, BDCODTIPORECFAT, BDMANUTITREC from VFIN_ESC_TRECEBIMENTOFATURA "
        "where BDCHAVEFATURA = " +
        std::to_string(chave));
  }
  int64_t quantos(const std::string& sql) { return std::stoll(linhas(sql).at(0)); }

  // What the books hold of an invoice: its receipts, its received total,
  // its bank entries and their sum ("1|150.00|3|155.00" once booked from a
  // payment of 155.00; "0|0.00|0|0.00" when nothing, or the invoice is gone).
  std::string livro(int chave) {
    const std::string k = " where BDCHAVEFATURA = " + std::to_string(chave);
    return linhas("select (select count(*) from VFIN_ESC_TRECEBIMENTOFATURA" + k +
                  "), (select coalesce(sum(BDTOTREC), 0.00) from VFIN_ESC_TFATURA" + k +
                  "), (select count(*) from VFIN_ESC_TLANCBANCARIO" + k +
                  "), (select coalesce(sum(BDVALORLANC), 0.00) from VFIN_ESC_TLANCBANCARIO" + k +
                  ") from RDB$DATABASE")
        .at(0);
  }
  // A receipt of 150.00 as an operator books it by hand (the received total
  // follows through the receipts' trigger).
  static std::string recebimentoAMao(int chave) {
    return "insert into VFIN_ESC_TRECEBIMENTOFATURA (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMREC, "
           "BDCHAVECTABAN, BDDATAREC, BDVALREC) values (42, 3, " +
           std::to_string(chave) + ", 1, 1, current_date, 150)";
  }
  void limpaFaturas() {
    for (const char* tabela :
         {"VFIN_ESC_TLANCBANCARIOOBS", "VFIN_ESC_TLANCBANCARIO", "VFIN_ESC_TRECFATURASERVICO",
          "VFIN_ESC_TRECEBIMENTOFATURA", "VFIN_ESC_TSERVICOFATURADO", "VFIN_ESC_TFATURA"})
      inst.executar(std::string("delete from ") + tabela);
    limpaLogs();
  }
  // Invoices 1 and 2 paid 155.00 two days late, in tables emptied first.
  void duasFaturasPagas() {
    limpaFaturas();
    fatura(1);
    fatura(2);
    paga(1);
    paga(2);
  }
  // After a run: invoice 1 left with `livroDaPrimeira` in its books and one
  // line that says `motivo`, invoice 2 booked, the summary counting it.
  void confereAPrimeiraDeixada(const std::string& livroDaPrimeira, const std::string& motivo) {
    EXPECT_EQ(livro(1), livroDaPrimeira);
    EXPECT_EQ(livro(2), "1|150.00|3|155.00") << "the next invoice";
    EXPECT_THAT(
        linhasDaFatura(1),
        ElementsAre(::testing::AllOf(HasSubstr(motivo), ::testing::EndsWith(" A fatura 1 não foi baixada."))))
        << ::testing::PrintToString(logs());
    EXPECT_EQ(logs().back(), fim(1));
  }
  // The run's line about one invoice.
  std::vector<std::string> linhasDaFatura(int chave) {
    std::vector<std::string> r;
    for (const auto& l : logs())
      if (l.find("fatura " + std::to_string(chave) + " ") != std::string::npos) r.push_back(l);
    return r;
  }
  // The write-off on a thread of its own; joined, at the latest, by the
  // test's end.
  void baixaAoLado() {
    execucao_ = std::jthread([this] { baixa(); });
  }
  bool terminou() {
    const auto l = logs();
    return !l.empty() && l.back().starts_with("Fim do processo de baixas");
  }
  void aguardaExecucao() {
    if (execucao_.joinable()) execucao_.join();
  }
  ~BaixasFixture() override {
    gateway.releaseReplies();
    aguardaExecucao();
  }

 private:
  std::jthread execucao_;
};

TEST_F(BaixasFixture, APaidLateChargeBooksFineInterestReceiptAndOneBankEntryPerServiceLine) {
  fatura(1);
  paga(1);

  baixa();

  EXPECT_THAT(servicos(1), ElementsAre("2|901|1.0000|3.00|3.00|3.00|3.00|0.00|7",
                                       "3|902|1.0000|2.00|2.00|2.00|2.00|0.00|null"));
  EXPECT_THAT(totais(1), ElementsAre("3.00|2.00|155.00|0.00|0.00|TRUE|150.00"));
  EXPECT_THAT(recebimentos(1), ElementsAre("1|1|1|2024-05-12|3.00|2.00|0.00|150.00|FALSE|9|0"));
  EXPECT_THAT(linhas("select BDCODESC, BDCODCLI, BDORDEMREC, BDORDEMSER, BDDATAREC, BDVALREC "
                     "from VFIN_ESC_TRECFATURASERVICO"),
              UnorderedElementsAre("3|42|1|1|2024-05-12|150.00", "3|42|1|2|2024-05-12|3.00",
                                   "3|42|1|3|2024-05-12|2.00"));
  EXPECT_THAT(linhas("select BDORDEMRECSER from VFIN_ESC_TRECFATURASERVICO"),
              UnorderedElementsAre("1", "2", "3"));
  // Each line's entry carries its receipt position.
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO L join VFIN_ESC_TRECFATURASERVICO R on "
                    "R.BDORDEMSER = L.BDORDEMSER and R.BDORDEMRECSER = L.BDORDEMRECSER"),
            3);
  EXPECT_THAT(
      linhas("select BDCODTIPO, BDCHAVECTABAN, BDCODESC, BDCHAVEFATURA, BDORDEMREC, BDCODCLI, BDORDEMSER, "
             "BDCODOBRSER, BDCODCAT, BDDATALAN, BDTIPOMOV, BDVALORLANC, BDTIPOSERVDESP "
             "from VFIN_ESC_TLANCBANCARIO"),
      UnorderedElementsAre("3004|1|3|1|1|42|1|100|5|2024-05-12|0|150.00|0",
                           "3004|1|3|1|1|42|2|901|7|2024-05-12|0|3.00|0",
                           "3004|1|3|1|1|42|3|902|null|2024-05-12|0|2.00|0"));
  const auto chaves = linhas("select BDCHAVELAN from VFIN_ESC_TLANCBANCARIO order by BDCHAVELAN");
  ASSERT_EQ(chaves.size(), 3u);
  EXPECT_EQ(std::stoi(chaves[2]) - std::stoi(chaves[0]), 2) << "consecutive keys";
  EXPECT_THAT(
      linhas("select O.BDCOMPLEMENTO from VFIN_ESC_TLANCBANCARIOOBS O join VFIN_ESC_TLANCBANCARIO L on "
             "L.BDCHAVELAN = O.BDCHAVELAN"),
      ElementsAre(kObservacao, kObservacao, kObservacao));
  EXPECT_THAT(logs(), ElementsAre(kInicio, fim(1)));

  limpaLogs();
  baixa();
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TRECEBIMENTOFATURA"), 1);
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO"), 3);
  EXPECT_THAT(logs(), ElementsAre(kInicio, fim(0)));
  EXPECT_EQ(pedidos("/v1/charge/").size(), 1u) << "a booked invoice is no candidate";
}

TEST_F(BaixasFixture, EachKindOfPaymentBooksItsAmounts) {
  struct Caso {
    std::string nome;
    Cobranca cobranca;
    std::vector<std::string> linhas;
    std::string totais;
    std::string recebimento;
  };
  const std::vector<Caso> casos{
      {"on the due date, the total",
       {.pago = "15000", .pagamento = "2024-05-10"},
       {},
       "0.00|0.00|150.00|0.00|0.00|TRUE|150.00",
       "0.00|0.00|150.00"},
      {"late without a fine configuration",
       {.multa = ""},
       {"2|902|1.0000|5.00|5.00|5.00|5.00|0.00|null"},
       "0.00|5.00|155.00|0.00|0.00|TRUE|150.00",
       "0.00|5.00|150.00"},
      {"a total of 10.00",
       {.pago = "1500", .total = "1000"},
       {},
       "0.00|0.00|150.00|0.00|0.00|TRUE|15.00",
       "0.00|0.00|15.00"},
      {"a discount lowers the total",
       {.pago = "\"10000\"", .total = "10000", .desconto = "\"500\""},
       {"2|901|1.0000|1.90|1.90|1.90|1.90|0.00|7", "3|902|1.0000|3.10|3.10|3.10|3.10|0.00|null"},
       "1.90|3.10|155.00|0.00|0.00|TRUE|95.00",
       "1.90|3.10|95.00"},
      {"paid beyond the total by less than the fine",
       {.pago = "15100"},
       {"2|901|1.0000|1.00|1.00|1.00|1.00|0.00|7"},
       "1.00|0.00|151.00|0.00|0.00|TRUE|150.00",
       "1.00|0.00|150.00"},
      {"a status with blanks",
       {.status = " paid "},
       {"2|901|1.0000|3.00|3.00|3.00|3.00|0.00|7", "3|902|1.0000|2.00|2.00|2.00|2.00|0.00|null"},
       "3.00|2.00|155.00|0.00|0.00|TRUE|150.00",
       "3.00|2.00|150.00"},
      {"settled",
       {.status = "settled", .pago = "15000"},
       {},
       "0.00|0.00|150.00|0.00|0.00|TRUE|150.00",
       "0.00|0.00|150.00"},
  };
  int chave = 0;
  for (const Caso& caso : casos) {
    fatura(++chave);
    paga(chave, caso.cobranca);
  }
  fatura(++chave);
  paga(chave, {.status = "waiting"});

  baixa();

  chave = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ++chave;
    EXPECT_EQ(servicos(chave), caso.linhas);
    EXPECT_THAT(totais(chave), ElementsAre(caso.totais));
    EXPECT_THAT(linhas("select BDMULTAREC, BDJURREC, BDVALREC from VFIN_ESC_TRECEBIMENTOFATURA where "
                       "BDCHAVEFATURA = " +
                       std::to_string(chave)),
                ElementsAre(caso.recebimento));
  }
  ++chave;
  EXPECT_THAT(totais(chave), ElementsAre("null|null|150.00|null|null|null|null")) << "waiting";
  EXPECT_THAT(recebimentos(chave), IsEmpty());
  EXPECT_THAT(logs(), ElementsAre(kInicio, fim(static_cast<int>(casos.size()))));
  EXPECT_EQ(pedidos("/v1/authorize").size(), 1u) << "one account, one login";
}

// Fine rounded to cents (halves away from zero) before the interest is
// taken from it: what the receipt, the fine and interest lines and the
// invoice's totals book adds up to what the gateway paid, to the cent.
TEST_F(BaixasFixture, WhatALatePaymentBooksAddsUpToThePaymentToTheCent) {
  struct Caso {
    std::string total, taxa, pago;  // cents, as the gateway writes them
    std::string multa, juros;
  };
  const std::vector<Caso> casos{
      {"10025", "200", "11000", "2.01", "7.74"},  // 2.005
      {"3375", "200", "4000", "0.68", "5.57"},    // 0.675
      {"15075", "200", "16000", "3.02", "6.23"},  // 3.015
      {"2025", "200", "2500", "0.41", "4.34"},    // 0.405
      {"9975", "200", "10500", "2.00", "3.25"},   // 1.995
      {"3333", "150", "10000", "0.50", "66.17"},  // 0.49995
      {"12345", "100", "13000", "1.23", "5.32"},  // 1.2345
      {"10025", "250", "10300", "2.51", "0.24"},  // 2.50625
      {"4575", "333", "5000", "1.52", "2.73"},    // 1.523475
      {"10075", "200", "10100", "0.25", "0.00"},  // 2.015, above what was paid beyond the total
  };
  int chave = 0;
  for (const Caso& c : casos) {
    fatura(++chave);
    paga(chave, {.pago = c.pago, .total = c.total, .multa = c.taxa});
  }

  baixa();

  // "110.00" for 11000 cents.
  const auto reais = [](int64_t centavos) {
    return std::to_string(centavos / 100) + "." + std::to_string(100 + centavos % 100).substr(1);
  };
  chave = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.total + " at " + c.taxa + " paid " + c.pago);
    const std::string k = " where BDCHAVEFATURA = " + std::to_string(++chave);
    const int64_t pago = std::stoll(c.pago);
    const int64_t acima = pago - std::stoll(c.total);
    EXPECT_THAT(linhas("select BDMULTAREC, BDJURREC from VFIN_ESC_TRECEBIMENTOFATURA" + k),
                ElementsAre(c.multa + "|" + c.juros));
    EXPECT_THAT(linhas("select BDVALREC + BDMULTAREC + BDJURREC from VFIN_ESC_TRECEBIMENTOFATURA" + k),
                ElementsAre(reais(pago)));
    EXPECT_THAT(linhas("select sum(BDVLRTOTSER) from VFIN_ESC_TSERVICOFATURADO" + k + " and BDORDEMSER > 1"),
                ElementsAre(reais(acima)))
        << "the fine and interest lines";
    EXPECT_THAT(linhas("select BDTOTMUL + BDTOTJUR, BDTOTPENDENTE from VFIN_ESC_TFATURA" + k),
                ElementsAre(reais(acima) + "|" + reais(15000 + acima)));
  }
  EXPECT_THAT(logs(), ElementsAre(kInicio, fim(static_cast<int>(casos.size()))));
}

// The pending total grows in the update: an edit a finance client makes
// while the run waits for the gateway stays under the fine and interest.
TEST_F(BaixasFixture, APendingTotalEditedWhileTheGatewayAnswersIsKept) {
  fatura(1);
  paga(1);
  gateway.holdReplies("/v1/charge/");
  std::thread cliente([&] { baixa(); });
  const bool retida = gateway.waitForHeld(1);
  if (retida) inst.executar("update VFIN_ESC_TFATURA set BDTOTPENDENTE = 170 where BDCHAVEFATURA = 1");
  gateway.releaseReplies();
  cliente.join();
  ASSERT_TRUE(retida);

  EXPECT_THAT(totais(1), ElementsAre("3.00|2.00|175.00|0.00|0.00|TRUE|150.00"));
}

TEST_F(BaixasFixture, CandidatesAreOpenChargesOfTheGatewayDueAtMost120DaysAgo) {
  fatura(1, 1, "", 120);
  fatura(2, 1, "", 121);
  fatura(3, 1, "null");
  fatura(4, 2);  // an account of another bank
  inst.executar(
      "insert into VFIN_ESC_TCONTASBAN (BDCHAVECTABAN, BDCODBANDIG, BDCTAAPR) values (2, 1, 'TRUE')");
  fatura(5);
  inst.executar("update VFIN_ESC_TFATURA set BDTOTREC = 1 where BDCHAVEFATURA = 5");
  for (int chave = 1; chave <= 5; ++chave) paga(chave);

  baixa();

  std::vector<std::string> lidas;
  for (const auto& p : pedidos("/v1/charge/")) lidas.push_back(p.target);
  EXPECT_THAT(lidas, ElementsAre("/v1/charge/701"));
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TRECEBIMENTOFATURA"), 1);
}

TEST_F(BaixasFixture, WithoutAnInvoiceWithAChargeNothingIsLoggedOrWritten) {
  fatura(1, 1, "null");
  baixa();
  EXPECT_THAT(logs(), IsEmpty());
  EXPECT_EQ(gateway.requests(), 0);
  EXPECT_THAT(totais(1), ElementsAre("null|null|150.00|null|null|null|null"));
}

TEST_F(BaixasFixture, ConsecutiveInvoicesOfOneAccountShareItsLogin) {
  conta(2);
  for (const auto& [contas, logins] : {std::pair{std::vector{1, 2, 1}, 3u}, {std::vector{1, 1}, 1u}}) {
    inst.executar("delete from VFIN_ESC_TSERVICOFATURADO");
    inst.executar("delete from VFIN_ESC_TFATURA");
    const size_t antes = pedidos("/v1/authorize").size();
    int chave = 0;
    for (int c : contas) {
      fatura(++chave, c);
      paga(chave, {.status = "waiting"});
    }
    baixa();
    EXPECT_EQ(pedidos("/v1/authorize").size() - antes, logins) << contas.size() << " invoices";
  }
}

TEST_F(BaixasFixture, AFailedLoginOrChargeReadSkipsTheInvoiceAndTheRunGoesOn) {
  fatura(1);
  fatura(2);
  paga(2);
  gateway.script("/v1/charge/701", {200, R"({"code":3500000})", "application/json"});

  baixa();

  EXPECT_THAT(logs(), ElementsAre(kInicio,
                                  "Erro no processo de consulta Efí:Erro interno do servidor gerencianet. A "
                                  "fatura 1 não foi baixada.",
                                  fim(1)));
  EXPECT_THAT(recebimentos(1), IsEmpty());
  EXPECT_EQ(recebimentos(2).size(), 1u);
}

TEST_F(BaixasFixture, AFailingStatementUndoesItsInvoiceAloneAndTheNextRunBooksIt) {
  inst.executar("create exception E_TESTE_BAIXA 'falha de teste'");
  struct Caso {
    std::string nome;
    std::string gatilho;
  };
  const std::vector<Caso> casos{
      {"the receipt",
       "create trigger TESTE_FALHA for VFIN_ESC_TRECEBIMENTOFATURA before insert as begin "
       "if (new.BDCHAVEFATURA = 1) then exception E_TESTE_BAIXA; end"},
      {"the second bank entry",
       "create trigger TESTE_FALHA for VFIN_ESC_TLANCBANCARIO before insert as begin "
       "if (new.BDCHAVEFATURA = 1 and new.BDORDEMRECSER = 2) then exception E_TESTE_BAIXA; end"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    for (const char* tabela :
         {"VFIN_ESC_TLANCBANCARIOOBS", "VFIN_ESC_TLANCBANCARIO", "VFIN_ESC_TRECFATURASERVICO",
          "VFIN_ESC_TRECEBIMENTOFATURA", "VFIN_ESC_TSERVICOFATURADO", "VFIN_ESC_TFATURA"})
      inst.executar(std::string("delete from ") + tabela);
    fatura(1);
    fatura(2);
    paga(1);
    paga(2);
    inst.executar(caso.gatilho);
    limpaLogs();

    baixa();

    EXPECT_THAT(servicos(1), IsEmpty());
    EXPECT_THAT(totais(1), ElementsAre("null|null|150.00|null|null|null|null"));
    EXPECT_THAT(recebimentos(1), IsEmpty());
    EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO where BDCHAVEFATURA = 1"), 0);
    EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TRECFATURASERVICO where BDCHAVEFATURA = 1"), 0);
    EXPECT_EQ(recebimentos(2).size(), 1u) << "the next candidate is booked";
    const auto log = logs();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], kInicio);
    EXPECT_THAT(log[1], HasSubstr("Erro ao executar sql em uServidorMetodos: "));
    EXPECT_THAT(log[1], HasSubstr("E_TESTE_BAIXA"));
    EXPECT_THAT(log[2], ::testing::AllOf(::testing::StartsWith("Erro no processo de consulta GerenciaNET: "),
                                         HasSubstr("E_TESTE_BAIXA"),
                                         ::testing::EndsWith(" A fatura 1 não foi baixada.")));
    EXPECT_EQ(log[3], fim(1));

    inst.executar("drop trigger TESTE_FALHA");
    limpaLogs();
    baixa();
    EXPECT_EQ(recebimentos(1).size(), 1u);
    EXPECT_THAT(servicos(1), ElementsAre("2|901|1.0000|3.00|3.00|3.00|3.00|0.00|7",
                                         "3|902|1.0000|2.00|2.00|2.00|2.00|0.00|null"));
    EXPECT_THAT(totais(1), ElementsAre("3.00|2.00|155.00|0.00|0.00|TRUE|150.00"));
    EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO where BDCHAVEFATURA = 1"), 3);
    EXPECT_THAT(logs(), ElementsAre(kInicio, fim(1)));
  }
}

// An amount past what the engine's columns hold: the statement fails, the
// invoice is left whole and its line names it; the next one is booked.
TEST_F(BaixasFixture, AnAmountTheEngineRefusesLeavesItsInvoiceNamed) {
  duasFaturasPagas();
  paga(1, {.pago = "1000000000000000"});

  baixa();

  EXPECT_THAT(servicos(1), IsEmpty());
  EXPECT_THAT(totais(1), ElementsAre("null|null|150.00|null|null|null|null"));
  confereAPrimeiraDeixada("0|0.00|0|0.00", "Erro no processo de consulta GerenciaNET: ");
}

// What a desktop does to an invoice while the gateway's answer about its
// charge is on its way: the run books only an invoice that is still there
// with nothing received, and says why it left the other.
TEST_F(BaixasFixture, AnInvoiceBookedOrDeletedWhileItsChargeIsReadIsLeftAsTheDesktopLeftIt) {
  struct Caso {
    std::string nome;
    std::vector<std::string> aMao;  // what the desktop commits meanwhile
    std::string livro;              // of invoice 1 afterwards
    int servicos;                   // its service lines afterwards
    std::string motivo;             // in its line
  };
  const std::vector<Caso> casos{
      {"booked by hand", {recebimentoAMao(1)}, "1|150.00|0|0.00", 1, "já tem valor recebido"},
      {"deleted",
       {"delete from VFIN_ESC_TSERVICOFATURADO where BDCHAVEFATURA = 1",
        "delete from VFIN_ESC_TFATURA where BDCHAVEFATURA = 1"},
       "0|0.00|0|0.00",
       0,
       "foi excluída"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    duasFaturasPagas();
    gateway.holdReplies("/v1/charge/701");
    baixaAoLado();
    const bool retida = gateway.waitForHeld(1);
    if (retida)
      for (const std::string& sql : caso.aMao) inst.executar(sql);
    gateway.releaseReplies();
    aguardaExecucao();
    ASSERT_TRUE(retida);

    EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TSERVICOFATURADO where BDCHAVEFATURA = 1"),
              caso.servicos);
    confereAPrimeiraDeixada(caso.livro, caso.motivo);
  }
}

// An operator's open transaction on the invoice, or on another that carries
// its charge: the run waits a few seconds at most (it holds the finance
// lock meanwhile), leaves the invoice and books the next. A holder that
// commits during the wait ends it, and the run reads what was committed:
// booked by hand, so booked once.
TEST_F(BaixasFixture, AnInvoiceHeldByAnotherTransactionIsLeftAfterABoundedWait) {
  struct Caso {
    std::string nome;
    std::string retencao;  // the holder's statement
    bool confirma;         // the holder commits once the run waits on it
    std::string livro;     // of invoice 1 afterwards
    std::string motivo;    // in its line
    bool copia = false;    // invoice 3 carries invoice 1's charge, due 130 days ago
  };
  const std::vector<Caso> casos{
      {"held past the bound", "update VFIN_ESC_TFATURA set BDTOTPENDENTE = 150 where BDCHAVEFATURA = 1",
       false, "0|0.00|0|0.00", "em uso por outra transação"},
      {"booked by hand, committed during the wait", recebimentoAMao(1), true, "1|150.00|0|0.00",
       "já tem valor recebido"},
      {"its charge booked by hand on a copy, committed during the wait", recebimentoAMao(3), true,
       "0|0.00|0|0.00", "a fatura 3, da mesma cobrança, já tem valor recebido", true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    duasFaturasPagas();
    if (caso.copia) fatura(3, 1, "701", 130);
    const auto operador = inst.conexao();
    auto transacao = std::make_unique<TransactionScope>(*operador);
    operador->ExecuteDirect(caso.retencao);

    baixaAoLado();
    if (caso.confirma) {
      // Waiting: the run's locking read of the invoice is in the engine.
      const auto monitor = inst.conexao();
      const bool espera = zyn::test::waitUntil(
          [&] {
            return zyn::test::linhasConsulta(monitor.get(),
                                             "select count(*) from MON$STATEMENTS where MON$STATE = 1 and "
                                             "MON$ATTACHMENT_ID <> current_connection and "
                                             "MON$SQL_TEXT containing 'VFIN_ESC_TFATURA' and "
                                             "MON$SQL_TEXT containing 'with lock'",
                                             "")
                       .at(0) != "0";
          },
          "the run to wait on the invoice");
      transacao->commit();
      EXPECT_TRUE(espera);
    }
    const bool terminada = zyn::test::waitUntil([&] { return terminou(); }, "the run's summary");
    transacao.reset();  // rolls back what was not committed: the run goes on
    aguardaExecucao();
    EXPECT_TRUE(terminada) << "the run waited as long as the transaction was held";

    confereAPrimeiraDeixada(caso.livro, caso.motivo);
    if (caso.copia) {
      EXPECT_EQ(livro(3), "1|150.00|0|0.00");
    }
  }
}

// One payment is no payment of two invoices: a charge that two candidates
// carry is booked to neither, and one line names both.
TEST_F(BaixasFixture, AChargeTwoCandidatesCarryIsBookedToNeither) {
  fatura(1, 1, "777");
  fatura(2, 1, "777");
  fatura(3);
  gateway.script("/v1/charge/777", cobranca(dados({})));
  paga(3);

  baixa();

  EXPECT_EQ(livro(1), "0|0.00|0|0.00");
  EXPECT_EQ(livro(2), "0|0.00|0|0.00");
  EXPECT_EQ(livro(3), "1|150.00|3|155.00");
  const auto log = logs();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.find("777") != std::string::npos &&
                                   l.find("faturas 1 e 2") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), fim(1));

  // The operator books one of them by hand; the next run leaves the other.
  inst.executar(recebimentoAMao(1));
  limpaLogs();
  baixa();

  EXPECT_EQ(livro(1), "1|150.00|0|0.00");
  EXPECT_EQ(livro(2), "0|0.00|0|0.00");
  EXPECT_THAT(logs(), ElementsAre(kInicio, kRecebidaNaPrimeira, fim(0)));
}

// A payment booked on one invoice is not booked again on another that
// carries its charge (a copy of the invoice, a slip issued again), whoever
// booked it and whenever it falls due: the line names both. What does not
// count: an invoice with nothing received outside the candidates, and one
// of the other environment or of another bank, whose charges are not this
// one.
TEST_F(BaixasFixture, AChargeReceivedOnAnotherInvoiceIsNotBookedAgain) {
  conta(2, "FALSE");
  inst.executar(
      "insert into VFIN_ESC_TCONTASBAN (BDCHAVECTABAN, BDCODBANDIG, BDCTAAPR) values (3, 1, 'TRUE')");
  struct Caso {
    std::string nome;
    std::function<void()> primeira;  // makes invoice 1, charge 777
    std::string livro1;              // its books afterwards
    bool baixaASegunda;              // invoice 2, charge 777, is booked
  };
  const std::vector<Caso> casos{
      {"booked by a run",
       [&] {
         fatura(1, 1, "777");
         baixa();
       },
       "1|150.00|3|155.00", false},
      {"booked by hand, due 200 days ago",
       [&] {
         fatura(1, 1, "777", 200);
         inst.executar(recebimentoAMao(1));
       },
       "1|150.00|0|0.00", false},
      {"nothing received, due 130 days ago", [&] { fatura(1, 1, "777", 130); }, "0|0.00|0|0.00", true},
      {"received in the other environment",
       [&] {
         fatura(1, 2, "777");
         inst.executar(recebimentoAMao(1));
       },
       "1|150.00|0|0.00", true},
      {"received on an account of another bank",
       [&] {
         fatura(1, 3, "777");
         inst.executar(recebimentoAMao(1));
       },
       "1|150.00|0|0.00", true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    limpaFaturas();
    gateway.script("/v1/charge/777", cobranca(dados({})));
    caso.primeira();
    fatura(2, 1, "777");
    limpaLogs();

    baixa();

    EXPECT_EQ(livro(1), caso.livro1);
    if (caso.baixaASegunda) {
      EXPECT_EQ(livro(2), "1|150.00|3|155.00");
      EXPECT_THAT(logs(), ElementsAre(kInicio, fim(1)));
    } else {
      EXPECT_EQ(livro(2), "0|0.00|0|0.00");
      EXPECT_THAT(logs(), ElementsAre(kInicio, kRecebidaNaPrimeira, fim(0)));
    }
  }
}

// A negative fine rate would book a negative fine and lines that no longer
// add up to the invoice: that invoice is left as it was, said in the log,
// and the run goes on with the next one.
TEST_F(BaixasFixture, ANegativeFineRateLeavesItsInvoiceAndTheRunGoesOn) {
  fatura(1);
  fatura(2);
  fatura(3);
  paga(1, {.pago = "11000", .total = "10025", .multa = "-200"});
  paga(2, {.pago = "11000", .total = "10025", .multa = "\"-1\""});
  paga(3);

  baixa();

  for (int chave : {1, 2}) {
    SCOPED_TRACE(chave);
    EXPECT_THAT(servicos(chave), IsEmpty());
    EXPECT_THAT(totais(chave), ElementsAre("null|null|150.00|null|null|null|null"));
    EXPECT_THAT(recebimentos(chave), IsEmpty());
    EXPECT_EQ(
        quantos("select count(*) from VFIN_ESC_TLANCBANCARIO where BDCHAVEFATURA = " + std::to_string(chave)),
        0);
  }
  EXPECT_THAT(totais(3), ElementsAre("3.00|2.00|155.00|0.00|0.00|TRUE|150.00")) << "the next invoice";
  const auto log = logs();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], kInicio);
  EXPECT_THAT(log[1], ::testing::AllOf(HasSubstr("Erro no processo de consulta Efí: "), HasSubstr("-200"),
                                       HasSubstr("fatura 1 ")));
  EXPECT_THAT(log[2], ::testing::AllOf(HasSubstr("-1"), HasSubstr("fatura 2 ")));
  EXPECT_EQ(log[3], fim(1));
}

// A reply that cannot be read would be refused again every day: its
// invoice is left as it was, its number and the reason in the log, and the
// invoices after it are booked. So is a settlement of nothing, of less
// than nothing or of another charge: booked, it would be booked again on
// every run while the invoice's received total stays 0, or to the wrong
// invoice. A second run refuses them again and books nothing.
TEST_F(BaixasFixture, AReplyThatCannotBeReadLeavesItsInvoiceAndTheRunGoesOn) {
  struct Caso {
    std::string nome;
    std::string corpo;   // the whole reply
    std::string motivo;  // in its log line
    int status = 200;
    std::string inicio = "Erro no processo de consulta Efí: ";  // how its log line starts
  };
  const auto comDados = [](const std::string& d) { return R"({"code":200,"data":)" + d + "}"; };
  const std::string semRetorno = "Sem retorno Efí";
  const std::vector<Caso> casos{
      {"a fine rate that is no integer", comDados(dados({.multa = "-0.4"})), "-0.4"},
      {"a fine rate of text", comDados(dados({.multa = R"("2%")"})), "2%"},
      {"no paid_value", comDados(R"({"status":"paid","total":15000})"), "paid_value"},
      {"a history of another kind",
       comDados(R"({"status":"paid","paid_value":15000,"total":15000,)"
                R"("history":"paga"})"),
       "history"},
      {"a payment day that is no date", comDados(dados({.pagamento = "2024-13-45"})), "date"},
      {"a status of another kind", comDados(R"({"status":{},"paid_value":15000,"total":15000})"),
       "data.status"},
      {"data of another kind", comDados("[]"), "data.status"},
      {"an amount past any charge", comDados(dados({.pago = "92233720368547758"})), "92233720368547758"},
      {"a code that is no integer", R"({"code":"erro"})", "erro"},
      {"paid 0", comDados(dados({.pago = "0"})), "paid_value 0"},
      {"settled for -100 cents", comDados(dados({.status = "settled", .pago = "-100"})), "paid_value -100"},
      // Invoice 12 asks for charge 712.
      {"another charge", comDados(R"({"charge_id":799,)" + dados({}).substr(1)), "799, não da 712"},
      {"a page of HTML", "<html><body>Bad Gateway</body></html>", semRetorno, 200, semRetorno},
      {"an empty reply", "", semRetorno, 200, semRetorno},
      {"JSON cut short", comDados(dados({})).substr(0, 60), semRetorno, 200, semRetorno},
      {"HTTP 500", "erro interno do gateway", "erro interno do gateway", 500,
       "Erro no processo de consulta situações financeiras ^GerenciaNET: "},
  };
  int chave = 0;
  for (const Caso& caso : casos) {
    fatura(++chave);
    gateway.script("/v1/charge/" + std::to_string(700 + chave),
                   {caso.status, caso.corpo, caso.corpo.starts_with("<") ? "text/html" : "application/json"});
  }
  const int ultima = ++chave;
  fatura(ultima);
  paga(ultima);

  for (int execucao : {1, 2}) {
    SCOPED_TRACE("run " + std::to_string(execucao));
    limpaLogs();
    baixa();

    const auto log = logs();
    ASSERT_EQ(log.size(), casos.size() + 2);
    EXPECT_EQ(log.front(), kInicio);
    chave = 0;
    for (const Caso& caso : casos) {
      SCOPED_TRACE(caso.nome);
      const std::string k = std::to_string(++chave);
      EXPECT_THAT(servicos(chave), IsEmpty());
      EXPECT_THAT(totais(chave), ElementsAre("null|null|150.00|null|null|null|null"));
      EXPECT_THAT(recebimentos(chave), IsEmpty());
      EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO where BDCHAVEFATURA = " + k), 0);
      EXPECT_THAT(log[static_cast<size_t>(chave)],
                  ::testing::AllOf(::testing::StartsWith(caso.inicio), HasSubstr(caso.motivo),
                                   ::testing::EndsWith(" A fatura " + k + " não foi baixada.")));
    }
    EXPECT_THAT(totais(ultima), ElementsAre("3.00|2.00|155.00|0.00|0.00|TRUE|150.00")) << "the last invoice";
    EXPECT_EQ(recebimentos(ultima).size(), 1u);
    EXPECT_EQ(log.back(), fim(execucao == 1 ? 1 : 0));
  }
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TRECEBIMENTOFATURA"), 1);
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO"), 3);
}

// A body the network cuts short is no fault of the charge: it ends the
// run, as the network does, and the invoices after it wait for the next.
TEST_F(BaixasFixture, ABodyCutByTheNetworkEndsTheRun) {
  fatura(1);
  fatura(2);
  gateway.script("/v1/charge/701", {200, R"({"code":200,"data":)" + dados({}) + "}", "application/json", 20});
  paga(2);

  baixa();

  EXPECT_THAT(recebimentos(1), IsEmpty());
  EXPECT_THAT(recebimentos(2), IsEmpty());
  const auto log = logs();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], kInicio);
  EXPECT_THAT(log[1], ::testing::AllOf(::testing::StartsWith("Erro no processo de consulta Efí: "),
                                       ::testing::Not(HasSubstr("fatura"))));
  EXPECT_EQ(log[2], fim(0));
}

// A read the database refuses for one invoice would be refused again every
// day: that invoice is undone and named, and the run goes on, as for any
// other statement of its booking.
TEST_F(BaixasFixture, AReadTheDatabaseRefusesLeavesItsInvoiceAndTheRunGoesOn) {
  // The service select of invoice 2 fails in the engine.
  inst.executar(
      "alter table VFIN_ESC_TSERVICOFATURADO add TESTE_FALHA computed by (1 / (BDCHAVEFATURA - 2))");
  fatura(1);
  fatura(2);
  fatura(3);
  for (int chave : {1, 2, 3}) paga(chave);

  baixa();

  EXPECT_EQ(livro(1), "1|150.00|3|155.00");
  EXPECT_EQ(livro(2), "0|0.00|0|0.00");
  EXPECT_THAT(servicos(2), IsEmpty()) << "the fine and interest lines undone";
  EXPECT_THAT(totais(2), ElementsAre("null|null|150.00|null|null|null|null"));
  EXPECT_EQ(livro(3), "1|150.00|3|155.00");
  const auto log = logs();
  ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], kInicio);
  EXPECT_THAT(log[1], ::testing::StartsWith(std::string(kErroExecuteSql)));
  EXPECT_THAT(log[2],
              ::testing::AllOf(::testing::StartsWith("Erro no processo de consulta GerenciaNET: "),
                               HasSubstr("divide"), ::testing::EndsWith(" A fatura 2 não foi baixada.")));
  EXPECT_EQ(log[3], fim(2));
}

TEST_F(BaixasFixture, ThroughTheProxyRowEveryRequestGoesThroughTheConnectProxy) {
  zyn::test::ConnectProxy proxy("usuario-proxy:senha-proxy");
  inst.executar(
      "insert into TPROXY (BDUSAPROXY, BDHOST, BDPORTA, BDUSERNAME, BDPASSWORD) values ('TRUE', "
      "' 127.0.0.1 ', " +
      std::to_string(proxy.port()) + ", 'usuario-proxy', 'senha-proxy')");
  fatura(1);
  paga(1);

  // As the finance thread runs it: no session, so the charge read reads the
  // proxy on a connection of its own too.
  remote_methods::TFinanceiroMetodos m(globais);
  AtualizaFaturasGerenciaNet(m, *ambienteFinanceiro);

  EXPECT_EQ(recebimentos(1).size(), 1u);
  EXPECT_THAT(proxy.lastRequest(),
              HasSubstr("CONNECT cobrancas.api.localhost:" + std::to_string(gateway.port())));
  EXPECT_EQ(proxy.tunnels(), 2) << "the login and the charge read";
}

TEST_F(BaixasFixture, ARunThatFindsAnotherRunningPastTheBoundBooksNothing) {
  fatura(1);
  paga(1);
  inst.config().WriteParametro("SERVER", "FINANCEIRO_ESPERA_SEGUNDOS", 0);
  {
    auto outra = ambienteFinanceiro->trava().segura();
    std::thread([&] { baixa(); }).join();
  }
  EXPECT_THAT(logs(), ElementsAre("Erro no processo de consulta Efí: " +
                                  std::string(TravaProcessosFinanceiros::kTempoEsgotado)));
  EXPECT_EQ(gateway.requests(), 0);
  EXPECT_THAT(recebimentos(1), IsEmpty());
}

// Set in the environment of the child processes of the row below: the
// test program run again for one cut, the value the row of kEsperasDoCorte.
constexpr std::string_view kCorteFilho = "ZYN_TEST_BAIXA_CORTE";

// Where the first invoice's booking waits when its connection is cut: an
// operator's transaction holds the invoice's row (the booking's lock), or a
// service line being added at the order the fine takes (a statement of the
// booking, run through ExecuteSql, which logs its own line first).
struct EsperaDoCorte {
  std::string_view operador;  // what the operator's open transaction ran
  std::string_view comando;   // in the text of the booking's statement that waits
  bool linhaDoComando;
};
constexpr EsperaDoCorte kEsperasDoCorte[] = {
    {"update VFIN_ESC_TFATURA set BDTOTPENDENTE = 150 where BDCHAVEFATURA = 1", "with lock", false},
    {"insert into VFIN_ESC_TSERVICOFATURADO (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMSER, BDCODOBRSER) "
     "values (42, 3, 1, 2, 901)",
     "update or insert", true},
};

// A lost connection is no fault of the invoice in hand: the run ends with
// one line that names the cut and that invoice, then its summary, and the
// invoices after it wait for the next run. Going on, it read the next
// charge and attached anew while the engine still released the deleted
// attachment, and the embedded engine crashed now and then in that
// attachment's detach; so each cut runs in a child process, where a crash
// or a hang fails the row instead of ending it.
TEST_F(BaixasFixture, AConnectionLostWhileABookingWaitsEndsTheRunAndTheNextBooksEachInvoiceOnce) {
  const char* papel = std::getenv(kCorteFilho.data());
  if (papel == nullptr) {
    constexpr size_t kCortes = 30;
    constexpr size_t kAoMesmoTempo = 3;
    const std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto* teste = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filtro =
        std::string("--gtest_filter=") + teste->test_suite_name() + "." + teste->name();
    std::vector<std::vector<std::string>> argvs;
    for (size_t i = 0; i < kCortes; ++i) {
      std::string papelFilho(kCorteFilho);
      papelFilho += '=';
      papelFilho += std::to_string(i % std::size(kEsperasDoCorte));
      argvs.push_back({"env", papelFilho, programa, filtro});
    }
    // A few at a time, each within a bound; after a hang no more start, so
    // that the row fails within about two bounds.
    std::vector<std::optional<zyn::test::ChildResult>> filhos(kCortes);
    std::atomic<size_t> proximo{0};
    std::atomic<bool> pendurado{false};
    {
      std::vector<std::jthread> vez;
      for (size_t t = 0; t < kAoMesmoTempo; ++t)
        vez.emplace_back([&] {
          for (size_t i; !pendurado && (i = proximo++) < kCortes;) {
            filhos[i] = zyn::test::runChild(argvs[i], {}, 120s);
            if (filhos[i]->timedOut) pendurado = true;
          }
        });
    }
    int caidos = 0, esgotados = 0, falhos = 0, naoIniciados = 0;
    for (const auto& resultado : filhos) {
      if (!resultado) {
        ++naoIniciados;
        continue;
      }
      const auto& filho = *resultado;
      if (filho.exitCode == 0 && !filho.timedOut) continue;
      (filho.timedOut ? esgotados : filho.exitCode >= 128 ? caidos : falhos)++;
      if (caidos + esgotados + falhos == 1)
        ADD_FAILURE() << "the first cut that failed, exit " << filho.exitCode
                      << (filho.timedOut ? " (killed at its bound)" : "") << ":\n"
                      << filho.output.substr(filho.output.size() > 6000 ? filho.output.size() - 6000 : 0);
    }
    EXPECT_EQ(caidos, 0) << "of " << kCortes << " cuts, ended by a signal";
    EXPECT_EQ(esgotados, 0) << "of " << kCortes << " cuts, killed at their bound";
    EXPECT_EQ(falhos, 0) << "of " << kCortes << " cuts, failed";
    EXPECT_EQ(naoIniciados, 0) << "of " << kCortes << " cuts, not started after a hang";
    return;
  }
  const EsperaDoCorte& espera = kEsperasDoCorte[std::stoul(papel) % std::size(kEsperasDoCorte)];

  constexpr int kFaturas = 4;
  for (int chave = 1; chave <= kFaturas; ++chave) {
    fatura(chave);
    paga(chave);
  }
  // As the finance thread runs it: off a session, so the charge reads
  // attach on connections of their own.
  const auto executa = [this] {
    remote_methods::TFinanceiroMetodos m(globais);
    AtualizaFaturasGerenciaNet(m, *ambienteFinanceiro);
  };
  {
    const auto operador = inst.conexao();
    TransactionScope edicao(*operador);
    operador->ExecuteDirect(espera.operador);
    std::jthread execucao(executa);
    const auto monitor = inst.conexao();
    std::string esperando;
    ASSERT_TRUE(zyn::test::waitUntil(
        [&] {
          const auto l =
              zyn::test::linhasConsulta(monitor.get(),
                                        "select MON$ATTACHMENT_ID from MON$STATEMENTS where "
                                        "MON$STATE = 1 and MON$ATTACHMENT_ID <> current_connection "
                                        "and MON$SQL_TEXT containing '" +
                                            std::string(espera.comando) + "'",
                                        "");
          if (!l.empty()) esperando = l.front();
          return !l.empty();
        },
        "the booking to wait"));
    monitor->ExecuteDirect("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + esperando);
    ASSERT_TRUE(zyn::test::waitUntil([&] { return terminou(); }, "the run's summary"));
    // The test's own reads attach only once the engine is done with the
    // cut, so that what they meet is the run's doing.
    ASSERT_TRUE(zyn::test::waitUntil(
        [&] {
          return zyn::test::linhasConsulta(
                     monitor.get(),
                     "select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + esperando, "")
                     .at(0) == "0";
        },
        "the engine to let the cut attachment go"));
  }

  EXPECT_EQ(pedidos("/v1/charge/").size(), 1u) << "no charge read after the cut";
  std::vector<::testing::Matcher<std::string>> linhas{kInicio};
  if (espera.linhaDoComando)
    linhas.push_back(::testing::StartsWith(std::string(kErroExecuteSql) + "connection shutdown"));
  linhas.push_back(
      "Erro no processo de consulta Efí: A conexão com o banco de dados caiu na baixa da fatura 1 "
      "(connection shutdown): ela não foi baixada e as faturas seguintes ficam para a próxima execução.");
  linhas.push_back(fim(0));
  EXPECT_THAT(logs(), ::testing::ElementsAreArray(linhas));
  for (int chave = 1; chave <= kFaturas; ++chave) {
    SCOPED_TRACE(chave);
    EXPECT_EQ(livro(chave), "0|0.00|0|0.00");
    EXPECT_THAT(servicos(chave), IsEmpty());
    EXPECT_THAT(totais(chave), ElementsAre("null|null|150.00|null|null|null|null"));
  }

  limpaLogs();
  executa();
  EXPECT_THAT(logs(), ElementsAre(kInicio, fim(kFaturas)));
  for (int chave = 1; chave <= kFaturas; ++chave) EXPECT_EQ(livro(chave), "1|150.00|3|155.00") << chave;
}

TEST(ValoresDaCobranca, FineRoundsToCentsAndTheShortDecimalDropsTrailingZeros) {
  auto d = *objetoDaResposta(dados({.pago = "10000", .total = "3333", .multa = "150"}));
  const ValoresBaixa v = valoresDaCobranca(d);
  EXPECT_EQ(v.multa, Money::fromUnits(5000));  // 33.33 × 1.5 % = 0.499950 → 0.50
  EXPECT_EQ(v.juros, Money::fromUnits(666700 - 5000));
  EXPECT_EQ(decimalCurto(Money::fromUnits(1505000)), "150.5");
  EXPECT_EQ(decimalCurto(Money::fromInteger(2)), "2");
  EXPECT_EQ(decimalCurto(Money::fromUnits(-12345)), "-1.2345");
}

// The database behind a Firebird server of the test's own.
struct ComServidorFirebird {
  zyn::test::FirebirdServer servidorFirebird{"masterkey"};
};

class BaixasServidorFirebird : public ComServidorFirebird, public BaixasFixture {
 protected:
  BaixasServidorFirebird() : BaixasFixture(servidorFirebird.port()) {}
};

// A Firebird server's client fetches the candidates ahead, in batches:
// invoices an operator books while the run waits on the gateway's answer
// about the first are not booked again.
TEST_F(BaixasServidorFirebird, InvoicesBookedByHandWhileTheRunWaitsOnTheFirstAreNotBookedAgain) {
  constexpr int kFaturas = 60;
  // As fatura() makes them, in one statement.
  inst.executar(
      "execute block as declare k integer = 1; begin while (k <= " + std::to_string(kFaturas) +
      ") do begin "
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDCHARGEID, BDCHAVECTABAN, "
      "BDDATAVENC, BDTOTPENDENTE) values (:k, 3, 42, :k, 700 + :k, 1, dateadd(-2 day to current_date), 150); "
      "insert into VFIN_ESC_TSERVICOFATURADO (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMSER, BDCODOBRSER, "
      "BDQTDSER, BDVLRUNIT, BDVLRTOTSER, BDTOTRECSER, BDCODCAT) values (42, 3, :k, 1, 100, 1, 150, 150, 0, "
      "5); "
      "k = k + 1; end end");
  for (int chave = 1; chave <= kFaturas; ++chave) paga(chave);
  gateway.holdReplies("/v1/charge/");
  baixaAoLado();
  const bool retida = gateway.waitForHeld(1);
  std::vector<int> aMao;
  if (retida) {
    const int primeira =
        std::stoi(pedidos("/v1/charge/").at(0).path.substr(std::string("/v1/charge/").size())) - 700;
    for (int chave = kFaturas; aMao.size() < 6; --chave)
      if (chave != primeira) aMao.push_back(chave);
    const auto operador = inst.conexao();
    for (int chave : aMao) operador->ExecuteDirect(recebimentoAMao(chave));
  }
  gateway.releaseReplies();
  aguardaExecucao();
  ASSERT_TRUE(retida);

  EXPECT_EQ(logs().back(), fim(kFaturas - 6));
  for (int chave : aMao) EXPECT_EQ(livro(chave), "1|150.00|0|0.00") << "invoice " << chave;
  EXPECT_EQ(linhas("select count(*), sum(BDVALREC) from VFIN_ESC_TRECEBIMENTOFATURA").at(0), "60|9000.00");
  EXPECT_EQ(linhas("select sum(BDTOTREC) from VFIN_ESC_TFATURA").at(0), "9000.00");
  EXPECT_EQ(linhas("select count(*), sum(BDVALORLANC) from VFIN_ESC_TLANCBANCARIO").at(0), "162|8370.00");
}

// The finance thread on a test clock, its operations the finance library's.
class BaixasConcorrentes : public BaixasFixture {
 protected:
  BaixasConcorrentes() {
    tarefas.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    tarefas.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    ligacoesFinanceiro.tarefas = &tarefas.ambiente->financeiro();
  }
  ~BaixasConcorrentes() override { gateway.releaseReplies(); }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 15, 10, 0, 0)};
  jobs::test::InstalacaoTarefas tarefas{&relogio};
};

TEST_F(BaixasConcorrentes, ARunTheThreadStartsWhileAnotherWaitsForTheGatewayBooksNothingTwice) {
  fatura(1);
  paga(1);
  gateway.holdReplies("/v1/charge/");
  std::thread cliente([&] { baixa(); });
  ASSERT_TRUE(gateway.waitForHeld(1));

  // At 10:00:01 the thread's write-off is due; it waits for the run lock,
  // and its steps stop.
  auto thread = jobs::TThreadFinanceiro::Create(*tarefas.ambiente);
  thread->start();
  ASSERT_TRUE(espera([&] { return tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso) >= 1; }));
  std::this_thread::sleep_for(300ms);
  const size_t passos = tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso), passos) << "the thread's run waits";
  EXPECT_EQ(pedidos("/v1/charge/").size(), 1u);

  gateway.releaseReplies();
  cliente.join();
  ASSERT_TRUE(espera([&] {
    const auto l = logs();
    return std::count(l.begin(), l.end(), fim(0)) == 1;
  }));
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TRECEBIMENTOFATURA"), 1);
  EXPECT_EQ(quantos("select count(*) from VFIN_ESC_TLANCBANCARIO"), 3);
  const auto l = logs();
  EXPECT_THAT(std::vector<std::string>(l.begin(), l.begin() + 4),
              ElementsAre(kInicio, fim(1), kInicio, fim(0)));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
