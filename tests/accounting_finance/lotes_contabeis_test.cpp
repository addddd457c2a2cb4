// The accounting batch methods over TCP on a fresh server each, observed
// through isql-fb: the key blocks and procedure calls of the consolidation
// and of the recycle-bin restore, the participant links of each rule order,
// the history complements, the lock log, the failures that are logged and
// those that raise, and the debit/credit difference on its own connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "accounting_finance_fixture.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "remote_methods/recursos_externos.h"
#include "server_host/status_files.h"

namespace zyn::accounting_finance::test {
namespace {

namespace fs = std::filesystem;
using remote_methods::test::lerArquivo;

zyn::JsonValue b(bool v) { return zyn::JsonValue::boolean(v); }

class LotesContabeis : public AccountingFinanceFixture {
 protected:
  // The lock log is on from the start and the message log goes to
  // logerr.xml, as on the server.
  void SetUp() override {
    std::ofstream(inst.pasta() / "ativalogmutex.ini").put('\n');
    AccountingFinanceFixture::SetUp();
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    ligacoes.logMensagemErro = [this](std::string_view m) {
      messageLog.MeuLogMessage(m, server_host::MessageLog::kErro, 0, 0, true);
    };
    globais.recursosExternos().ligar(std::move(ligacoes));
    // What the key generator's test insert of an entry reads.
    execs({"insert into PLANOS_TPLA (BDCODPLAPADRAO, BDCODTPLA) values (1, 1)",
           "insert into TUSUARIO (BDCODUSU) values (1)"});
  }
  ~LotesContabeis() override {
    client_.reset();
    if (server_) server_->stop();  // the sessions end before the log they write
  }

  zyn::JsonValue contab(std::string_view metodo, std::vector<zyn::JsonValue> args) {
    const auto resultado = chamada("TContabilidadeMetodos", metodo, std::move(args));
    return resultado.empty() ? zyn::JsonValue() : resultado.back();
  }
  int32_t chaveLancamento(int empresa) {
    return chamar("TContabilidadeMetodos", "GetChaveLancamentoContabil", {n(empresa), n(1), s("")});
  }

  void exec(const std::string& sql) { inst.executar(sql); }
  // Each statement committed by itself, on one connection.
  void execs(std::initializer_list<std::string> sqls) {
    const auto conexao = inst.conexao();
    for (const std::string& sql : sqls) conexao->ExecuteDirect(sql);
  }
  // The lines isql-fb prints for one-value selects, " | " between them.
  std::string isql(const std::string& selects) {
    const std::string saida = inst.db().isql("set heading off;\n" + selects + ";\n");
    std::string linhas;
    for (const auto& linha : splitAll(saida, '\n'))
      if (!trim(linha).empty()) linhas += (linhas.empty() ? "" : " | ") + std::string(trim(linha));
    return linhas.empty() ? "<nada>" : linhas;
  }
  // The recorded calls of a procedure, "|" between them; "<null>" for none.
  std::string chamadas(const std::string& procedimento) {
    return isql(
        "select cast(list(ARGS, '|') as varchar(4000)) from (select ARGS from TEST_CALLS where NAME = '" +
        procedimento + "' order by ID)");
  }
  std::string nomesChamados() {
    return isql(
        "select cast(list(NAME, '|') as varchar(4000)) from (select NAME from TEST_CALLS order by ID)");
  }
  std::string inconsistencias(int sessao) {
    return isql("select count(*) from VKRD_INCON_TLAN where BDSESSAO = " + std::to_string(sessao));
  }
  std::string arquivo(const fs::path& caminho) { return fs::exists(caminho) ? lerArquivo(caminho) : ""; }
  std::string logMutex() { return arquivo(inst.pasta() / "logMutex" / "logMutex.xml"); }
  std::string logErrXml() { return arquivo(inst.pasta() / "logerr.xml"); }
  // Any other thread takes the command lock at once.
  bool travaDeComandosLivre() {
    auto* trava = &globais.travas().FMutexCommandText()->mutex();
    if (!trava->try_lock()) return false;
    trava->unlock();
    return true;
  }
  std::string competenciaAtual() { return br::formatDateTime(clock.now(), "yyyymm"); }

  void inconsistencia(int sessao) {
    exec("insert into VKRD_INCON_TLAN (BDSESSAO, BDCODEMP) values (" + std::to_string(sessao) + ", 1)");
  }
  // A staged batch (9) of companies 1 (three entries without key, one with)
  // and 2 (all keyed), company 1's highest entry key being 50;
  // inconsistencies of the batch and of another (8).
  void loteDeDuasEmpresas() {
    const std::string estagiada =
        "insert into TMP_VKRD_EMPRESAS_TLAN_TEMP (BDSESSAO, BDCODEMP, BDEDITCHAVE) values ";
    const std::string incoerente = "insert into VKRD_INCON_TLAN (BDSESSAO, BDCODEMP) values ";
    execs(
        {"insert into VKRD_EMPRESAS_TLAN (BDCODEMP, BDCHAVE, BDDEBITO, BDDATA, BDCODPLAPADRAO, BDCODUSU, "
         "BDVALOR, BDTIPOLAN) values (1, 50, 1, current_date, 1, 1, 1, 1)",
         estagiada + "(9, 1, null)", estagiada + "(9, 1, null)", estagiada + "(9, 2, 7)",
         estagiada + "(9, 1, null)", estagiada + "(9, 1, 12)", estagiada + "(9, 2, 8)", incoerente + "(9, 1)",
         incoerente + "(9, 2)", incoerente + "(8, 1)"});
  }

  FakeSleeper sleeperLog;
  server_host::MessageLog messageLog{inst.pasta() / "logerr.xml", clock, sleeperLog};
};

TEST_F(LotesContabeis, ConsolidationReservesEachCompanysNewEntriesAndCallsInOrder) {
  loteDeDuasEmpresas();
  EXPECT_TRUE(contab("SetInconsistenciasLancamentosContabeis", {n(9), n(4), b(true)}).isNull());
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_VKRD_TLAN"), "9,1,53,4,1|9,2,0,4,1");
  EXPECT_EQ(inconsistencias(9), "0");
  EXPECT_EQ(inconsistencias(8), "1");
  EXPECT_EQ(chaveLancamento(1), 54);
  EXPECT_EQ(chaveLancamento(2), 1);  // nothing was reserved for the keyed company

  // A batch without staged entries: its inconsistencies go, no procedure runs.
  inconsistencia(7);
  contab("SetInconsistenciasLancamentosContabeis", {n(7), n(4), b(false)});
  EXPECT_EQ(inconsistencias(7), "0");
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_VKRD_TLAN"), "9,1,53,4,1|9,2,0,4,1");
}

TEST_F(LotesContabeis, AFailingProcedureIsLoggedAndTheRestIsCommitted) {
  loteDeDuasEmpresas();
  exec("insert into TEST_EMPRESAS_FALHA (BDCODEMP) values (1)");
  EXPECT_TRUE(contab("SetInconsistenciasLancamentosContabeis", {n(9), n(4), b(true)}).isNull());
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_VKRD_TLAN"), "9,2,0,4,1");
  EXPECT_EQ(inconsistencias(9), "0");
  const std::string queryLog = lerArquivo(inst.queryLogFile());
  EXPECT_NE(queryLog.find("EXECUTE PROCEDURE SP_ATUALIZAR_TMP_VKRD_TLAN(9, 1, 53, 4, 1)"), std::string::npos)
      << queryLog;
  EXPECT_NE(queryLog.find("Empresa 1 recusada pelo procedimento de teste"), std::string::npos) << queryLog;
  const std::string logErr = logErrXml();
  const size_t entrada = logErr.find("TContabilidadeMetodos.SetInconsistenciasLancamentosContabeis: ");
  ASSERT_NE(entrada, std::string::npos) << logErr;
  EXPECT_NE(logErr.find("Empresa 1 recusada pelo procedimento de teste", entrada), std::string::npos)
      << logErr;
  // The reserved keys stay reserved.
  EXPECT_EQ(chaveLancamento(1), 54);
  EXPECT_TRUE(travaDeComandosLivre());
}

TEST_F(LotesContabeis, ACountThatCannotOpenRaisesBeforeAnyStatement) {
  inconsistencia(9);
  exec("drop table TMP_VKRD_EMPRESAS_TLAN_TEMP");
  const auto [classe, mensagem] =
      erro("TContabilidadeMetodos", "SetInconsistenciasLancamentosContabeis", {n(9), n(4), b(true)});
  EXPECT_EQ(classe, "EDatabaseError");
  EXPECT_NE(mensagem.find("TMP_VKRD_EMPRESAS_TLAN_TEMP"), std::string::npos) << mensagem;
  EXPECT_EQ(inconsistencias(9), "1");
  EXPECT_EQ(nomesChamados(), "<null>");
  EXPECT_TRUE(travaDeComandosLivre());
  EXPECT_NE(logMutex().find("BDACAO=\"LIBEROU\" BDMETODO=\"SetInconsistenciasLancamentosContabeis\""),
            std::string::npos);
}

class RestauraLixeira : public LotesContabeis {
 protected:
  // Companies 5 and 7, branches of head office 2; in the bin company 5's
  // transactions 100 and 101 and company 7's 102 pass the filter, company
  // 5's entry 9 (transaction 99) does not.
  void SetUp() override {
    LotesContabeis::SetUp();
    const std::string lixeira =
        "insert into VKRD_LX_EMPRESAS_TLAN (BDCODEMP, BDCHAVE, BDTRANSACAO, BDHISTORICO) values ";
    execs({"insert into TEMPRESAS (BDCODEMP) values (2)",
           "insert into TEMPRESAS (BDCODEMP, BDCODMATRIZ) values (5, 2)",
           "insert into TEMPRESAS (BDCODEMP, BDCODMATRIZ) values (7, 2)", lixeira + "(5, 9, 99, 'x')",
           lixeira + "(5, 10, 100, 'a')", lixeira + "(5, 11, 101, 'b')", lixeira + "(7, 30, 102, 'c')"});
  }
  std::string restaura(const std::string& filtro, bool manterChave) {
    return contab("SetRestauraLixeiraLancamentosContabeis", {n(4), s(filtro), b(true), b(manterChave)})
        .toJson();
  }
  int32_t transacao(int matriz) {
    return chamar("TContabilidadeMetodos", "GetTransacaoContabil", {n(matriz), n(1)});
  }
};

TEST_F(RestauraLixeira, NewKeysReserveABlockPerCompanyAndOneOfTransactions) {
  EXPECT_EQ(restaura("BDHISTORICO <> 'x'", false), R"({"Transacao":{"Quantidade":3,"Ultima":105}})");
  // Blocks of 2 (above the bin's 11) and 1 (above 30); the transaction
  // block's last number goes to the first call only.
  EXPECT_EQ(chamadas("VKRD_SP_RESTAURA_LANCS_LIXEIRA"),
            "4,BDHISTORICO <> 'x',1,0,5,13,105|4,BDHISTORICO <> 'x',1,0,7,31,0");
  EXPECT_EQ(chaveLancamento(5), 14);
  EXPECT_EQ(transacao(2), 106);
}

TEST_F(RestauraLixeira, KeepingKeysReservesNothing) {
  EXPECT_EQ(restaura("BDHISTORICO <> 'x'", true), "{}");
  EXPECT_EQ(chamadas("VKRD_SP_RESTAURA_LANCS_LIXEIRA"), "4,1,1,5,0,0|4,1,1,7,0,0");
  EXPECT_EQ(chaveLancamento(5), 12);
  EXPECT_EQ(chaveLancamento(7), 31);
  EXPECT_EQ(transacao(2), 103);
}

TEST_F(RestauraLixeira, AFilterMatchingNothingCallsNothingInEitherMode) {
  for (const bool manterChave : {false, true}) {
    EXPECT_EQ(restaura("BDHISTORICO = 'nenhum'", manterChave), "{}") << manterChave;
    EXPECT_EQ(nomesChamados(), "<null>") << manterChave;
  }
  EXPECT_EQ(transacao(2), 103);
}

TEST_F(RestauraLixeira, AFilterThatCannotRunRaises) {
  const auto [classe, mensagem] = erro("TContabilidadeMetodos", "SetRestauraLixeiraLancamentosContabeis",
                                       {n(4), s("NAOEXISTE = 1"), b(true), b(false)});
  EXPECT_EQ(classe, "EDatabaseError");
  EXPECT_NE(mensagem.find("NAOEXISTE"), std::string::npos) << mensagem;
  EXPECT_EQ(nomesChamados(), "<null>");
  EXPECT_TRUE(travaDeComandosLivre());
}

// Staged entries of batch 9 (and one of batch 8) against participants found
// by tax number, by the nickname of their latest reference row and by code,
// for each order of the rules.
TEST_F(LotesContabeis, ParticipantsAreLinkedByTheRulesInTheChosenOrder) {
  execs({"insert into TTERCEIRO (BDCODTER, BDCGCTER) values (10, 'AB.CD-1')",
         "insert into TTERCEIRO (BDCODTER, BDCGCTER, BDINATIVO) values (11, 'INAT', 'true')",
         "insert into TTERCEIRO (BDCODTER) values (123)",
         "insert into TTERCEIRO_REF (BDCODTER, BDAPELIDOTER, BDREFEMP) values (20, 'antigo', 202301)",
         "insert into TTERCEIRO_REF (BDCODTER, BDAPELIDOTER, BDREFEMP) values (20, 'novo', 202402)",
         "insert into TTERCEIRO_REF (BDCODTER, BDAPELIDOTER, BDREFEMP) values (30, '00123', 202402)",
         "insert into TTERCEIRO_REF (BDCODTER, BDAPELIDOTER, BDREFEMP, BDINATIVO) values (21, 'inativo', "
         "202402, "
         "'true')"});
  const std::string entradas =
      "insert into TMP_VKRD_EMPRESAS_TLAN_TEMP (BDSESSAO, BDCHAVE, BDCODTERCEIROD, BDCODTERCEIROC, BDCNPJ, "
      "BDCNPJ2, BDAPELIDOTERD, BDAPELIDOTERC) values ";
  const std::string participantes =
      "insert into TMP_VKRD_EMPRESAS_TLPR_TEMP (BDSESSAO, BDCHAVE, BDCODTER, BDCNPJ, BDAPELIDOTERD) values ";
  const auto estagiar = [&] {
    execs({"delete from TMP_VKRD_EMPRESAS_TLAN_TEMP", "delete from TMP_VKRD_EMPRESAS_TLPR_TEMP",
           // BDCHAVE, debit and credit participant, tax numbers, nicknames
           entradas + "(9, 1, null, null, 'ab.cd-1', null, '00123', 'Novo')",
           entradas + "(9, 2, 77, 0, 'ab.cd-1', 'ab.cd-1', null, null)",
           entradas + "(9, 3, null, null, 'inat', null, 'antigo', 'inativo')",
           entradas + "(9, 4, null, null, null, null, '12a', '123')",
           entradas + "(8, 5, null, null, 'ab.cd-1', null, null, null)",
           participantes + "(9, 1, null, 'AB.CD-1', '00123')", participantes + "(9, 2, 5, 'ab.cd-1', null)"});
  };
  // The links per entry and per staged participant, then the last
  // competence set and how many were.
  const auto vinculos = [this] {
    return isql(
        "select cast(list(V, ' ') as varchar(1000)) from (select BDCHAVE || ':' || "
        "coalesce(cast(BDCODTERCEIROD as varchar(11)), '-') || '/' || "
        "coalesce(cast(BDCODTERCEIROC as varchar(11)), '-') as V from TMP_VKRD_EMPRESAS_TLAN_TEMP order by "
        "BDCHAVE);\n"
        "select cast(list(V, ' ') as varchar(1000)) from (select BDCHAVE || ':' || "
        "coalesce(cast(BDCODTER as varchar(11)), '-') as V from TMP_VKRD_EMPRESAS_TLPR_TEMP order by "
        "BDCHAVE);\n"
        "select first 1 ARGS || ' x' || (select count(*) from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA') "
        "from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA' order by ID desc");
  };

  struct Caso {
    int ordem;
    const char* esperado;  // per entry debit/credit participant | per staged participant
  };
  const Caso casos[] = {
      // tax number, nickname, code
      {0, "1:10/20 2:77/10 3:-/- 4:-/123 5:-/- | 1:10 2:5"},
      // nickname, tax number, code
      {1, "1:30/20 2:77/10 3:-/- 4:-/123 5:-/- | 1:30 2:5"},
      // code, nickname, tax number
      {2, "1:123/20 2:77/10 3:-/- 4:-/123 5:-/- | 1:123 2:5"},
      // no rule
      {3, "1:-/- 2:77/0 3:-/- 4:-/- 5:-/- | 1:- 2:5"},
  };
  int competencias = 0;
  for (const Caso& c : casos) {
    estagiar();
    const std::string antes = competenciaAtual();
    contab("VincularParticipantes", {n(9), n(c.ordem)});
    const std::string depois = competenciaAtual();
    // Each call first sets the competence to the clock's month.
    const std::string vezes = " x" + std::to_string(++competencias);
    const std::string obtido = vinculos();
    EXPECT_TRUE(obtido == c.esperado + (" | " + antes + vezes) ||
                obtido == c.esperado + (" | " + depois + vezes))
        << "ordem " << c.ordem << ": " << obtido;
  }
  EXPECT_EQ(lerArquivo(inst.queryLogFile()).find("UPDATE"), std::string::npos);
}

TEST_F(LotesContabeis, HistoryComplementsFollowTheCompetence) {
  const std::string antes = competenciaAtual();
  EXPECT_TRUE(contab("TrocarComplementoHistorico", {n(9)}).isNull());
  const std::string depois = competenciaAtual();
  EXPECT_EQ(nomesChamados(), "SP_SETA_COMPETENCIA|SP_ATU_TMP_VKRD_COMPL_ASTERISCO");
  const std::string competencia = chamadas("SP_SETA_COMPETENCIA");
  EXPECT_TRUE(competencia == antes || competencia == depois) << competencia;
  EXPECT_EQ(chamadas("SP_ATU_TMP_VKRD_COMPL_ASTERISCO"), "9");
}

TEST_F(LotesContabeis, EachBatchMethodHoldsTheCommandLockUnderItsName) {
  contab("SetInconsistenciasLancamentosContabeis", {n(9), n(4), b(true)});
  contab("SetRestauraLixeiraLancamentosContabeis", {n(9), s("1 = 0"), b(true), b(true)});
  contab("VincularParticipantes", {n(9), n(3)});
  contab("TrocarComplementoHistorico", {n(9)});
  const std::string xml = logMutex();
  for (const char* nome : {"SetInconsistenciasLancamentosContabeis", "SetRestauraLixeiraLancamentosContabeis",
                           "VincularParticipantesLancamentosContabeis", "TrocarComplementoHistorico"}) {
    const size_t trancou = xml.find("BDACAO=\"TRANCOU\" BDMETODO=\"" + std::string(nome) + "\"");
    const size_t liberou = xml.find("BDACAO=\"LIBEROU\" BDMETODO=\"" + std::string(nome) + "\"");
    ASSERT_NE(trancou, std::string::npos) << nome << "\n" << xml;
    ASSERT_NE(liberou, std::string::npos) << nome << "\n" << xml;
    EXPECT_LT(trancou, liberou) << nome;
  }
}

class Diferenca : public LotesContabeis {
 protected:
  std::string diferenca() {
    return contab("GetDiferenca", {n(3), s("01/03/2024"), s("31/03/2024"), n(1)}).text();
  }
};

TEST_F(Diferenca, AnswersTheFirstRowsDifferenceOnAConnectionItCloses) {
  exec("insert into TEST_DIFERENCAS (PRDIFERENCA) values (-12.34)");
  exec("insert into TEST_DIFERENCAS (PRDIFERENCA) values (5)");
  EXPECT_EQ(diferenca(), "-12.34");
  EXPECT_EQ(chamadas("SP_RETORNA_DIFERENCAS_VKRD_TLAN"), "3,01/03/2024,31/03/2024,1,0,0");
  const std::string conexao =
      isql("select first 1 CONEXAO from TEST_CALLS where NAME = 'SP_RETORNA_DIFERENCAS_VKRD_TLAN'");
  EXPECT_EQ(isql("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + conexao), "0");
}

TEST_F(Diferenca, NoRowOrAFailingProcedureAnswersZero) {
  EXPECT_EQ(diferenca(), "0");
  exec("insert into TEST_DIFERENCAS (PRDIFERENCA) values (5)");
  exec("insert into TEST_EMPRESAS_FALHA (BDCODEMP) values (3)");
  EXPECT_EQ(diferenca(), "0");
  EXPECT_EQ(isql("select count(*) from TEST_CALLS where NAME = 'SP_RETORNA_DIFERENCAS_VKRD_TLAN'"), "2");
  EXPECT_EQ(
      isql("select count(*) from MON$ATTACHMENTS A join TEST_CALLS C on C.CONEXAO = A.MON$ATTACHMENT_ID"),
      "0");
}

TEST_F(Diferenca, AnUnreachableDatabaseRaises) {
  const fs::path banco = inst.db().file();
  const fs::path escondido = banco.string() + ".fora";
  fs::rename(banco, escondido);
  const auto [classe, mensagem] =
      erro("TContabilidadeMetodos", "GetDiferenca", {n(3), s("01/03/2024"), s("31/03/2024"), n(1)});
  fs::rename(escondido, banco);
  EXPECT_NE(classe, "<no error>");
  EXPECT_FALSE(mensagem.empty());
  // The lock is free again: the next call answers.
  EXPECT_EQ(diferenca(), "0");
}

}  // namespace
}  // namespace zyn::accounting_finance::test
