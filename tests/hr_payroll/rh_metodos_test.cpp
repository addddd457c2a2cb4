// TRHMetodos over the protocol: the key services, the published list and
// the calculation registry, on a real server and a fresh test database.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/methods/rh_metodos.h"
#include "remote_methods/metodos_fixture.h"
#include "rpc/server_classes.h"
#include "support/json_args.h"
#include "support/servidor_metodos.h"

namespace zyn::hr_payroll::test {
namespace {

using remote_methods::test::InstalacaoTeste;
namespace fs = std::filesystem;

using zyn::test::n;
using zyn::test::s;

// Each test gets its own test installation and a method server with the HR payroll classes
// registered through registerHrPayroll.
class RhMetodosTest : public zyn::test::ServidorMetodosFixture {
 protected:
  RhMetodosTest() : globais(inst.dependencias()) {}
  void SetUp() override {
    globais.iniciarServico();
    iniciaServidorMetodos(globais, {[](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
                            registerHrPayroll(r, g);
                          }});
  }
  // Calls a TRHMetodos method on the given client and returns every value of the reply.
  std::vector<zyn::JsonValue> rh(rpc::RpcClient& c, std::string_view metodo,
                                 std::vector<zyn::JsonValue> args) {
    return c.call("TRHMetodos", metodo, std::move(args));
  }
  // Connects one shared client on first use and returns the JSON text of the reply's last value.
  std::string rh(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return rh(*client_, metodo, std::move(args)).back().toJson();
  }
  // Returns the remote exception's message, or "<no error>" when the call succeeds.
  std::string erro(std::string_view metodo, std::vector<zyn::JsonValue> args) {
    try {
      rh(metodo, std::move(args));
    } catch (const rpc::RemoteException& e) {
      return e.what();
    }
    return "<no error>";
  }

  SystemClock clock;
  InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais;
  std::unique_ptr<rpc::RpcClient> client_;
};

TEST_F(RhMetodosTest, KeyServicesCountFromTheHighestKeyPerParent) {
  inst.executar("insert into VRH_BASE_TMEDICOS (BDCODMED) values (40)");
  inst.executar("insert into VRHF_EMP_TCOMPGPS (BDCODEMP, BDCHAVE) values (5, 70)");
  inst.executar("insert into VRHF_EMP_TCOMPGPS (BDCODEMP, BDCHAVE) values (6, 900)");
  // The doctor key counts on from the highest BDCODMED, 40, one key per call.
  EXPECT_EQ(rh("GetChaveMedico"), "41");
  EXPECT_EQ(rh("GetChaveMedico"), "42");
  // From company 5's highest key 70, reserving 10 answers 80, reserving 1 answers 81, and 0 still
  // reserves one, giving 82; company 6's 900 does not count for company 5.
  EXPECT_EQ(rh("GetChaveComp", {n(5), n(10)}), "80");
  EXPECT_EQ(rh("GetChaveComp", {n(5), n(1)}), "81");
  EXPECT_EQ(rh("GetChaveComp", {n(5), n(0)}), "82");  // below 1 reserves one
  // ASO keys count per company and parent, starting at 1 when no row exists.
  EXPECT_EQ(rh("GetChaveASO", {n(5), n(7)}), "1");
  EXPECT_EQ(rh("GetChaveASO", {n(5), n(7)}), "2");
  EXPECT_EQ(rh("GetChaveASO", {n(5), n(8)}), "1");
  // Parent 3 reserving 4 answers 4; parent 4 reserving 1 answers 1.
  EXPECT_EQ(rh("GetChaveServicoTerc_Integracao", {n(5), n(3), n(4)}), "4");
  EXPECT_EQ(rh("GetChaveServicoTerc_Integracao", {n(5), n(4), n(1)}), "1");
  // The 64-bit services answer Int64 text.
  EXPECT_EQ(rh("GetChaveEvtESocial", {n(5)}), "\"1\"");
  EXPECT_EQ(rh("GetChaveArqESocial", {n(5), n(3)}), "\"3\"");
}

TEST_F(RhMetodosTest, EveryKeyServiceRunsOnItsTable) {
  // On empty tables with every argument set to 2, rows with a negative quantidade expect key 1 and
  // the rest expect 2; 64-bit services answer it quoted.
  for (const LinhaChaveRH& linha : linhasChavesRH()) {
    SCOPED_TRACE(std::string(linha.metodo));
    std::vector<zyn::JsonValue> args;
    for (size_t i = 0; i < linha.argumentos.size(); ++i) args.push_back(n(2));
    const std::string chave = rh(linha.metodo, args);
    const std::string esperada = linha.quantidade < 0 ? "1" : "2";
    EXPECT_EQ(chave, linha.int64 ? "\"" + esperada + "\"" : esperada);
  }
}

TEST_F(RhMetodosTest, DSAdminListsTheHrMethodsWithTheirParameters) {
  auto client = connect();
  std::set<std::string> listados;
  // ListMethods answers class-qualified names, as "TRHMetodos.name".
  const auto lista = client->call("DSAdmin", "ListMethods", {s("TRHMetodos")});
  for (const auto& m : lista.back().elements()) listados.insert(m.text());
  // The base's five (the external file's two among them) and the HR services' 31.
  std::set<std::string> esperados = {"getPIDServidorZYN",
                                     "GetCodigoPersonalizacao",
                                     "GetCodigoPersonalizacaoInt",
                                     "GerarExternalFile",
                                     "ApagarExternalFile",
                                     "EnvioZYNReport",
                                     "ExecuteBaixarTalvoCB",
                                     "GetIdEventoeSocial",
                                     "getTotaisEventos_eSocial",
                                     "GetDescricaoLogESocial",
                                     "TalvoSocialVersaoAtual",
                                     "TalvoSociaEstaInativo",
                                     "GetVersaoTalvoSocialAtual",
                                     "GetErroAcessoTalvoSocial",
                                     "GetMensagemVersaoTalvoSocialAtual",
                                     "GetEmpresaCalcular",
                                     "GravarCalculo"};
  // The key-service table supplies the other names, 19 of them given the total of 36 below.
  for (const LinhaChaveRH& linha : linhasChavesRH()) esperados.emplace(linha.metodo);
  std::set<std::string> qualificados;
  for (const auto& m : esperados) qualificados.insert("TRHMetodos." + m);
  EXPECT_EQ(listados, qualificados);
  EXPECT_EQ(listados.size(), 36u);
  // Returns parameter names in declared order, skipping RESULT.
  const auto parametros = [&](const std::string& metodo) {
    std::vector<std::string> nomes;
    const auto descricao = client->call("DSAdmin", "DescribeMethod", {s("TRHMetodos." + metodo)});
    for (const auto& p : descricao.back().find("parameters")->members())
      if (p.name != "RESULT") nomes.push_back(p.name);
    return nomes;
  };
  EXPECT_EQ(parametros("GetChaveServicoTerc_Integracao"),
            (std::vector<std::string>{"prCODEMP", "prTerceiro", "prTotalRegistro"}));
  EXPECT_EQ(parametros("EnvioZYNReport"),
            (std::vector<std::string>{"prJSON", "prIndividual", "prGerarEmail"}));
  EXPECT_EQ(parametros("ExecuteBaixarTalvoCB"), (std::vector<std::string>{"prCB", "prListaEmp"}));
  EXPECT_EQ(parametros("getTotaisEventos_eSocial"),
            (std::vector<std::string>{"prCodEmp", "prData", "prInconsistentes"}));
  EXPECT_TRUE(parametros("TalvoSocialVersaoAtual").empty());
  const auto log = client->call("DSAdmin", "DescribeMethod", {s("TRHMetodos.GetDescricaoLogESocial")});
  std::vector<std::string> direcoes;
  for (const auto& p : log.back().find("parameters")->members())
    if (p.name != "RESULT") direcoes.push_back(p.value.find("DIRECTION")->text());
  // The two file texts are INOUT, the event type is IN and the read text is OUT.
  EXPECT_EQ(direcoes, (std::vector<std::string>{"INOUT", "INOUT", "IN", "OUT"}));
}

TEST_F(RhMetodosTest, CalculationRegistryClaimsAndStores) {
  inst.executar("create table CALCULO_TESTE (BDCODEMP integer not null primary key)");
  // A claim answers true once per company and type and false while it is held; types 17 and -1 are
  // refused.
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(1)}), "true");
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(1)}), "false");
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(2)}), "true");  // each type apart
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(0), n(0)}), "true");  // a code 0 like any other
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(17)}), "false");
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(-1)}), "false");

  zyn::JsonValue inserts = zyn::JsonValue::array();
  inserts.append(s("insert into CALCULO_TESTE (BDCODEMP) values (1)"));
  // Runs the statements, answers 0 and releases the claim, so the same company and type can be
  // claimed again.
  EXPECT_EQ(rh("GravarCalculo", {n(5), n(1), inserts}), "0");
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(1)}), "true");
  EXPECT_EQ(inst.escalar("select count(*) from CALCULO_TESTE where BDCODEMP = 1"), "1");

  // A failing second statement: its error, nothing committed, the claim gone.
  zyn::JsonValue falha = zyn::JsonValue::array();
  falha.append(s("insert into CALCULO_TESTE (BDCODEMP) values (2)"));
  falha.append(s("insert into CALCULO_TESTE (BDCODEMP) values (1)"));
  // The second insert repeats key 1, so the call fails, the first insert is rolled back and the
  // claim is released.
  EXPECT_NE(erro("GravarCalculo", {n(5), n(1), falha}), "<no error>");
  EXPECT_EQ(inst.escalar("select count(*) from CALCULO_TESTE where BDCODEMP = 2"), "0");
  EXPECT_EQ(rh("GetEmpresaCalcular", {n(5), n(1)}), "true");
  // Type 17, refused by GetEmpresaCalcular, still answers 0 here with an empty list.
  EXPECT_EQ(rh("GravarCalculo", {n(5), n(17), zyn::JsonValue::array()}), "0");
}

TEST_F(RhMetodosTest, OneOfEightSessionsClaimsTheSameCompany) {
  std::atomic<int> verdadeiros{0};
  std::vector<std::thread> sessoes;
  // Eight threads, each on its own connection, race to claim company 9, type 2; exactly one must
  // win.
  for (int i = 0; i < 8; ++i)
    sessoes.emplace_back([&] {
      auto client = connect();
      if (rh(*client, "GetEmpresaCalcular", {n(9), n(2)}).back().asBool()) ++verdadeiros;
    });
  for (auto& t : sessoes) t.join();
  EXPECT_EQ(verdadeiros.load(), 1);
}

TEST_F(RhMetodosTest, LogPagesWalkTheFilesOfTheType) {
  const fs::path pasta = inst.pasta() / "logeSocialTempoReal";
  auto client = connect();
  // A missing folder is created; nothing listed leaves the texts alone.
  auto vazio = rh(*client, "GetDescricaoLogESocial", {s(""), s(""), s("S1200")});
  EXPECT_TRUE(fs::is_directory(pasta));
  EXPECT_EQ(vazio.back().text(), "");

  auto escreve = [&](const std::string& nome, const std::string& conteudo) {
    std::ofstream(pasta / nome, std::ios::binary) << conteudo;
  };
  escreve("a_S1200.tmp", "primeiro");
  // The single byte above 127 is decoded as Windows-1252 into the UTF-8 ç.
  escreve("b_S1200.TMP", "segundo \xe7");  // Windows-1252 bytes
  // One byte over the size to which a read is cut.
  escreve("c_S1200.tmp", std::string(1'000'001, 'x'));
  escreve("d_S2200.tmp", "outro tipo");
  escreve("e_S1200.txt", "outra extensao");

  // Only .tmp files of type S1200 are listed, whatever the case of the extension; from empty texts
  // this call reads b_S1200.TMP, names it first, names c_S1200.tmp second, and its flag is false.
  auto r = rh(*client, "GetDescricaoLogESocial", {s(""), s(""), s("S1200")});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3].text(), "segundo \u00e7");
  EXPECT_EQ(r[0].text(), (pasta / "b_S1200.TMP").string());
  EXPECT_EQ(r[1].text(), (pasta / "c_S1200.tmp").string());
  EXPECT_FALSE(r[2].asBool());

  // Passing those two back reads c_S1200.tmp cut to 1,000,000 characters; both texts then name c
  // and the flag turns true.
  auto ultimo = rh(*client, "GetDescricaoLogESocial", {r[0], r[1], s("S1200")});
  EXPECT_EQ(ultimo[3].text(), std::string(1'000'000, 'x'));
  EXPECT_EQ(ultimo[0].text(), (pasta / "c_S1200.tmp").string());
  EXPECT_EQ(ultimo[1].text(), (pasta / "c_S1200.tmp").string());
  EXPECT_TRUE(ultimo[2].asBool());

  // A text naming no listed file reads nothing.
  auto fora = rh(*client, "GetDescricaoLogESocial", {s(""), s("/etc/passwd"), s("S1200")});
  EXPECT_EQ(fora[3].text(), "");
}

TEST(RhMetodosClasse, ModuleAbbreviationStaysAbstract) {
  SystemClock clock;
  InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais(inst.dependencias());
  // Built directly on the globals, without a server.
  TRHMetodos metodos(globais);
  try {
    // getAbrvModulo must raise EAbstractError with the text "Abstract Error".
    metodos.getAbrvModulo();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.className(), "EAbstractError");
    EXPECT_EQ(std::string(e.what()), "Abstract Error");
  }
}

}  // namespace
}  // namespace zyn::hr_payroll::test
