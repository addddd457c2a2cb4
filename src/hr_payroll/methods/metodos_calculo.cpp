// The payroll client's calculation input: the employee's named datasets
// with the averages window, the company's month with its legal tables, the
// month's rubrics and the database server's clock.
//
// Every dataset is "select * from" a procedure of the customer's schema (or
// one fixed select) with the values written into the text, opened so that a
// failure raises: nothing here is caught, a failed read fails the call and
// no partial object is answered.

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>

#include "common/text/br_format.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "database/sql_query.h"
#include "hr_payroll/methods/metodos_json.h"

namespace zyn::hr_payroll {
namespace {

// Averages look back twelve whole months; a month is the Windows programs'
// approximate one, so spans count as the payroll client counts them.
constexpr double kDiasPorMes = 30.4375;
// Twelve whole average months make the window: 12 × 30.4375 = 365.25 days.
constexpr int kMesesDeMedias = 12;

// The 30 December 1899 date stands for "no date" in the averages window below.
LocalDateTime dataZero() { return makeDateTime(1899, 12, 30); }

std::string numero(int64_t valor) { return std::to_string(valor); }

// Arguments go in as given, separated by ", ": ("SP_X", {"1", "'a'"}) gives "select * from SP_X(1,
// 'a')", so text values must come already quoted.
std::string procedimento(std::string_view nome, std::initializer_list<std::string> argumentos) {
  std::string sql = "select * from " + std::string(nome) + "(";
  bool primeiro = true;
  for (const std::string& argumento : argumentos) {
    if (!primeiro) sql += ", ";
    sql += argumento;
    primeiro = false;
  }
  return sql + ")";
}

// The whole text as an integer; none otherwise.
std::optional<int64_t> inteiro(std::string_view texto) {
  // Only a whole decimal text with an optional minus passes: "12" gives 12, while "12a", " 12" and
  // "+12" give none.
  int64_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

// A date member as the row conversion wrote it (dd/mm/yyyy); none when the
// member is missing or its text is not a date.
std::optional<LocalDateTime> data(const JsonValue* objeto, std::string_view nome) {
  const JsonValue* valor = jsonMember(objeto, nome);
  if (valor == nullptr) return std::nullopt;
  return br::parseDate(valor->text());
}

std::string mesDiaAno(LocalDateTime data) { return quotedSql(br::formatDateTime(data, "mm-dd-yyyy")); }

// The absolute span in days with its fraction, so the order of the two dates does not matter.
double diasEntre(LocalDateTime a, LocalDateTime b) {
  return std::abs(std::chrono::duration<double, std::ratio<86400>>(a - b).count());
}

// The values every employee dataset is read with, taken from the arguments
// as the client sends them.
struct Simbolos {
  // E is the company and C the employee. D is the date quoted, Y its year, and R the year and
  // month as yyyymm (r is R as a number). F and B are the month's first day quoted: F with the
  // given separator, B with "-". T is the calculation types quoted, and P, A, O and M are the
  // flags as "1" or "0".
  std::string E, C, D, R, Y, F, B, T, P, A, O, M;
  // h is the health plan and i the intermittent contract, both kept as given.
  int32_t h = 0, i = 0, r = 0;
  bool previa = false;
};

// D's parts go into the statements unquoted (R, Y) and quoted as given (D, F,
// B): only "mm-dd-yyyy" with "-" or "/" keeps every statement what it says.
void validaData(const std::string& d) {
  // Exactly ten characters: digits everywhere but positions 2 and 5, which take "-" or "/"; month
  // and day ranges are not checked.
  bool valida = d.size() == 10;
  for (size_t i = 0; valida && i < d.size(); ++i)
    valida = i == 2 || i == 5 ? d[i] == '-' || d[i] == '/' : d[i] >= '0' && d[i] <= '9';
  if (!valida) throw EConvertError("Data de cálculo inválida (mm-dd-aaaa): " + d);
}

// For "03/15/2024": Y is "2024", R is "202403" and r is 202403. D is "03/15/2024" quoted, F is
// "03/01/2024" quoted and B is "03-01-2024" quoted.
Simbolos simbolos(int32_t prCodEmp, int32_t prCodCol, const std::string& prMM_DD_YYYY,
                  const std::string& prTiposCalculos, int32_t prPlanoSaude, bool prRetornarSitEmpOrig,
                  bool prCalcula13IntegralMP936, bool prIsPreviaRescisao, bool prTodasRescisaoAteFinalMes,
                  int32_t prContratoIntermitente) {
  validaData(prMM_DD_YYYY);
  const std::string& d = prMM_DD_YYYY;
  Simbolos s;
  s.E = numero(prCodEmp);
  s.C = numero(prCodCol);
  s.D = quotedSql(d);
  s.Y = d.substr(6, 4);
  s.R = s.Y + d.substr(0, 2);
  s.r = parseWholeInteger<int32_t>(s.R);
  s.F = quotedSql(d.substr(0, 3) + "01" + d.substr(5));
  s.B = quotedSql(d.substr(0, 2) + "-01-" + s.Y);
  s.T = quotedSql(prTiposCalculos);
  s.P = prIsPreviaRescisao ? "1" : "0";
  s.A = prTodasRescisaoAteFinalMes ? "1" : "0";
  s.O = prRetornarSitEmpOrig ? "1" : "0";
  s.M = prCalcula13IntegralMP936 ? "1" : "0";
  s.h = prPlanoSaude;
  s.i = prContratoIntermitente;
  s.previa = prIsPreviaRescisao;
  return s;
}

// The earliest start of the acquisition periods that still hold at least a
// day of vacation. Rows come in order and the last one of a start decides
// whether it counts; a balance that is not a number counts as none.
std::optional<LocalDateTime> inicioDosPeriodosComSaldo(const JsonValue* periodos) {
  if (periodos == nullptr) return std::nullopt;
  // The map keeps the starts in date order and lets a later row of the same start overwrite an
  // earlier one, so its first true entry is the earliest start with balance.
  std::map<LocalDateTime, bool> comSaldo;
  for (const JsonValue& periodo : periodos->elements()) {
    const std::optional<LocalDateTime> inicio = data(&periodo, "BDINIPERAQUISFE");
    if (!inicio) continue;
    const JsonValue* saldo = periodo.find("BDSALDOFIMFE");
    double valor = 0;
    if (saldo != nullptr) {
      const std::string& texto = saldo->text();
      const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
      if (erro != std::errc() || fim != texto.data() + texto.size()) valor = 0;
    }
    // A balance of 0.5 day does not count; 1 or more does.
    comSaldo[*inicio] = valor >= 1;
  }
  for (const auto& [inicio, conta] : comSaldo)
    if (conta) return inicio;
  return std::nullopt;
}

}  // namespace

// Both readers share FQueryFD and close it before and after each statement, so one method can run
// its statements one after another.
JsonValue TMetodosCalculo::lerArray(const std::string& sql) {
  FQueryFD().Close();
  FQueryFD().setSQL(sql);
  FQueryFD().openOrRaise();
  JsonValue linhas = GetDataSetToJSONArray();
  FQueryFD().Close();
  return linhas;
}

std::optional<JsonValue> TMetodosCalculo::lerObjeto(const std::string& sql) {
  FQueryFD().Close();
  FQueryFD().setSQL(sql);
  FQueryFD().openOrRaise();
  std::optional<JsonValue> linha = GetRecordDataSetToJSONObject();
  FQueryFD().Close();
  return linha;
}

// Reads the employee row first, then the datasets that use its union code and termination date;
// prPlanoFuc and prPlanoCC are not read here.
rpc::JsonObject TMetodosCalculo::GetDadosRH(int32_t prCodEmp, int32_t prCodCol,
                                            const std::string& prMM_DD_YYYY,
                                            const std::string& prTiposCalculos, int32_t /*prPlanoFuc*/,
                                            int32_t prPlanoSaude, int32_t /*prPlanoCC*/,
                                            bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936,
                                            bool prIsPreviaRescisao, bool prTodasRescisaoAteFinalMes,
                                            int32_t prContratoIntermitente) {
  const Simbolos s = simbolos(prCodEmp, prCodCol, prMM_DD_YYYY, prTiposCalculos, prPlanoSaude,
                              prRetornarSitEmpOrig, prCalcula13IntegralMP936, prIsPreviaRescisao,
                              prTodasRescisaoAteFinalMes, prContratoIntermitente);
  JsonValue resposta = JsonValue::object();
  // A statement with no row leaves its member out, while an array member is added even when empty.
  const auto objeto = [&](std::string nome, const std::string& sql) {
    if (std::optional<JsonValue> linha = lerObjeto(sql)) resposta.add(std::move(nome), std::move(*linha));
  };
  const auto array = [&](std::string nome, const std::string& sql) {
    resposta.add(std::move(nome), lerArray(sql));
  };

  objeto("Colaborador", procedimento("SP_VRHF_GETCALCULONORMAL", {s.E, s.C, s.R, s.D}));
  const JsonValue* colaborador = resposta.find("Colaborador");
  // With no employee row the answer is an empty object and no other dataset is read.
  if (colaborador == nullptr) return {std::move(resposta)};
  const JsonValue* sindicato = colaborador->find("BDCODSINTRAB");
  // A missing or non-integer union code reads as 0, which also leaves out the union-only tables
  // below.
  const int64_t codigoSindicato = sindicato != nullptr ? inteiro(sindicato->text()).value_or(0) : 0;
  const std::string S = numero(codigoSindicato);

  array("CacheAnual", procedimento("SP_VRHF_GETCACHEANUAL", {s.E, s.C, s.Y}));
  array("Dependente", procedimento("SP_VRHF_GETDEPENDENTE", {s.E, s.C, s.R}));
  array("DependentePensao", procedimento("SP_VRHF_GETDEPPENSAO", {s.E, s.C, s.R, s.T}));
  objeto("Rescisao", procedimento("SP_VRHF_GETRESCISAO", {s.E, s.C, s.D, s.P, s.A}));
  const std::optional<LocalDateTime> rescisao =
      data(resposta.find("Rescisao"), s.previa ? "BDDATARESCISAOPREV" : "BDDATARESCISAO");
  const std::string X = rescisao ? mesDiaAno(*rescisao) : "null";
  array("Estabilidades", procedimento("SP_VRHF_GETESTABILIDADE", {s.E, s.C, S, s.R, X, s.P}));
  // A health plan below 1 goes as 0 here, while the co-participation procedures get it as given.
  array("FaixasSaude", procedimento("SP_VRHF_GETFAIXASSAUDE", {numero(s.h >= 1 ? s.h : 0), s.R}));
  // Holidays from DecMes(r, 13) through R, both as yyyymm.
  array("Feriados", procedimento("SP_VRHF_GETFERIADOS", {s.E, numero(DecMes(s.r, 13)), s.R}));
  array("FuncoesCol", procedimento("SP_VRHF_GETFUNCOESCOL", {s.E, s.C, s.D}));
  array("HorariosCol", procedimento("SP_VRHF_GETHORARIOCOL", {s.E, s.C, s.D}));
  array("ItinerariosCol", procedimento("SP_VRHF_GETITINERARIO", {s.E, s.C, s.R}));
  array("ApuracaoTransporte", procedimento("SP_VRHF_GETAPURACAOTRANSPORTE", {s.E, s.C, s.R}));
  array("PeriodosFerias", procedimento("SP_VRHF_GETPERIODOSFERIAS", {s.E, s.C}));
  array("ReducaoSalarial", procedimento("SP_VRHF_GETREDUCAOSALARIAL", {s.E, s.C, s.F, s.D}));
  array("RefeicaoCol", procedimento("SP_VRHF_GETREFEICAO", {s.E, s.C, s.R}));
  array("ApuracaoRefeicao", procedimento("SP_VRHF_GETAPURACAOREFEICAO", {s.E, s.C, s.R}));
  array("SindicalAnual", procedimento("SP_VRHF_GETSINDICALANO", {s.E, s.C, s.R}));
  objeto("Sindicato", procedimento("SP_VRHF_GETSINDICATO", {S, s.R}));
  // Reinstatements effective from the first day of the calculation month on.
  array("Reintegracao", "select * from VRH_EMP_TCOL_REINTEGRACAO where BDCODEMP = " + s.E +
                            " and BDCODCOL = " + s.C + " and BDDTEFEITORET >= " + s.B);
  array("RescisaoReintegracao", "select * from VRH_EMP_TRESCISAO_REINTEGRACAO where BDCODEMP = " + s.E +
                                    " and BDCODCOL = " + s.C + " and BDREFRESCISAO = " + s.R);
  // The union's tables are read only for a positive union code; otherwise their members are
  // absent.
  if (codigoSindicato > 0) {
    // The latest minimum wage up to the month of each plan and job function.
    array(
        "PisoSindical",
        "select PSIND.* from VRH_BASE_TPISOSSIND PSIND where exists(select X.BDCODSINTRAB, X.BDCODPLAFUC, "
        "X.BDCODTFUC, MAX(X.BDREFPISO) from VRH_BASE_TPISOSSIND X where X.BDCODSINTRAB = PSIND.BDCODSINTRAB "
        "and X.BDCODPLAFUC = PSIND.BDCODPLAFUC and X.BDCODTFUC = PSIND.BDCODTFUC and X.BDREFPISO <= " +
            s.R +
            " group by X.BDCODSINTRAB, X.BDCODPLAFUC, X.BDCODTFUC having MAX(X.BDREFPISO) = "
            "PSIND.BDREFPISO )  and PSIND.BDREFPISO <= " +
            s.R + " and PSIND.BDCODSINTRAB = " + S);
    array("AvisoPrevioSindicato", "select * from VRH_BASE_TSIND_AVPREV where BDCODSINTRAB = " + S);
    array("SindicatoFeriados", "select * from VRHF_BASE_TFERISIND where BDCODSINTRAB = " + S);
  }
  array("Afastamentos", procedimento("SP_VRHF_GETAFASTAMENTOS", {s.E, s.C, s.O, s.P, s.M}));
  array("Ferias", procedimento("SP_VRHF_GETFERIAS", {s.E, s.C, s.R}));
  array("FeriasReferencia", procedimento("SP_VRHF_GETFERIASREFERENCIA", {s.E, s.C, s.R}));
  // Every absence row of the employee, with no month limit.
  array("Faltas", "select * from VRH_EMP_TFALTAS_ITENS where BDCODEMP = " + s.E + " and BDCODCOL = " + s.C);
  array("SalHoristaEspecial",
        procedimento("SP_VRH_BASE_TSALHORESP",
                     {quotedSql("BDCODEMP = " + s.E), quotedSql("BDCODCOL = " + s.C), "null", s.D}));
  array("CoparticipacaoDep", procedimento("SP_VRH_CONVSAU_DIRF", {s.E, s.C, s.R, numero(s.h)}));
  array("CoparticipacaoDepFormula",
        procedimento("SP_VRHF_GETCOOPARTDEPFORMULAS", {s.E, s.C, s.R, numero(s.h)}));
  // A contract code of 0 or less leaves both intermittent members out.
  if (s.i > 0) {
    array("ContratoIntermitente", procedimento("SP_VRHF_GETCONTRATOINTERMITENTE", {s.E, s.C, numero(s.i)}));
    array("ContratoIntermitenteQH", procedimento("SP_VRHF_GETINTERMITENTEQH", {s.E, s.C, numero(s.i)}));
  }
  array("MultVinc",
        procedimento("SP_VRHF_EMP_TCOLCON_MVINC_CALC",
                     {quotedSql("BDCODEMP = " + s.E), quotedSql("BDCODCOL = " + s.C), s.R, "-1"}));
  array("BaseMultVinc", procedimento("SP_VRHF_GETINSSMULTVINC", {s.E, s.C, s.R}));
  // At most one phasing row of the company, as an object; no row leaves the member out.
  objeto("FaseamentoeSocial", "select first 1 * from VRH_ESOCIAL_TFASEAMENTO where BDCODEMP = " + s.E);
  objeto("ContrSindicaisAno", procedimento("SP_VRHF_GETCONTRSINDICAISNOANO", {s.E, s.C, s.R}));
  return {std::move(resposta)};
}

// Adds the payroll datasets to GetDadosRH's object. The date is checked here before GetDadosRH
// checks it again, so a bad date fails before any read.
rpc::JsonObject TMetodosCalculo::GetDadosRH_Folha(
    int32_t prCodEmp, int32_t prCodCol, const std::string& prMM_DD_YYYY, const std::string& prTiposCalculos,
    int32_t prPlanoFuc, int32_t prPlanoSaude, int32_t prPlanoCC, int32_t prYYYYMM_IR,
    bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936, bool prIsPreviaRescisao,
    bool prTodasRescisaoAteFinalMes, int32_t prContratoIntermitente) {
  const Simbolos s = simbolos(prCodEmp, prCodCol, prMM_DD_YYYY, prTiposCalculos, prPlanoSaude,
                              prRetornarSitEmpOrig, prCalcula13IntegralMP936, prIsPreviaRescisao,
                              prTodasRescisaoAteFinalMes, prContratoIntermitente);
  rpc::JsonObject dados = GetDadosRH(prCodEmp, prCodCol, prMM_DD_YYYY, prTiposCalculos, prPlanoFuc,
                                     prPlanoSaude, prPlanoCC, prRetornarSitEmpOrig, prCalcula13IntegralMP936,
                                     prIsPreviaRescisao, prTodasRescisaoAteFinalMes, prContratoIntermitente);
  JsonValue& resposta = dados.value;
  // A missing object or member goes into the statements as 0, so the payroll datasets are still
  // read when GetDadosRH found no employee.
  const auto texto = [&](std::string_view objeto, std::string_view nome) {
    const JsonValue* valor = jsonMember(resposta.find(objeto), nome);
    return valor != nullptr ? valor->text() : std::string("0");
  };
  const std::string PF = numero(prPlanoFuc >= 1 ? prPlanoFuc : 0);
  const std::string PC = numero(prPlanoCC >= 1 ? prPlanoCC : 0);
  // An income-tax month below 1 falls back to the calculation month R.
  const std::string RI = prYYYYMM_IR >= 1 ? numero(prYYYYMM_IR) : s.R;
  const std::string S2 = texto("Colaborador", "BDCODSINTRAB");
  const std::string PR = texto("Rescisao", "BDCODPRES");
  const auto array = [&](std::string nome, const std::string& sql) {
    resposta.add(std::move(nome), lerArray(sql));
  };
  array("EstornoFGTS13", procedimento("SP_VRHF_GETESTORNOFGTS13", {s.E, s.C, s.R}));
  array("BaseIRRF", procedimento("SP_VRHF_GETBASEIRFN", {s.E, s.C, RI, s.R}));
  array("VerbasUmTercoResc", procedimento("SP_VRHF_GETFERIASSEMUMTERCORESC", {s.E, s.C, s.R, s.P}));
  // The two rubric procedures take the same values in different orders; each list stays as
  // written.
  array("VerbasSIM", procedimento("SP_VRHF_GETVERBASSIM", {s.E, s.C, S2, PF, PR, PC, s.D}));
  array("VerbasNAO", procedimento("SP_VRHF_GETVERBASNAO", {s.E, s.C, PC, PF, S2, PR, s.D}));
  // Allocations on the date that carry an order, joined with centros_tpcc for bdctalon.
  array("UltimaAlocacaoMes",
        "select h.bdcodcentro, h.bdcodtpcc, h.bddataentrada, cc.bdctalon, h.bdordem from SP_VRH_CC_DATA(" +
            s.E + ", " + s.C + ", " + s.D +
            ") h join centros_tpcc cc on (cc.bdcodcentro = h.bdcodcentro and cc.bdcodtpcc = h.bdcodtpcc) "
            "where h.bdordem is not null ");
  array("VerbasFeriasMes", procedimento("SP_VRHF_GETVERBFERIASREF", {s.E, s.C, s.R}));
  array("VerbasEspelho", procedimento("SP_VRHF_GETVERBASESPELHO", {s.T}));
  array("ConvenioRefeicao", procedimento("SP_VRHF_GETCONVENIO_REFEICAO", {s.E, s.C, s.R}));
  return dados;
}

// Adds the datasets of the averages window to GetDadosRH_Folha's answer.
rpc::JsonObject TMetodosCalculo::GetDadosRH_CalculoFolhaNormal(
    int32_t prCodEmp, int32_t prCodCol, const std::string& prMM_DD_YYYY, const std::string& prTiposCalculos,
    int32_t prPlanoFuc, int32_t prPlanoSaude, int32_t prPlanoCC, int32_t prYYYYMM_IR,
    bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936, bool prIsPreviaRescisao,
    bool prTodasRescisaoAteFinalMes, int32_t prContratoIntermitente) {
  rpc::JsonObject dados =
      GetDadosRH_Folha(prCodEmp, prCodCol, prMM_DD_YYYY, prTiposCalculos, prPlanoFuc, prPlanoSaude, prPlanoCC,
                       prYYYYMM_IR, prRetornarSitEmpOrig, prCalcula13IntegralMP936, prIsPreviaRescisao,
                       prTodasRescisaoAteFinalMes, prContratoIntermitente);
  JsonValue& resposta = dados.value;
  // A missing admission date reads as the zero date.
  const LocalDateTime admissao = data(resposta.find("Colaborador"), "BDDATAADMCOL").value_or(dataZero());

  // The window of the averages ends at the termination (the real one, also
  // in a preview) or else at the latest leave, and starts at the oldest
  // vacation period still owed, or else at the admission.
  LocalDateTime fim = dataZero();
  LocalDateTime inicio = dataZero();
  // With a termination, the end is BDDATARESCISAO even in a preview, and it stays at the zero date
  // when that member is missing.
  if (const JsonValue* rescisao = resposta.find("Rescisao")) {
    fim = data(rescisao, "BDDATARESCISAO").value_or(dataZero());
    inicio = inicioDosPeriodosComSaldo(resposta.find("PeriodosFerias")).value_or(dataZero());
  } else if (const JsonValue* afastamentos = resposta.find("Afastamentos")) {
    for (const JsonValue& afastamento : afastamentos->elements())
      if (const auto inicioAfastamento = data(&afastamento, "BDDATAINISIT");
          inicioAfastamento && *inicioAfastamento > fim)
        fim = *inicioAfastamento;
  } else {
    // Reached only when no employee row was read, so the answer goes back unchanged.
    return dados;
  }
  // No period with balance, or a leave instead of a termination, starts the window at admission.
  if (inicio == dataZero()) inicio = admissao;
  // Whole months as the client counts them: the days between, either order,
  // over the average month. A calendar count would differ on a span of 365
  // days (twelve calendar months, 11.99 average ones). Moving the start back
  // only lengthens the span, so the loop ends.
  while (std::trunc(diasEntre(fim, inicio) / kDiasPorMes) < kMesesDeMedias) inicio -= std::chrono::days(30);
  // The clamp can leave a window shorter than twelve months for an employee admitted within it.
  if (inicio < admissao) inicio = admissao;

  const std::string E = numero(prCodEmp);
  const std::string refInicio = numero(GetAnoMes(inicio));
  const std::string refFim = numero(GetAnoMes(fim));
  // The holidays read by GetDadosRH are replaced by those of the whole window.
  resposta.remove("Feriados");
  resposta.add("Feriados", lerArray(procedimento("SP_VRHF_GETFERIADOS", {E, refInicio, refFim})));
  resposta.add("Medias", lerArray(procedimento("SP_VRHF_GETMEDIAS", {E, refInicio, refFim})));
  // The launch plan takes the window's days, quoted as mm-dd-yyyy, not its months.
  resposta.add("PlanLanc", lerArray(procedimento("SP_VRHF_GETPLANLANC",
                                                 {E, numero(prCodCol), mesDiaAno(inicio), mesDiaAno(fim)})));
  resposta.add("CacheEmpMedias", lerArray(procedimento("SP_VRHF_GETCACHEEMPMEDIAS", {E, refInicio, refFim})));
  return dados;
}

// Reads the company's month and the month before it by DecMes. A missing row answers an empty
// object, so both members are always present; prTipoCalcIR and prTiposCalculos are not read.
rpc::JsonObject TMetodosCalculo::GetDadosRH_Empresa(int32_t prCodEmp, int32_t prYYYYMM,
                                                    int32_t /*prTipoCalcIR*/,
                                                    const std::string& /*prTiposCalculos*/) {
  JsonValue resposta = JsonValue::object();
  for (const auto& [nome, mes] : {std::pair{"Atual", prYYYYMM}, std::pair{"Anterior", DecMes(prYYYYMM, 1)}})
    resposta.add(nome, lerObjeto(procedimento("SP_VRHF_GETEMPRESA", {numero(prCodEmp), numero(mes)}))
                           .value_or(JsonValue::object()));
  return {std::move(resposta)};
}

rpc::JsonObject TMetodosCalculo::GetDadosRH_Empresa_Folha(int32_t prCodEmp, int32_t prYYYYMM,
                                                          int32_t prTipoCalcIR,
                                                          const std::string& prTiposCalculos) {
  rpc::JsonObject dados = GetDadosRH_Empresa(prCodEmp, prYYYYMM, prTipoCalcIR, prTiposCalculos);
  // GetDadosRH_Empresa always adds "Atual", so the lookup finds it.
  JsonValue& atual = *dados.value.find("Atual");
  // A code that is missing or not a positive integer reads as the default.
  const auto codigo = [&](std::string_view nome, std::string_view padrao) {
    const JsonValue* valor = atual.find(nome);
    const std::optional<int64_t> lido = valor != nullptr ? inteiro(valor->text()) : std::nullopt;
    // BDCODINSS "0" or "abc" gives "1"; "7" gives "7".
    return lido && *lido > 0 ? numero(*lido) : std::string(padrao);
  };
  const std::string INSS = codigo("BDCODINSS", "1");
  const std::string IR = codigo("BDCODIR", "1");
  const std::string ON = codigo("BDCODPLANOONLINE", "0");
  const std::string BX = codigo("BDCODBAIXA", "0");
  const std::string E = numero(prCodEmp);
  const std::string M = numero(prYYYYMM);
  atual.add("TabelaINSS", lerArray(procedimento("SP_VRHF_GETTABELAINSS", {INSS, M})));
  // The income-tax table gets the month and the next one by IncMes.
  atual.add("TabelaIR", lerArray(procedimento("SP_VRHF_GETTABELAIR",
                                              {IR, numero(prTipoCalcIR), M, numero(IncMes(prYYYYMM, 1))})));
  atual.add("TabelaSalFam", lerArray(procedimento("SP_VRHF_GETTABSALFAM", {M})));
  atual.add("VerbasSalEmp", lerArray("select * from VRHF_BASE_TVERBASEMP where BDCODEMP = " + E));
  atual.add(
      "FeriadosEmpresa",
      lerArray("select BDDIAMESFES,BDTIPFER,BDMESDIAFES from VRHF_BASE_TFERIEMP where BDCODEMP = " + E));
  // Every minimum wage up to the month, newest first.
  atual.add("TabelaSalMin", lerArray("select bdrefsm, bdSalMin from VRHF_TABELAS_TSALMIN where bdrefsm <= " +
                                     M + " order by bdrefsm DESC"));
  atual.add("BaixaAutomatica", lerArray(procedimento("SP_VRHF_GETBAIXAAUTOMATICA", {ON, BX, M})));
  return dados;
}

// The rubrics of the month, as one array.
rpc::JsonArray TMetodosCalculo::GetDadosRH_Verbas(int32_t prYYYYMM) {
  return {lerArray(procedimento("SP_VRHF_GETVERBAS", {numero(prYYYYMM)}))};
}

// rdb$database holds one row, so the date comes back as the row conversion writes it.
std::string TMetodosCalculo::GetDataServidor() {
  return lerObjeto("select current_date BDDATA from rdb$database")->find("BDDATA")->text();
}

std::string TMetodosCalculo::GetHoraServidor() {
  return lerObjeto("select current_time BDHORA from rdb$database")->find("BDHORA")->text();
}

}  // namespace zyn::hr_payroll
