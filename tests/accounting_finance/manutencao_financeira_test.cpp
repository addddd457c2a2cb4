// The finance's housekeeping jobs: the clean-up of expired e-mail PDFs and
// the billing of services by volume, over TCP on a fresh database, in
// process on a server state whose database is missing, and run by the
// finance thread on a test clock.

#include <gmock/gmock.h>

#include <regex>
#include <thread>

#include "accounting_finance/finance/manutencao_financeira.h"
#include "accounting_finance/threads/thread_financeiro.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"
#include "situacoes_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Closing line of a PDF clean-up run as it reads after semTempo, which swaps the run's elapsed
// time for the literal (hh:mm:ss).
constexpr std::string_view kFimPdfs =
    "Processo de exclusão automática de documentos após 30 dias da emissão finalizado: (hh:mm:ss).";
// Closing line of each volume-billing run, normalised the same way; the billing tests expect one
// per call.
constexpr std::string_view kFimCobranca =
    "Processo de cálculo de cobrança de serviços finalizado: (hh:mm:ss).";
// Start of the single report row a clean-up writes: two CRLF-terminated lines, followed by one
// line per deleted document.
constexpr std::string_view kCabecalhoPdfs =
    "Exclusão automática efetuada pelo sistema após 30 dias da emissão do documento.\r\nPDFs excluídos: \r\n";
// The line each deleted document gets, built from the invoice SetUp seeds: client 7, reference
// 202403 written 03/2024, and 1234.56 written 1.234,56 with dot thousands and comma decimals.
constexpr std::string_view kValor = "cliente 7, referência 03/2024, valor R$ 1.234,56\r\n";

// The log's messages, each elapsed time written "(hh:mm:ss)".
std::vector<std::string> semTempo(std::vector<std::string> mensagens) {
  // Only a time at the very end of a message followed by a full stop is replaced, so
  // ...(00:01:05). becomes ...(hh:mm:ss). while error messages pass unchanged.
  for (std::string& m : mensagens)
    m = std::regex_replace(m, std::regex("\\(\\d\\d:\\d\\d:\\d\\d\\)\\.$"), "(hh:mm:ss).");
  return mensagens;
}

// Fixture for the remote finance methods on a fresh database; each document made with pdf() links
// by default to the invoice SetUp seeds, so its report line is kValor.
class ManutencaoFinanceira : public SituacoesFixture {
 protected:
  void SetUp() override {
    SituacoesFixture::SetUp();
    fatura(7, 1, 202403, "1234.56");
  }
  // The key goes into both BDCODFAT and BDCHAVEFATURA, and valor is pasted into the SQL as a
  // numeric literal, so it must use a dot for decimals.
  void fatura(int cliente, int chave, int referencia, const std::string& valor) {
    exec(
        "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDREFFAT, BDVALORFATURA) "
        "values (" +
        d(chave) + ", 1, " + d(cliente) + ", " + d(chave) + ", " + d(referencia) + ", " + valor + ")");
  }
  // tipo lands in BDCODREL, which the tests show picking the line's prefix: 1 Boleto
  // personalizado, 2 Recibo, 3 Impressão de NFS-e, 4 RPS; emitidoHa is the document's age in days,
  // where 31 is the first age deleted.
  void pdf(int chave, int tipo, int emitidoHa, int fatura = 1) {
    exec(
        "insert into VFIN_ESC_TPDF_EMAIL (BDCHAVE, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDCODREL, "
        "BDDATAEMISSAO) "
        "values (" +
        d(chave) + ", 1, 7, " + d(fatura) + ", " + d(tipo) + ", " + diasAtras(emitidoHa) + ")");
  }
  void excluir() { chamada("TFinanceiroMetodos", "ExcluirPDFsExpirados"); }
  std::vector<std::string> restantes() {
    return linhas("select BDCHAVE from VFIN_ESC_TPDF_EMAIL order by BDCHAVE");
  }
  // Deletes of the keys listed in TEST_PDF_FALHA fail.
  void gatilhoFalha() {
    // The trigger refuses only keys inserted into TEST_PDF_FALHA, so other deletes go through; the
    // exception's text is what the failing-delete test finds in the log.
    execs({"create table TEST_PDF_FALHA (BDCHAVE integer)", "create exception E_TEST_PDF 'Exclusão recusada'",
           "create trigger TEST_PDF_FALHA_BD for VFIN_ESC_TPDF_EMAIL before delete as begin if "
           "(exists(select 1 "
           "from TEST_PDF_FALHA where BDCHAVE = old.BDCHAVE)) then exception E_TEST_PDF; end"});
  }

  // Arguments go in the method's order (clients, companies, service, first and last reference);
  // cobrancas() shows the procedure receiving the companies first.
  void cobrar(const std::string& clientes, const std::string& empresas, int servico, int inicial, int final) {
    chamada("TFinanceiroMetodos", "GerarCobrancaServicoProcesso",
            {s(clientes), s(empresas), n(servico), n(inicial), n(final)});
  }
  // Each recorded call's arguments arrive as one pipe-separated text, nulls written <null>, in
  // call order.
  std::vector<std::string> cobrancas() {
    return linhas("select ARGS from TEST_CALLS where NAME = 'SP_VFIN_COBRAR_SOBRE' order by ID");
  }
};

TEST_F(ManutencaoFinanceira, DocumentsOfAnInvoiceAreDeletedFromTheirThirtyFirstDayAndListed) {
  pdf(1, 1, 31);
  pdf(2, 2, 31);
  pdf(3, 4, 40);
  pdf(4, 3, 30);      // the 30th day: kept
  pdf(5, 1, 31, 99);  // no invoice: kept
  excluir();

  // Keys 1 to 3 are deleted; the report lists them in key order, each with the prefix of its kind.
  EXPECT_THAT(restantes(), ElementsAre("4", "5"));
  EXPECT_THAT(relatorios(), ElementsAre(std::string(kCabecalhoPdfs) + "Boleto personalizado: " +
                                        std::string(kValor) + "Recibo: " + std::string(kValor) +
                                        "Recibo provisório de serviços - RPS: " + std::string(kValor)));
  // Exactly one SP_INSERIR_LOG call, naming the clean-up thread and the PDF table.
  EXPECT_THAT(
      linhas("select ARGS from TEST_CALLS where NAME = 'SP_INSERIR_LOG'"),
      ElementsAre(testing::HasSubstr("|0|0|Servidor|Servidor|ServidorZYN|Thread de exclusão automática de "
                                     "PDFs|NULL|VFIN_ESC_TPDF_EMAIL|NULL|FALSE|current_date")));
  // A run where every delete succeeds logs only its closing line.
  EXPECT_THAT(semTempo(mensagensLog()), ElementsAre(kFimPdfs));
}

TEST_F(ManutencaoFinanceira, WithNothingExpiredNothingIsLoggedOrRecorded) {
  pdf(1, 1, 30);
  excluir();
  EXPECT_THAT(restantes(), ElementsAre("1"));
  // With nothing to delete the run ends silently: no closing line and no header-only report row.
  EXPECT_THAT(mensagensLog(), IsEmpty());
  EXPECT_THAT(relatorios(), IsEmpty());
}

TEST_F(ManutencaoFinanceira, AFailedSelectReachesTheCaller) {
  // Dropping the table makes the initial select fail; the error goes back to the remote caller,
  // carrying the table's name.
  exec("drop table VFIN_ESC_TPDF_EMAIL");
  EXPECT_THAT(erro("TFinanceiroMetodos", "ExcluirPDFsExpirados", {}).second,
              testing::HasSubstr("VFIN_ESC_TPDF_EMAIL"));
  EXPECT_THAT(relatorios(), IsEmpty());
}

TEST_F(ManutencaoFinanceira, ADeleteThatFailsIsLeftOutOfTheList) {
  gatilhoFalha();
  pdf(1, 1, 31);
  pdf(2, 2, 31);
  pdf(3, 3, 31);
  // Key 2's delete is refused by the trigger while 1 and 3 go through.
  exec("insert into TEST_PDF_FALHA values (2)");
  excluir();

  EXPECT_THAT(restantes(), ElementsAre("2"));
  // Key 2 (kind 2, Recibo) is absent from the list rather than listed as deleted.
  EXPECT_THAT(relatorios(), ElementsAre(std::string(kCabecalhoPdfs) + "Boleto personalizado: " +
                                        std::string(kValor) + "Impressão de NFS-e: " + std::string(kValor)));
  const auto log = semTempo(mensagensLog());
  ASSERT_THAT(log, SizeIs(2));
  // The refusal is logged for that document and the run continues to its closing line.
  EXPECT_THAT(log[0], testing::HasSubstr("Exclusão recusada"));
  EXPECT_EQ(log[1], kFimPdfs);
}

TEST_F(ManutencaoFinanceira, WhenEveryDeleteFailsNoRowIsWrittenButTheRunCloses) {
  gatilhoFalha();
  pdf(1, 1, 31);
  pdf(2, 9, 31);
  // Every key is refused, so the run has nothing to list and writes no row, not even the header.
  exec("insert into TEST_PDF_FALHA select BDCHAVE from VFIN_ESC_TPDF_EMAIL");
  excluir();

  EXPECT_THAT(restantes(), ElementsAre("1", "2"));
  EXPECT_THAT(relatorios(), IsEmpty());
  EXPECT_EQ(semTempo(mensagensLog()).back(), kFimPdfs);
}

TEST_F(ManutencaoFinanceira, AThousandDocumentsAreAllDeletedAndListedInOneRow) {
  constexpr int kDocumentos = 1000;
  // Firebird's execute block inserts the thousand rows in one statement, all of kind 9, aged 31
  // days and linked to invoice 1.
  exec("execute block as declare c integer = 1; begin while (c <= " + d(kDocumentos) +
       ") do begin insert into VFIN_ESC_TPDF_EMAIL (BDCHAVE, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDCODREL, "
       "BDDATAEMISSAO) values (:c, 1, 7, 1, 9, current_date - 31); c = c + 1; end end");
  excluir();

  EXPECT_THAT(restantes(), IsEmpty());
  const auto relatorios = this->relatorios();
  ASSERT_THAT(relatorios, SizeIs(1));
  // Two header lines plus one per document: 1002 for 1000.
  EXPECT_EQ(splitLines(relatorios[0]).size(), kDocumentos + 2u);
  // A kind outside 1 to 4 has no prefix.
  EXPECT_EQ(relatorios[0].substr(kCabecalhoPdfs.size(), kValor.size()), kValor);
}

TEST_F(ManutencaoFinanceira, TheVolumeBillingPassesCompaniesFirstAndEmptyListsAsNull) {
  // An empty string reaches the procedure as null, not as an empty text.
  cobrar("", "", 0, 0, 0);
  cobrar("3", "1", 5, 202401, 202403);
  // A quote in the clients list reaches the procedure unchanged.
  cobrar("O'Neil", "", 0, 0, 0);
  // The second call shows the order: clients 3 and companies 1 are recorded as 1|3.
  EXPECT_THAT(cobrancas(), ElementsAre("<null>|<null>|0|0|0", "1|3|5|202401|202403", "<null>|O'Neil|0|0|0"));
  EXPECT_THAT(semTempo(mensagensLog()), ElementsAre(kFimCobranca, kFimCobranca, kFimCobranca));
}

TEST_F(ManutencaoFinanceira, AFailingProcedureIsLoggedAndTheRunStillCloses) {
  // A row in TEST_COBRAR_SOBRE_FALHA makes the procedure fail with that row's text.
  exec("insert into TEST_COBRAR_SOBRE_FALHA values ('Serviço sem preço')");
  cobrar("7", "", 1, 202401, 202401);
  const auto log = semTempo(mensagensLog());
  ASSERT_THAT(log, SizeIs(2));
  EXPECT_THAT(log[0], testing::StartsWith("Erro ao executar sql em uServidorMetodos: "));
  EXPECT_THAT(log[0], testing::HasSubstr("Serviço sem preço"));
  EXPECT_EQ(log[1], kFimCobranca);
}

// No fixture: the installation's database file is removed before anything connects, so the billing
// call cannot open its database.
TEST(GerarCobrancaServicoProcesso, WithoutItsDatabaseTheErrorIsLoggedAndNoClosingLine) {
  SystemClock relogio;
  InstalacaoTeste inst{relogio};
  std::filesystem::remove(inst.db().file());
  remote_methods::TServidorMetodosGlobais globais(inst.dependencias());
  std::vector<std::string> log;
  remote_methods::RecursosExternos::Ligacoes ligacoes;
  ligacoes.config = &inst.config();
  // Only the error sink is wired; every logged error lands in log.
  ligacoes.logMensagemErro = [&log](std::string_view m) { log.emplace_back(m); };
  globais.recursosExternos().ligar(std::move(ligacoes));
  TFinanceiroMetodos m(globais);
  // Called in process; the failure is logged and not thrown, and no closing line follows it.
  GerarCobrancaServicoProcesso(m, "", "", 0, 0, 0);
  ASSERT_THAT(log, SizeIs(1));
  EXPECT_THAT(log[0], testing::StartsWith(std::string(kErroCobrancaServicos)));
  EXPECT_THAT(log[0], testing::EndsWith("."));
  // The message holds more than the prefix and the final stop, i.e. some error text.
  EXPECT_GT(log[0].size(), kErroCobrancaServicos.size() + 1);
}

// The finance thread on a test clock, its operations the finance library's.
class ManutencaoNaThread : public ManutencaoFinanceira {
 protected:
  ManutencaoNaThread() {
    // Each sleep the thread asks for advances the test clock by the same duration.
    tarefas.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    tarefas.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    // The fixture's finance links are pointed at the environment's finance object.
    ligacoesFinanceiro.tarefas = &tarefas.ambiente->financeiro();
  }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 15, 9, 0, 0)};
  // Declared after relogio because members are built in declaration order and tarefas takes the
  // clock's address.
  jobs::test::InstalacaoTarefas tarefas{&relogio};
};

TEST_F(ManutencaoNaThread, TheRegularPassBillsEverythingAndCleansThePdfsAndARequestIsBilledAsPlaced) {
  pdf(1, 1, 31);
  auto thread = jobs::TThreadFinanceiro::Create(*tarefas.ambiente);
  thread->start();
  // Polls for up to 60 seconds until the first regular pass has both billed and removed the
  // 31-day-old PDF.
  ASSERT_TRUE(jobs::test::espera([&] { return !cobrancas().empty() && restantes().empty(); }, 60s));
  // The regular pass bills with no clients, no companies and zeros, like an all-empty manual call.
  EXPECT_THAT(cobrancas(), ElementsAre("<null>|<null>|0|0|0"));

  // A request with clients 3 and companies 1 is recorded in the same companies-first order as the
  // remote method.
  tarefas.ambiente->financeiro().InicarCobrarSobre("3", "1", 0, 202401, 202403);
  ASSERT_TRUE(jobs::test::espera([&] { return cobrancas().size() >= 2; }, 60s));
  EXPECT_THAT(cobrancas(), ElementsAre("<null>|<null>|0|0|0", "1|3|0|202401|202403"));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
