/*
 * Collects the company data carried by the portal call, and marks the revenue rows it sent.
 * coletaDadosEmpresas decides whether the data is due from the BDULTRECWSZYN parameter, the day of
 * the month and a client's request. It then sets the competence to the previous month and, when
 * due and not on a test database, reads revenue, switches to the current month's competence and
 * reads eSocial state and the company index. leFaturamento fills the entries and records each row
 * as read in linhasLidas, which marcaDadosEmpresasEnviados later binds back to update only rows
 * still unchanged. leESocial merges into those entries by company code, and every pass ends with
 * the inactive-company count.
 */
#include "vendor_services/dados_empresas.h"

#include <algorithm>
#include <cstdio>

#include "common/text/datas_padrao.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"

namespace zyn::vendor_services {

namespace {

// Ends at the BDPROCESSADO comparison so the caller appends the quoted flag; one row per company
// and year of TDADOS_EMPRESAS, with the monthly columns BD01 to BD12 that campoMes names.
constexpr std::string_view kSqlFaturamento =
    "select distinct EMPS.BDCODEMP, EMPS.BDCNPJEMP, EMPS.BDIEEMP, ENQ.BDCODENQFED, ENQ.BDFORMATRIBUTACAO, "
    "EMPS.BDNOMEMP, EMPS.BDSITEMP, FAT_EMPS.BDANO, FAT_EMPS.BD01, FAT_EMPS.BD02, FAT_EMPS.BD03, "
    "FAT_EMPS.BD04, "
    "FAT_EMPS.BD05, FAT_EMPS.BD06, FAT_EMPS.BD07, FAT_EMPS.BD08, FAT_EMPS.BD09, FAT_EMPS.BD10, "
    "FAT_EMPS.BD11, "
    "FAT_EMPS.BD12 from vw_empresas_ref_atual  EMPS inner join TDADOS_EMPRESAS FAT_EMPS on EMPS.BDCODEMP = "
    "FAT_EMPS.BDEMPRESA inner join VW_TENQFED ENQ on ENQ.BDCODEMP = FAT_EMPS.BDEMPRESA and ENQ.BDCODEMP = "
    "EMPS.BDCODEMP where FAT_EMPS.BDPROCESSADO = ";

// Left joins keep a row for every company of the view even without regime, eSocial phasing or
// archive; the SOCIAL subquery takes each company's highest archive code among rows of the
// filtered type and status, and arq2 brings that archive's receipt and return date, null when
// there is none.
constexpr std::string_view kSqlESocial =
    " select EMPRESAS.*, arq2.bdrecibo, arq2.bddataretorno  from (select EMPS.BDCODEMP, EMPS.BDCNPJEMP, "
    "EMPS.BDIEEMP, TFA.BDOPCAOESOCIAL, TFA.BDGRUPO, TFA.BDREFINIDCTFWEB,               ENQ.BDCODENQFED, "
    "EMPS.BDNOMEMP        from VW_EMPRESAS_REF_ATUAL EMPS        left outer join VW_TENQFED ENQ on "
    "ENQ.BDCODEMP = EMPS.BDCODEMP        left outer join VRH_ESOCIAL_TFASEAMENTO TFA on TFA.BDCODEMP = "
    "EMPS.BDCODEMP) as EMPRESAS   left outer join(select ARQ.BDCODEMP, max(ARQ.BDCODIGO) as MAXCOD        "
    "          from VRH_ESOCIAL_TARQUIVO ARQ                  where ARQ.BDCODTIPO = 20 and                   "
    "     ARQ.BDSTATUS = 2                  group by ARQ.BDCODEMP) as SOCIAL on SOCIAL.BDCODEMP = "
    "EMPRESAS.BDCODEMP  left outer join VRH_ESOCIAL_TARQUIVO arq2 on arq2.bdcodigo = SOCIAL.MAXCOD and "
    "arq2.bdcodemp = SOCIAL.bdcodemp";

// Four-digit year then two-digit month, with no separator, as the competence procedure's argument.
std::string referencia(int ano, int mes) {
  char texto[24];
  std::snprintf(texto, sizeof texto, "%04d%02d", ano, mes);
  return texto;
}

// Runs a statement that returns no rows on a fresh query over the given connection.
void executa(TSQLConnectionZYN& conexao, const std::string& sql) {
  TSQLQueryZYN q(&conexao);
  q.setSQL(sql);
  q.ExecSQL();
}

// A null field reads as 0; the 64-bit value is narrowed to 32 bits.
int32_t inteiro(const TSQLQueryZYN& q, std::string_view campo) {
  return static_cast<int32_t>(q.FieldByName(campo).asInt64().value_or(0));
}
// A null field reads as empty text.
std::string texto(const TSQLQueryZYN& q, std::string_view campo) {
  return q.FieldByName(campo).asString().value_or("");
}

// Leaves d.enquadramento untouched when the code is null or unmapped, so an entry already filled
// from a revenue row keeps its value.
void aplicaEnquadramento(DadosEmpresa& d, const TSQLQueryZYN& q) {
  if (const auto e = enquadramentoPortal(q.FieldByName("bdCODENQFED").asInt64())) d.enquadramento = *e;
}

// Column and parameter name of month n: 1 gives "BD01", 12 gives "BD12"; both the read and the
// update build their names here, so they always agree.
std::string campoMes(int n) {
  char campo[16];
  std::snprintf(campo, sizeof campo, "BD%02d", n);
  return campo;
}

void leFaturamento(TSQLConnectionZYN& conexao, DadosEmpresasPasso& r) {
  std::vector<DadosEmpresa>& empresas = r.empresas;
  TSQLQueryZYN q(&conexao);
  // Only rows whose BDPROCESSADO still holds 'True', the ones not yet marked sent.
  q.setSQL(std::string(kSqlFaturamento) + quotedSql("True"));
  q.openOrRaise();
  for (; !q.Eof(); q.Next()) {
    DadosEmpresa d;
    d.cnpj = texto(q, "bdCNPJEMP");
    d.ie = texto(q, "bdIEEMP");
    d.cod_nivra = inteiro(q, "bdCODEMP");
    aplicaEnquadramento(d, q);
    d.formaTributacao = inteiro(q, "BDFORMATRIBUTACAO");
    d.nome = texto(q, "bdNOMEMP");
    // Any casing of TRUE counts as active (1); anything else, including a null read as empty text,
    // is 0.
    d.situacao = equalsIgnoreCase(texto(q, "bdSITEMP"), "TRUE") ? 1 : 0;
    d.ano = inteiro(q, "bdANO");
    // Pointers to the twelve month fields so the loop fills them by index; index 0 is BD01.
    float* meses[] = {&d.bd01, &d.bd02, &d.bd03, &d.bd04, &d.bd05, &d.bd06,
                      &d.bd07, &d.bd08, &d.bd09, &d.bd10, &d.bd11, &d.bd12};
    // Key taken before d is moved away below, with every month empty until the loop fills it.
    DadosEmpresasPasso::LinhaLida lida{d.cod_nivra, d.ano, {}};
    for (int i = 0; i < 12; ++i) {
      // The Money is kept as read, unconverted, so the later update can compare it exactly; the
      // entry only gets a float copy.
      lida.meses[i] = q.FieldByName(campoMes(i + 1)).asMoney();
      // A null month is a month without revenue recorded.
      *meses[i] = lida.meses[i] ? static_cast<float>(lida.meses[i]->toDouble()) : -1.0f;
    }
    // One LinhaLida per row read; leESocial may later append entries to empresas alone, so the two
    // vectors are not index-aligned.
    r.linhasLidas.push_back(lida);
    empresas.push_back(std::move(d));
  }
}

// Linear search per row: a code already present from a revenue row is updated in place, otherwise
// a fresh entry with default months is appended. When several revenue rows (years) share a code,
// only the first found is updated.
void leESocial(TSQLConnectionZYN& conexao, int anoAtual, std::vector<DadosEmpresa>& empresas) {
  TSQLQueryZYN q(&conexao);
  q.setSQL(kSqlESocial);
  q.openOrRaise();
  for (; !q.Eof(); q.Next()) {
    const int32_t codigo = inteiro(q, "bdCODEMP");
    auto it = std::find_if(empresas.begin(), empresas.end(),
                           [&](const DadosEmpresa& d) { return d.cod_nivra == codigo; });
    if (it == empresas.end()) it = empresas.insert(empresas.end(), DadosEmpresa{});
    DadosEmpresa& d = *it;
    d.cnpj = texto(q, "bdCNPJEMP");
    d.ie = texto(q, "bdIEEMP");
    d.cod_nivra = codigo;
    // Set to anoAtual even on an entry that came from a revenue row of another year.
    d.ano = anoAtual;
    aplicaEnquadramento(d, q);
    d.nome = texto(q, "bdNOMEMP");
    d.bdAMBIENTEESOCIAL = inteiro(q, "bdopcaoesocial");
    d.bdGRUPOESOCIAL = inteiro(q, "bdgrupo");
    d.bdREFDCTFWEB = texto(q, "bdrefinidctfweb");
    d.bdUltimoS1299 = texto(q, "bdrecibo");
    // No closing event: the date-time object holds the zero date.
    d.bdDataUltimoS1299 = q.FieldByName("bddataretorno").asDateTime().value_or(fromOleDate(0));
  }
}

// One entry per company of the view, all stamped with the same pass time; codtipo holds the
// company code and descricao the CNPJ, a space and the name without accents.
void leIndice(TSQLConnectionZYN& conexao, LocalDateTime agora, std::vector<ZYN_Advertencia>& indice) {
  TSQLQueryZYN q(&conexao);
  q.setSQL("select bdcodemp, bdnomemp, bdCNPJEMP from vw_empresas_ref_atual");
  q.openOrRaise();
  for (; !q.Eof(); q.Next()) {
    ZYN_Advertencia a;
    a.data = agora;
    a.codtipo = inteiro(q, "bdcodemp");
    a.descricao = texto(q, "bdCNPJEMP") + " " + fTiraAcentos(texto(q, "bdnomemp"));
    indice.push_back(std::move(a));
  }
}

}  // namespace

std::optional<int32_t> enquadramentoPortal(std::optional<int64_t> bdCODENQFED) {
  // A null code answers none too, which aplicaEnquadramento treats like an unknown one.
  if (!bdCODENQFED) return std::nullopt;
  switch (*bdCODENQFED) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    case 4: return 3;
    default: return std::nullopt;
  }
}

void marcaDadosEmpresasEnviados(TSQLConnectionZYN& conexao, const DadosEmpresasPasso& passo) {
  // Nothing read (not due, test base or no pending rows) means no statement at all.
  if (passo.linhasLidas.empty()) return;
  std::string sql = "UPDATE TDADOS_EMPRESAS SET BDPROCESSADO = " + quotedSql("False") +
                    " where BDEMPRESA = :BDEMPRESA and BDANO = :BDANO";
  // The statement is built once with twelve "and BDnn is not distinct from :BDnn" terms and reused
  // for every row, only the parameters rebound.
  for (int i = 1; i <= 12; ++i) sql += " and " + campoMes(i) + " is not distinct from :" + campoMes(i);
  TSQLQueryZYN q(&conexao);
  q.setSQL(sql);
  for (const DadosEmpresasPasso::LinhaLida& linha : passo.linhasLidas) {
    q.ParamByName("BDEMPRESA").setInt64(linha.empresa);
    q.ParamByName("BDANO").setInt64(linha.ano);
    for (int i = 0; i < 12; ++i) {
      TParam p = q.ParamByName(campoMes(i + 1));
      // A month read as null binds SQL null, which the null-safe comparison matches only against a
      // null column.
      if (linha.meses[i])
        p.setMoney(*linha.meses[i]);
      else
        p.setNull();
    }
    q.ExecSQL();
  }
}

DadosEmpresasPasso coletaDadosEmpresas(TSQLConnectionZYN& conexao, const Clock& clock,
                                       std::atomic<bool>& HabilitadoEnvioRecursosZYNManual, bool baseTeste) {
  DadosEmpresasPasso r;
  const LocalDateTime agora = clock.now();
  const CivilTime hoje = civil(agora);

  // Due by default: a missing or null BDULTRECWSZYN value leaves it true, so a database never sent
  // from sends.
  r.devido = true;
  {
    TSQLQueryZYN q(&conexao);
    q.setSQL("SELECT FIRST 1 BDVALORDAT FROM TPARAMETRO WHERE BDPARAM = " + quotedSql("BDULTRECWSZYN"));
    q.openOrRaise();
    if (const auto ultimo = q.Fields(0).asDateTime())
      r.devido = TData_Padrao_ZYN_Unificado::MonthsBetween_ZYN(*ultimo, agora) >= 6;
  }
  // Even when six months have passed, the data goes only on days 11 to 24; a stamp seven months
  // old seen on day 25 waits for the next month.
  if (r.devido) r.devido = hoje.day >= 11 && hoje.day <= 24;
  // exchange(false) reads and clears the request in one step, so one request forces one pass
  // outside the window and the six-month gap; it is consumed even on a test database.
  if (HabilitadoEnvioRecursosZYNManual.exchange(false)) r.devido = true;

  // January's previous month is December of the year before: month 1 gives 12 and year - 1.
  const int mesAnterior = hoje.month == 1 ? 12 : hoje.month - 1;
  const int anoAnterior = hoje.month == 1 ? hoje.year - 1 : hoje.year;
  // Set in every pass, due or not, before any view is read.
  executa(conexao,
          "execute procedure sp_seta_competencia(" + referencia(anoAnterior, mesAnterior) + ",null, null)");

  if (r.devido && !baseTeste) {
    leFaturamento(conexao, r);
    // Switches to the current month before the eSocial and index reads, so the count below runs
    // under the current month when due and under the previous month otherwise.
    executa(conexao, "execute procedure sp_seta_competencia(" + referencia(hoje.year, hoje.month) + ")");
    leESocial(conexao, hoje.year, r.empresas);
    leIndice(conexao, agora, r.indice);
  }

  TSQLQueryZYN q(&conexao);
  // Counts companies whose situation is any casing of FALSE; null situations are not counted.
  q.setSQL("select count(bdcodemp) from vw_empresas_ref_atual where upper(bdsitemp) = " + quotedSql("FALSE"));
  q.openOrRaise();
  r.empresasContadas = static_cast<int32_t>(q.Fields(0).asInt64().value_or(0));
  return r;
}

}  // namespace zyn::vendor_services
