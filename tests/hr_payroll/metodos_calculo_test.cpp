// TMetodosCalculo over the protocol: the payroll client's calculation input.
// The customer's procedures are stand-ins that answer their arguments as
// ARG1, ARG2... (tests/support/schema/20-portal-rh/rh_calculo_folha.sql), so
// each member shows what the server passed; the few whose rows the server
// reads answer the rows the test seeds into their TEST_FOLHA_ tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/methods/metodos_json.h"
#include "remote_methods/metodos_fixture.h"
#include "rpc/errors.h"
#include "support/json_args.h"

namespace zyn::hr_payroll::test {
namespace {

using zyn::test::n;
using zyn::test::s;
// Wraps a bool as a JSON boolean, so Pedido's four flags can go into the same argument list as the
// values built with n and s.
zyn::JsonValue b(bool v) { return zyn::JsonValue::boolean(v); }

// The arguments of an employee call; the defaults are company 5, employee
// 7, 31/05/2024.
struct Pedido {
  // E and C go first in every employee call. Every expected ARG list here starts "5|7" for the
  // defaults and "5|8" when C is 8.
  int64_t E = 5, C = 7;
  // D must have the mm-dd-aaaa form with either "-" or "/" as separator, or the call fails before
  // any query. T is never checked: "1,2'x" reaches DependentePensao unchanged.
  std::string D = "05-31-2024", T = "1,2";
  // IR is sent only by the payroll variants. When it is 0, BaseIRRF gets the month of D (202405).
  // When it is 202312, BaseIRRF gets 202312. H = 3 reaches FaixasSaude as 3, while H = -1 reaches
  // it as 0.
  int64_t PF = 0, H = 0, PC = 0, IR = 0;
  // Sent in the order O, M, P, A. Rescisao's last two ARGs carry P and A, and Afastamentos' last
  // three carry O, P and A.
  bool O = false, M = false, P = false, A = false;
  // With I = 4 the answer gains ContratoIntermitente and ContratoIntermitenteQH. With the default
  // 0 neither member appears.
  int64_t I = 0;
};

// The member names of an object joined by ",".
std::string nomes(const zyn::JsonValue& objeto) {
  std::string lista;
  // Keeps the members' order, so the tests check which datasets the server answers and also their
  // order.
  for (const zyn::JsonMember& m : objeto.members()) lista += (lista.empty() ? "" : ",") + m.name;
  return lista;
}

// The ARG columns of a member (its first row when it is an array) joined by
// "|"; "<absent>" without the member, "<no row>" for an empty array.
std::string args(const zyn::JsonValue& resposta, std::string_view membro) {
  const zyn::JsonValue* valor = resposta.find(membro);
  // "<absent>" and "<no row>" cannot be mistaken for ARG values, so an expected string also tells
  // whether the server read the dataset at all.
  if (valor == nullptr) return "<absent>";
  if (valor->isArray()) {
    if (valor->elements().empty()) return "<no row>";
    valor = &valor->elements()[0];
  }
  std::string lista;
  // Stops at the first missing ARGn. For example, ARG1 to ARG4 of Colaborador give
  // "5|7|202405|05-31-2024". A member with no ARG columns gives "".
  for (int i = 1; const zyn::JsonValue* arg = valor->find("ARG" + std::to_string(i)); ++i)
    lista += (i == 1 ? "" : "|") + arg->text();
  return lista;
}

using Esperados = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The ARG columns of each member as args() shows them.
void confere(const zyn::JsonValue& resposta, Esperados esperados) {
  // Streams the member's name, so a failure names the dataset that differed.
  for (const auto& [membro, valores] : esperados) EXPECT_EQ(args(resposta, membro), valores) << membro;
}

// One column of every row of an array member, as texts, joined by ",".
std::string coluna(const zyn::JsonValue& resposta, std::string_view membro, std::string_view campo) {
  std::string lista;
  // Expects the member to be an array and every row to have the column, because both finds are
  // dereferenced.
  for (const zyn::JsonValue& linha : resposta.find(membro)->elements())
    lista += (lista.empty() ? "" : ",") + linha.find(campo)->text();
  return lista;
}

// The full member list of GetDadosRH, in answer order, when the employee row exists with a union,
// a termination and an eSocial phase row. The first test checks it exactly, and the
// intermittent-contract test edits a copy of it.
const std::string kMembrosDadosRH =
    "Colaborador,CacheAnual,Dependente,DependentePensao,Rescisao,Estabilidades,FaixasSaude,Feriados,"
    "FuncoesCol,"
    "HorariosCol,ItinerariosCol,ApuracaoTransporte,PeriodosFerias,ReducaoSalarial,RefeicaoCol,"
    "ApuracaoRefeicao,"
    "SindicalAnual,Sindicato,Reintegracao,RescisaoReintegracao,PisoSindical,AvisoPrevioSindicato,"
    "SindicatoFeriados,Afastamentos,Ferias,FeriasReferencia,Faltas,SalHoristaEspecial,CoparticipacaoDep,"
    "CoparticipacaoDepFormula,MultVinc,BaseMultVinc,FaseamentoeSocial,ContrSindicaisAno";
// The members both payroll variants answer when the company 5 / employee 8 request has no employee
// row.
const std::string kMembrosFolha =
    "EstornoFGTS13,BaseIRRF,VerbasUmTercoResc,VerbasSIM,VerbasNAO,UltimaAlocacaoMes,VerbasFeriasMes,"
    "VerbasEspelho,ConvenioRefeicao";

class MetodosCalculoTest : public remote_methods::test::MetodosRpcFixture {
 protected:
  MetodosCalculoTest()
      : MetodosRpcFixture([](rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais) {
          registerHrPayroll(registry, globais);
        }) {}

  // Connects on first use and keeps the client, so every later call in the test goes through the
  // same session. The last value of the reply is the method's result.
  zyn::JsonValue chamar(std::string_view metodo, std::vector<zyn::JsonValue> argumentos = {}) {
    if (!client_) client_ = connect();
    return client_->call("TMetodosCalculo", metodo, std::move(argumentos)).back();
  }
  // GetDadosRH takes no prYYYYMM_IR; the payroll variants take it after
  // prPlanoCC.
  zyn::JsonValue dados(std::string_view metodo, const Pedido& p) {
    // Argument order: E, C, D, T, PF, H, PC, then IR only outside GetDadosRH, then the four flags,
    // then I.
    std::vector<zyn::JsonValue> a = {n(p.E), n(p.C), s(p.D), s(p.T), n(p.PF), n(p.H), n(p.PC)};
    if (metodo != "GetDadosRH") a.push_back(n(p.IR));
    for (bool flag : {p.O, p.M, p.P, p.A}) a.push_back(b(flag));
    a.push_back(n(p.I));
    return chamar(metodo, std::move(a));
  }
  // Company 5 and the month, then tipoIR. tipoIR lands as TabelaIR's second ARG: "1|2|..." by
  // default and "3|1|..." when 1 is passed.
  zyn::JsonValue empresa(std::string_view metodo, int64_t mes, int64_t tipoIR = 2) {
    return chamar(metodo, {n(5), n(mes), n(tipoIR), s("1")});
  }
  // The exception the call raised; none when it answered.
  std::optional<rpc::RemoteException> falha(const std::function<void()>& chamada) {
    try {
      chamada();
    } catch (const rpc::RemoteException& e) {
      return e;
    }
    return std::nullopt;
  }

  // Writes straight to the database through the test instance, outside the RPC session.
  void seed(const std::string& sql) { inst.executar(sql); }
  // An employee of company 5 with a union and an admission date.
  void colaborador(int col, int sindicato, const std::string& admissao) {
    // The admission date comes back in the employee row as dd/mm/yyyy: '2020-01-15' reads as
    // "15/01/2020".
    seed("insert into TEST_FOLHA_COLABORADOR values (1, 5, " + std::to_string(col) + ", " +
         std::to_string(sindicato) + ", '" + admissao + "')");
  }
  // previa is pasted into the SQL unquoted. The default is SQL null, and a date must arrive
  // already quoted, as "'2024-05-15'".
  void rescisao(int col, const std::string& data, const std::string& previa = "null") {
    seed("insert into TEST_FOLHA_RESCISAO values (1, 5, " + std::to_string(col) + ", '" + data + "', " +
         previa + ", 12)");
  }
  void periodo(int seq, int col, const std::string& inicio, const std::string& saldo) {
    // saldo goes in unquoted as a number, such as "10" or "0.5".
    seed("insert into TEST_FOLHA_PERIODOSFERIAS values (" + std::to_string(seq) + ", 5, " +
         std::to_string(col) + ", '" + inicio + "', " + saldo + ")");
  }
  void afastamento(int seq, int col, const std::string& inicio) {
    seed("insert into TEST_FOLHA_AFASTAMENTOS values (" + std::to_string(seq) + ", 5, " +
         std::to_string(col) + ", '" + inicio + "')");
  }

  std::unique_ptr<rpc::RpcClient> client_;
};

TEST_F(MetodosCalculoTest, EmployeeDatasetsInOrderWithTheValuesDerivedFromTheDate) {
  colaborador(7, 3, "2020-01-15");
  rescisao(7, "2024-05-31");
  seed("insert into TEST_FOLHA_SINDICATO values (1, 3, 'Comerciários')");
  // Two phase rows, but only company 5's comes back (BDOPCAOESOCIAL 50), as a single object.
  seed("insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL) values (4, 40)");
  seed("insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL) values (5, 50)");
  // Of employee 7's three reintegrations, 30/04 falls outside May, so only 01/05 and 20/05 come
  // back. Employee 8's row is not read.
  for (const char* efeito : {"2024-04-30", "2024-05-01", "2024-05-20"})
    seed(std::string(
             "insert into VRH_EMP_TCOL_REINTEGRACAO (BDCODEMP, BDCODCOL, BDDTEFEITORET) values (5, 7, '") +
         efeito + "')");
  seed(
      "insert into VRH_EMP_TCOL_REINTEGRACAO (BDCODEMP, BDCODCOL, BDDTEFEITORET) values (5, 8, "
      "'2024-05-20')");
  // Plan 1 / function 1 has three references, the latest after the month;
  // plan 1 / function 2 one; union 4 is another union.
  for (const char* piso :
       {"3, 1, 1, 202301", "3, 1, 1, 202404", "3, 1, 1, 202406", "3, 1, 2, 202405", "4, 1, 1, 202405"})
    seed(std::string(
             "insert into VRH_BASE_TPISOSSIND (BDCODSINTRAB, BDCODPLAFUC, BDCODTFUC, BDREFPISO) values (") +
         piso + ")");
  seed("insert into VRH_BASE_TSIND_AVPREV values (3, 2, 33)");
  seed("insert into VRHF_BASE_TFERISIND values (3, '20/11', 1)");
  seed("insert into VRH_EMP_TFALTAS_ITENS values (5, 7, '2024-05-02', 8)");
  // Only the termination of reference 202405 comes back. The 202404 row is not read.
  seed("insert into VRH_EMP_TRESCISAO_REINTEGRACAO values (5, 7, 202405, '2024-05-31')");
  seed("insert into VRH_EMP_TRESCISAO_REINTEGRACAO values (5, 7, 202404, '2024-04-30')");

  // With the default request, the month 202405, the year 2024 and the first day 05-01-2024 are all
  // derived from D = 05-31-2024. Date ARGs keep the client's mm-dd-aaaa form.
  const zyn::JsonValue r = dados("GetDadosRH", {});
  EXPECT_EQ(nomes(r), kMembrosDadosRH);
  // Estabilidades carries the union 3 read from the employee row. Feriados starts at 202304 and
  // ends at 202405.
  confere(r, {
                 {"Colaborador", "5|7|202405|05-31-2024"},
                 {"CacheAnual", "5|7|2024"},
                 {"DependentePensao", "5|7|202405|1,2"},
                 {"Rescisao", "5|7|05-31-2024|0|0"},
                 {"Estabilidades", "5|7|3|202405|05-31-2024|0"},
                 {"FaixasSaude", "0|202405"},
                 {"Feriados", "5|202304|202405"},
                 {"FuncoesCol", "5|7|05-31-2024"},
                 {"PeriodosFerias", "<no row>"},
                 {"ReducaoSalarial", "5|7|05-01-2024|05-31-2024"},
                 {"Sindicato", "3|202405"},
                 {"Afastamentos", "<no row>"},
                 {"SalHoristaEspecial", "BDCODEMP = 5|BDCODCOL = 7|null|05-31-2024"},
                 {"CoparticipacaoDep", "5|7|202405|0"},
                 {"MultVinc", "BDCODEMP = 5|BDCODCOL = 7|202405|-1"},
                 {"ContrSindicaisAno", "5|7|202405"},
             });
  // Dates read from the tables come back as dd/mm/yyyy, unlike the ARGs, which echo the request.
  EXPECT_EQ(coluna(r, "Reintegracao", "BDDTEFEITORET"), "01/05/2024,20/05/2024");
  EXPECT_EQ(coluna(r, "RescisaoReintegracao", "BDREFRESCISAO"), "202405");
  std::vector<std::string> pisos;
  for (const zyn::JsonValue& linha : r.find("PisoSindical")->elements())
    pisos.push_back(linha.find("BDCODTFUC")->text() + ":" + linha.find("BDREFPISO")->text());
  std::sort(pisos.begin(), pisos.end());
  // Sorted first because the rows' order is not part of what is checked.
  EXPECT_EQ(pisos, (std::vector<std::string>{"1:202404", "2:202405"}));
  EXPECT_EQ(coluna(r, "AvisoPrevioSindicato", "BDDIASAVISO"), "33");
  EXPECT_EQ(coluna(r, "SindicatoFeriados", "BDDIAMESFES"), "20/11");
  EXPECT_EQ(coluna(r, "Faltas", "BDDATAFALTA"), "02/05/2024");
  ASSERT_TRUE(r.find("FaseamentoeSocial")->isObject());
  EXPECT_EQ(r.find("FaseamentoeSocial")->find("BDCODEMP")->text(), "5");
  EXPECT_EQ(r.find("FaseamentoeSocial")->find("BDOPCAOESOCIAL")->text(), "50");
  EXPECT_EQ(r.find("Colaborador")->find("BDDATAADMCOL")->text(), "15/01/2020");

  // The flags travel as 1 and 0 in their places.
  Pedido p;
  // O, M and A set, P left false. Rescisao ends "0|1" for P and A. Afastamentos stays empty until
  // a leave row is seeded, and then reads "1|0|1" for O, P and A.
  p.O = p.M = p.A = true;
  const zyn::JsonValue marcado = dados("GetDadosRH", p);
  EXPECT_EQ(args(marcado, "Rescisao"), "5|7|05-31-2024|0|1");
  EXPECT_EQ(args(marcado, "Afastamentos"), "<no row>");
  afastamento(1, 7, "2024-05-02");
  EXPECT_EQ(args(dados("GetDadosRH", p), "Afastamentos"), "5|7|1|0|1");
}

TEST_F(MetodosCalculoTest, WithoutTheEmployeesRowOnlyThePayrollListsAreRead) {
  Pedido p;
  // Employee 8 has no employee row, so GetDadosRH answers an empty object.
  p.C = 8;
  EXPECT_EQ(dados("GetDadosRH", p).toJson(), "{}");
  p.PF = 2;
  // PF = 2 and PC = 3 show where each lands. PF is ARG4 in both lists. PC is ARG6 of VerbasSIM and
  // ARG3 of VerbasNAO.
  p.PC = 3;
  for (std::string_view metodo : {"GetDadosRH_Folha", "GetDadosRH_CalculoFolhaNormal"}) {
    const zyn::JsonValue r = dados(metodo, p);
    EXPECT_EQ(nomes(r), kMembrosFolha) << metodo;
    // Set after the member-list check, which streams the method itself, so it labels only
    // confere's failures.
    SCOPED_TRACE(metodo);
    confere(r, {{"VerbasSIM", "5|8|0|2|0|3|05-31-2024"},
                {"VerbasNAO", "5|8|3|2|0|0|05-31-2024"},
                {"VerbasEspelho", "1,2"},
                {"UltimaAlocacaoMes", "<no row>"}});
  }
}

TEST_F(MetodosCalculoTest, UnionHealthPlanAndIntermittentContractChooseTheirMembers) {
  // Union 0: the four union members are left out even though an AvisoPrevio row is seeded for
  // union 0.
  colaborador(7, 0, "2020-01-15");
  seed("insert into VRH_BASE_TSIND_AVPREV values (0, 2, 33)");
  Pedido p;
  p.I = 4;
  p.H = -1;
  const zyn::JsonValue r = dados("GetDadosRH", p);
  // Neither a termination nor an eSocial phase row is seeded here.
  std::string esperado = kMembrosDadosRH;
  // Replacing ",X," with "," drops X from the expected list and keeps its neighbours' commas.
  for (const char* fora : {",Sindicato,", ",PisoSindical,", ",AvisoPrevioSindicato,", ",SindicatoFeriados,",
                           ",Rescisao,", ",FaseamentoeSocial,"})
    esperado.replace(esperado.find(fora), std::string_view(fora).size(), ",");
  // A zero-length replace inserts both contract members just before MultVinc.
  esperado.replace(esperado.find(",MultVinc"), 0, ",ContratoIntermitente,ContratoIntermitenteQH");
  EXPECT_EQ(nomes(r), esperado);
  confere(r, {{"ContratoIntermitente", "5|7|4"},
              {"ContratoIntermitenteQH", "5|7|4"},
              {"Estabilidades", "5|7|0|202405|null|0"},
              {"FaixasSaude", "0|202405"},
              {"CoparticipacaoDep", "5|7|202405|-1"},
              {"CoparticipacaoDepFormula", "5|7|202405|-1"}});
  p.H = 3;
  EXPECT_EQ(args(dados("GetDadosRH", p), "FaixasSaude"), "3|202405");
}

TEST_F(MetodosCalculoTest, PreviewReadsThePreviewDateWhileTheAveragesEndAtTheTermination) {
  colaborador(7, 3, "2020-01-15");
  // Termination 2024-05-31 with a preview date of 2024-05-15. P = true makes Estabilidades read
  // the preview date and end in 1, while PlanLanc still ends at 05-31-2024.
  rescisao(7, "2024-05-31", "'2024-05-15'");
  seed("insert into TEST_FOLHA_CC_DATA values (1, 5, 7, 10, 1, '2024-02-01', 1)");
  seed("insert into TEST_FOLHA_CC_DATA values (2, 5, 7, 11, 1, '2024-03-01', null)");
  seed("insert into CENTROS_TPCC (BDCODCENTRO, BDCODTPCC, BDCTALON) values (10, 1, 555)");
  seed("insert into CENTROS_TPCC (BDCODCENTRO, BDCODTPCC, BDCTALON) values (11, 1, 556)");
  Pedido p;
  p.P = true;
  p.PF = -3;
  // PlanLanc runs from the admission date to the termination date. BaseIRRF gets 202405 twice
  // because IR is 0.
  const zyn::JsonValue r = dados("GetDadosRH_CalculoFolhaNormal", p);
  confere(r, {{"Estabilidades", "5|7|3|202405|05-15-2024|1"},
              {"Rescisao", "5|7|05-31-2024|1|0"},
              {"VerbasUmTercoResc", "5|7|202405|1"},
              {"PlanLanc", "5|7|01-15-2020|05-31-2024"},
              {"BaseIRRF", "5|7|202405|202405"},
              {"VerbasSIM", "5|7|3|0|12|0|05-31-2024"}});
  // Centre 10's row, seeded with 1 in its last column, comes back joined to its BDCTALON 555. The
  // later centre 11 row, whose last column is null, does not.
  EXPECT_EQ(r.find("UltimaAlocacaoMes")->toJson(),
            R"([{"BDCODCENTRO":10,"BDCODTPCC":1,"BDDATAENTRADA":"01/02/2024","BDCTALON":555,"BDORDEM":1}])");
  afastamento(1, 7, "2024-05-02");
  // Only P set: Afastamentos reads "0|1|0".
  EXPECT_EQ(args(dados("GetDadosRH", p), "Afastamentos"), "5|7|0|1|0");

  p.IR = 202312;
  // IR = 202312 replaces BaseIRRF's first reference, and the second stays at the month 202405.
  EXPECT_EQ(args(dados("GetDadosRH_Folha", p), "BaseIRRF"), "5|7|202312|202405");
}

TEST_F(MetodosCalculoTest, AveragesWindowTwelveMonthsBackFromTheTerminationOrTheLatestLeave) {
  // One employee per case, each with its own admission, termination,
  // leaves and vacation periods.
  colaborador(11, 3, "2024-03-10");
  // Employee 11: the admission in 03/2024 is within the window, so the references start at 202403,
  // and PlanLanc ends at the latest leave, 05-02-2024.
  afastamento(1, 11, "2024-04-15");
  afastamento(2, 11, "2024-05-02");

  colaborador(12, 3, "2020-01-15");
  rescisao(12, "2024-05-31");
  periodo(1, 12, "2023-11-01", "10");

  colaborador(13, 3, "2020-01-15");
  rescisao(13, "2024-05-31");
  periodo(1, 13, "2023-11-01", "10");
  periodo(2, 13, "2023-10-01", "1.5");
  periodo(3, 13, "2023-06-01", "0.5");

  // The start's last row decides: 01/06/2023 ends at half a day.
  colaborador(14, 3, "2020-01-15");
  rescisao(14, "2024-05-31");
  periodo(1, 14, "2023-11-01", "10");
  periodo(2, 14, "2023-06-01", "5");
  periodo(3, 14, "2023-06-01", "0.5");

  // 365 days are not twelve whole months yet.
  colaborador(15, 3, "2020-01-15");
  rescisao(15, "2023-06-01");
  periodo(1, 15, "2022-06-01", "10");

  // Employee 16 has neither a termination nor a leave. The window ends at 12-30-1899, whose
  // reference is 189912.
  colaborador(16, 3, "2024-03-10");

  struct Caso {
    int64_t col;
    std::string referencias, planLanc;
  };
  const Caso casos[] = {
      {11, "5|202403|202405", "5|11|03-10-2024|05-02-2024"},
      {12, "5|202305|202405", "5|12|05-05-2023|05-31-2024"},
      {13, "5|202305|202405", "5|13|05-04-2023|05-31-2024"},
      {14, "5|202305|202405", "5|14|05-05-2023|05-31-2024"},
      {15, "5|202205|202306", "5|15|05-02-2022|06-01-2023"},
      {16, "5|202403|189912", "5|16|03-10-2024|12-30-1899"},
  };
  for (const Caso& caso : casos) {
    Pedido p;
    p.C = caso.col;
    const zyn::JsonValue r = dados("GetDadosRH_CalculoFolhaNormal", p);
    // The employee code labels each case's failures.
    SCOPED_TRACE(caso.col);
    confere(r, {{"Feriados", caso.referencias},
                {"Medias", caso.referencias},
                {"CacheEmpMedias", caso.referencias},
                {"PlanLanc", caso.planLanc}});
    const std::string lidos = nomes(r);
    // Feriados is read once per call. In this variant it comes last among the averages datasets
    // rather than in its GetDadosRH place.
    EXPECT_TRUE(lidos.ends_with(",ConvenioRefeicao,Feriados,Medias,PlanLanc,CacheEmpMedias")) << lidos;
    EXPECT_EQ(lidos.find(",Feriados,"), lidos.rfind(",Feriados,")) << lidos;
  }
}

TEST_F(MetodosCalculoTest, ADateNotInTheClientsFormFailsBeforeAnyQuery) {
  colaborador(7, 3, "2020-01-15");
  // Were anything read, this would be the error.
  seed("insert into TEST_RAISES values ('SP_VRHF_GETCALCULONORMAL')");
  // Rejected forms: ISO order, a two-digit year, a quote in place of a separator, trailing text,
  // and a non-digit year.
  for (const char* data : {"2024-05-31", "05/31/24", "05'31-2024", "05-31-2024'x", "05-31-202x"}) {
    for (std::string_view metodo : {"GetDadosRH", "GetDadosRH_Folha", "GetDadosRH_CalculoFolhaNormal"}) {
      Pedido p;
      p.D = data;
      const auto e = falha([&] { dados(metodo, p); });
      ASSERT_TRUE(e.has_value()) << data << " " << metodo;
      EXPECT_EQ(e->className(), "EConvertError");
      // The message echoes the rejected date as sent.
      EXPECT_EQ(std::string(e->what()), std::string("Data de cálculo inválida (mm-dd-aaaa): ") + data);
    }
  }
  seed("delete from TEST_RAISES");
  Pedido p;
  // Slashes are accepted and kept: the derived first day becomes 05/01/2024.
  p.D = "05/31/2024";
  p.T = "1,2'x";
  const zyn::JsonValue r = dados("GetDadosRH", p);
  confere(r, {{"Colaborador", "5|7|202405|05/31/2024"},
              {"ReducaoSalarial", "5|7|05/01/2024|05/31/2024"},
              {"DependentePensao", "5|7|202405|1,2'x"}});
}

TEST_F(MetodosCalculoTest, CompanyMonthWithItsLegalTablesInsideTheCurrentRow) {
  // Company 5 has a row only for 202312, with codes INSS 0, IR 3, 2 and write-off -1.
  seed("insert into TEST_FOLHA_EMPRESA values (1, 5, 202312, 0, 3, 2, -1)");
  for (const char* salMin : {"202301, 1302", "202312, 1320", "202401, 1412", "202402, 1500"})
    seed(std::string("insert into VRHF_TABELAS_TSALMIN values (") + salMin + ")");
  seed("insert into VRHF_BASE_TVERBASEMP values (5, 101, 'Salário')");
  seed("insert into VRHF_BASE_TVERBASEMP values (6, 102, 'Outra')");
  seed("insert into VRHF_BASE_TFERIEMP values (5, '20/01', 2, '01/20')");
  const std::string tabelas =
      "TabelaINSS,TabelaIR,TabelaSalFam,VerbasSalEmp,FeriadosEmpresa,TabelaSalMin,"
      "BaixaAutomatica";

  // No row for January: the defaults 1, 1, 0, 0.
  zyn::JsonValue r = empresa("GetDadosRH_Empresa_Folha", 202401);
  EXPECT_EQ(nomes(r), "Atual,Anterior");
  EXPECT_EQ(nomes(*r.find("Atual")), tabelas);
  // TabelaIR also receives the following month, here 202402.
  confere(*r.find("Atual"), {{"TabelaINSS", "1|202401"},
                             {"TabelaIR", "1|2|202401|202402"},
                             {"TabelaSalFam", "202401"},
                             {"BaixaAutomatica", "0|0|202401"}});
  // Minimum-wage references not after the month, newest first. 202402 is left out.
  EXPECT_EQ(coluna(*r.find("Atual"), "TabelaSalMin", "BDREFSM"), "202401,202312,202301");
  // Only company 5's rubric comes back.
  EXPECT_EQ(coluna(*r.find("Atual"), "VerbasSalEmp", "BDCODVER"), "101");
  EXPECT_EQ(r.find("Atual")->find("FeriadosEmpresa")->toJson(),
            R"([{"BDDIAMESFES":"20/01","BDTIPFER":2,"BDMESDIAFES":"01/20"}])");
  EXPECT_EQ(
      r.find("Anterior")->toJson(),
      R"({"BDCODEMP":5,"BDREFEMP":202312,"BDCODINSS":0,"BDCODIR":3,"BDCODPLANOONLINE":2,"BDCODBAIXA":-1,)"
      R"("ARG1":"5","ARG2":"202312"})");

  // December's own codes: INSS 0 reads as 1, write-off -1 as 0, IR 3 stays.
  r = empresa("GetDadosRH_Empresa_Folha", 202312, 1);
  confere(*r.find("Atual"),
          {{"TabelaINSS", "1|202312"}, {"TabelaIR", "3|1|202312|202401"}, {"BaixaAutomatica", "2|0|202312"}});
  EXPECT_EQ(r.find("Anterior")->toJson(), "{}");

  // Without the payroll's tables.
  r = empresa("GetDadosRH_Empresa", 202401);
  EXPECT_EQ(nomes(r), "Atual,Anterior");
  EXPECT_EQ(r.find("Atual")->toJson(), "{}");
  EXPECT_EQ(nomes(*r.find("Anterior")),
            "BDCODEMP,BDREFEMP,BDCODINSS,BDCODIR,BDCODPLANOONLINE,BDCODBAIXA,ARG1,ARG2");
}

TEST_F(MetodosCalculoTest, RubricsOfTheMonthAndTheDatabaseServersClock) {
  EXPECT_EQ(chamar("GetDadosRH_Verbas", {n(202403)}).toJson(), R"([{"ARG1":"202403"}])");
  // Today's date in dd/mm/yyyy from the database server's clock, which GetDataServidor must match.
  const std::string hoje = inst.escalar(
      "select lpad(extract(day from current_date), 2, '0') || '/' || "
      "lpad(extract(month from current_date), 2, '0') || '/' || extract(year from current_date) "
      "from rdb$database");
  EXPECT_EQ(chamar("GetDataServidor").text(), hoje);
  const std::string hora = chamar("GetHoraServidor").text();
  // Only the hh:mm:ss form is checked, since the exact time keeps moving.
  EXPECT_TRUE(std::regex_match(hora, std::regex(R"(\d\d:\d\d:\d\d)"))) << hora;
}

TEST_F(MetodosCalculoTest, ALateDatasetThatFailsFailsTheCallWithTheEnginesText) {
  colaborador(7, 3, "2020-01-15");
  seed("insert into TEST_FOLHA_EMPRESA values (1, 5, 202401, 1, 1, 0, 0)");
  struct Caso {
    const char* procedimento;
    std::function<zyn::JsonValue()> chamada;
  };
  const Caso casos[] = {
      {"SP_VRHF_GETCONTRSINDICAISNOANO", [&] { return dados("GetDadosRH", {}); }},
      {"SP_VRHF_GETBAIXAAUTOMATICA", [&] { return empresa("GetDadosRH_Empresa_Folha", 202401); }},
  };
  for (const Caso& caso : casos) {
    seed(std::string("insert into TEST_RAISES values ('") + caso.procedimento + "')");
    const auto e = falha([&] { caso.chamada(); });
    ASSERT_TRUE(e.has_value()) << caso.procedimento;
    EXPECT_NE(std::string(e->what()).find(std::string("Falha pedida pelo teste em ") + caso.procedimento),
              std::string::npos)
        << e->what();
    // The session's query serves the next call.
    seed("delete from TEST_RAISES");
    // After the raise row is removed, the same call answers normally on the same session.
    EXPECT_TRUE(caso.chamada().isObject()) << caso.procedimento;
  }
}

TEST_F(MetodosCalculoTest, TheCalculationMethodsArePublishedAfterTheInheritedOnes) {
  if (!client_) client_ = connect();
  const std::string lista = client_->call("DSAdmin", "ListMethods", {s("TMetodosCalculo")}).back().toJson();
  // Found without quotes: the inherited method's position is where the ordering check starts.
  size_t anterior = lista.find("TMetodosCalculo.GetMultiResultSQLToJSONArray");
  ASSERT_NE(anterior, std::string::npos) << lista;
  for (std::string_view metodo :
       {"GetDadosRH", "GetDadosRH_Folha", "GetDadosRH_CalculoFolhaNormal", "GetDadosRH_Empresa",
        "GetDadosRH_Empresa_Folha", "GetDadosRH_Verbas", "GetDataServidor", "GetHoraServidor"}) {
    const size_t posicao = lista.find("\"TMetodosCalculo." + std::string(metodo) + "\"");
    ASSERT_NE(posicao, std::string::npos) << metodo << " " << lista;
    // Each calculation method must come after the previous one, so the whole list keeps the order
    // given here.
    EXPECT_GT(posicao, anterior) << metodo;
    anterior = posicao;
  }
}

}  // namespace
}  // namespace zyn::hr_payroll::test
