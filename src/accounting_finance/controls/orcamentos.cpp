// Each Orcamento_* text sets, per company, one module's budgeted volume of
// a period (the monthly quantity times the months the period touches) beside
// the volume actually recorded. The controls client has always received
// these texts with the leading blanks of their fixed fragments stripped, and
// its screens were tuned to them, so the fragments keep that form (the
// payroll member never stripped its own).
//
// Budgets are not chosen by the period: it only sets the month factor and
// the dates the counts look at.

#include "accounting_finance/controls/orcamentos.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "accounting_finance/accounting/linhas_chaves.h"
#include "common/text/br_format.h"
#include "common/text/datas_padrao.h"
#include "common/text/text.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::TControlesMetodos;

// Fixed fragments go in through <<, stripped of leading blanks unless the
// member keeps them; computed pieces (numbers, dates, names, the company
// list) go in through valor() as they are.
class TextoOrcamento {
 public:
  explicit TextoOrcamento(bool aparaFragmentos = true) : apara_(aparaFragmentos) {}
  TextoOrcamento& operator<<(std::string_view fragmento) {
    texto_ += apara_ ? LTrim(fragmento) : std::string(fragmento);
    return *this;
  }
  TextoOrcamento& valor(std::string_view v) {
    texto_ += v;
    return *this;
  }
  std::string texto() && { return std::move(texto_); }

 private:
  bool apara_;
  std::string texto_;
};

// The month factor and the period's dates as the texts write them. The
// dates are the local dates of the date-times received.
struct Periodo {
  std::string fator;
  std::string datas;  // "'yyyy-mm-dd' and 'yyyy-mm-dd'"
};

Periodo periodo(LocalDateTime DatIni, LocalDateTime DatFin) {
  const int fator = TData_Padrao_ZYN_Unificado::MonthsBetween_ZYN(DatIni, DatFin) + 1;
  return {std::to_string(fator), quotedSql(br::formatDateTime(DatIni, "yyyy-mm-dd")) + " and " +
                                     quotedSql(br::formatDateTime(DatFin, "yyyy-mm-dd"))};
}

// A list of blanks asks for every budgeted company, like an empty one.
bool filtraEmpresas(const std::string& CodEmp) { return !trim(CodEmp).empty(); }

enum class Realizado {
  Contagem,    // documents of the period in the module's table
  Zero,        // nothing is recorded to compare with
  Honorarios,  // fee invoices of the budget's reference
};

// One member of the common shape.
struct MembroOrcamento {
  std::string_view metodo;
  int codigo;
  std::string_view nome;
  std::string_view maximo;
  std::string_view mensal;  // the monthly budget, times the month factor
  Realizado realizado = Realizado::Contagem;
  std::string_view tabela = {};
  std::string_view coluna = {};
  std::string_view colunaData = {};
  std::string_view condicao = {};  // on tlan, before the period
  bool enquadramento = false;      // the taxation columns and their joins
};

// clang-format off
constexpr MembroOrcamento kMembros[] = {
    {"Orcamento_Bens", 6, "PATRIMÔNIO", "coalesce(orc.bddastrelmax,0)", "coalesce(orc.bddastrelqtd, 0)",
     Realizado::Contagem, "empresas_tbem", "bdcodbem", "bddatoriaquibem"},
    {"Orcamento_Contabil", 4, "CONTÁBIL", "coalesce(orc.bdlanctamax,0)", "coalesce(orc.bdlanctaqtd, 0)",
     Realizado::Contagem, "vkrd_empresas_tlan", "bdchave", "bddata"},
    {"Orcamento_Fiscal_Entradas", 3, "FISCAL", "coalesce(orc.bdlanentmax,0)", "coalesce(orc.bdlanentqtd, 0)",
     Realizado::Contagem, "vef_emp_tmovent", "bdchave", "bddataentradaent", {}, true},
    {"Orcamento_Fiscal_Saidas", 3, "FISCAL", "coalesce(orc.bdlansaimax,0)", "coalesce(orc.bdlansaiqtd, 0)",
     Realizado::Contagem, "vef_emp_tmovsai", "bdchave", "bddataemissao"},
    // Budgeted with the entry and exit quantities, the maximum the average
    // of the two service maxima: the columns the client reads.
    {"Orcamento_Fiscal_Servico", 3, "FISCAL",
     "((coalesce(orc.bdserentmax,0) + coalesce(orc.bdsersaimax,0)) / 2)",
     "(coalesce(orc.bdlanentqtd, 0) + coalesce(orc.bdlansaiqtd, 0))",
     Realizado::Contagem, "vef_emp_tmovser", "bdchave", "bddataemissao"},
    {"Orcamento_Fiscal_Emitido", 3, "FISCAL",
     "((coalesce(orc.bdserentqtd, 0) + coalesce(orc.bdlansaiqtd, 0)) /2)", "coalesce(orc.bdsersaiqtd, 0)",
     Realizado::Contagem, "vef_emp_tmovser", "bdchave", "bddataemissao",
     "((tlan.bdtiplan is null) or (tlan.bdtiplan = 0))"},
    {"Orcamento_Lalur_A", 7, "LALUR", "coalesce(orc.bdlaluramax,0)", "coalesce(orc.bdlaluraqtd, 0)",
     Realizado::Contagem, "vlal_empresas_tlla", "bdcodlla", "bddatalanlla"},
    {"Orcamento_Lalur_B", 7, "LALUR", "coalesce(orc.bdlalurbmax,0)", "coalesce(orc.bdlalurbqtd, 0)",
     Realizado::Contagem, "vlal_empresas_tllb", "bdcodllb", "bddatlanllb"},
    {"Orcamento_Faturamento", 5, "FINANCEIRO", "coalesce(orc.bdvalfatmax,0)", "coalesce(orc.bdvalfat,0)",
     Realizado::Zero},
    {"Orcamento_Honorario", 5, "FINANCEIRO", "0", "coalesce(orc.bdhonorario, 0)", Realizado::Honorarios},
};
// clang-format on

constexpr std::string_view kFormasTributacao =
    "WHEN 1 THEN 'Lucro Presumido' WHEN 2 THEN 'Lucro Real' WHEN 3 THEN 'Imune do IRPJ' "
    "WHEN 4 THEN 'Isento do IRPJ' ELSE 'Nenhum' ";

// The budget companies (the listed ones, or all), their budgets and notices
// for the module, the joins between, and the company's latest reference row,
// which gives its name.
void origemOrcamento(TextoOrcamento& t, const std::string& CodEmp, std::string_view codigo,
                     std::string_view juncoesAntesDaReferencia = {}) {
  t << "from (select * from VCT_BASE_ORCADO_EMP ";
  if (filtraEmpresas(CodEmp)) {
    t << " where BDCODEMP in (";
    t.valor(CodEmp) << ")";
  }
  t << ") ORCEMP "
    << "inner join VCT_BASE_ORCADO ORC on (ORC.BDCHAVEORC = ORCEMP.BDCHAVEORC) "
    << "left outer join vct_empresa_avisoorcamento avi on "
       "(avi.bdcodemp = orcemp.bdcodemp and avi.bdcodsis = ";
  t.valor(codigo) << ")";
  if (!juncoesAntesDaReferencia.empty()) t << juncoesAntesDaReferencia;
  t << "left outer join tempresas_ref tref on "
       "(tref.bdcodemp = orcemp.bdcodemp and tref.bdrefemp = (select first 1 bdrefemp "
    << "from tempresas_ref "
    << "where bdcodemp = orcemp.bdcodemp order by BDREFEMP desc ))";
}

std::string formaComum(const MembroOrcamento& m, const std::string& CodEmp, LocalDateTime DatIni,
                       LocalDateTime DatFin) {
  const Periodo p = periodo(DatIni, DatFin);
  const std::string codigo = std::to_string(m.codigo);
  TextoOrcamento t;
  t << "select orcemp.bdcodemp, tref.bdnomemp, orc.bdreforc, ";
  if (m.enquadramento) {
    t << "coalesce(EF_ORC.BDDESCENQFED, 'ME') as BDCODENQFED_ORC, "
      << "CASE orc.bdformatributacaoemp " << kFormasTributacao << "END AS bdformatributa_orc,"
      << "CASE tenq.bdformatributacao " << kFormasTributacao << "END AS bdformatributa_real, "
      << "ef_real.bddescenqfed bdcodenqfed_real, ";
  }
  t.valor(quotedSql(m.nome)) << " as bdnomsis,";
  t << std::string(m.maximo) + " as bdmax,";
  t << "(";
  t.valor(p.fator);
  switch (m.realizado) {
    case Realizado::Zero: t << " * " + std::string(m.mensal) + ")  as BD_ORC, 0 as BD_REAL "; break;
    case Realizado::Contagem:
      t << " * " + std::string(m.mensal) + ")  as BD_ORC,"
        << "( select count(tlan." + std::string(m.coluna) + ") as bdtotlan "
        << "from " + std::string(m.tabela) + " tlan "
        << "where (tlan.bdcodemp = orcemp.bdcodemp) ";
      if (!m.condicao.empty()) t << "and " + std::string(m.condicao) + " ";
      t << "and (tlan." + std::string(m.colunaData) + " between ";
      t.valor(p.datas) << ") "
                       << ") as bd_real ";
      break;
    case Realizado::Honorarios:
      t << " * " + std::string(m.mensal) + ")  as BD_ORC,"
        << "(select sum(coalesce(FAT.BDVALORFATURA, 0)) BDTOTVALORFAT "
        << "from VFIN_ESC_TFATURA FAT "
        << "where (FAT.BDCODCLI = EMP.BDCODCLI and FAT.BDREFFAT = ORC.BDREFORC)"
        << ") as BD_REAL";
      break;
  }
  t << ", avi.bddata, ";
  t.valor(codigo) << " as bdcodsis ";
  origemOrcamento(t, CodEmp, codigo,
                  m.realizado == Realizado::Honorarios
                      ? "left join TEMPRESAS EMP on (EMP.BDCODEMP = ORCEMP.BDCODEMP) "
                      : "");
  if (m.enquadramento) {
    t << "left join tenqfed tenq on (tenq.bdcodemp = tref.bdcodemp and tenq.bdrefemp = tref.bdrefemp)"
      << "left join tcadenqfed ef_real on (ef_real.bdcodenqfed = tenq.bdcodenqfed)"
      << "left join tcadenqfed ef_orc on (ef_orc.bdcodenqfed = orc.bdcodenqfed)";
  }
  return std::move(t).texto();
}

// Received services: grouped rather than counted in a subquery, so a
// budgeted company without such documents in the period has no row. A
// document the payroll generated counts only when the budget says so.
std::string Orcamento_Fiscal_Recebido(TControlesMetodos&, const std::string& CodEmp, LocalDateTime DatIni,
                                      LocalDateTime DatFin) {
  const Periodo p = periodo(DatIni, DatFin);
  TextoOrcamento t;
  t << "select X.BDCODEMP, TREF.BDNOMEMP, X.BDREFORC, ";
  t.valor(quotedSql("FISCAL"));
  t << " as BDNOMSIS, X.BDMAX, X.BD_ORC, BD_REAL, 3 as BDCODSIS "
    << "from (select ORCEMP.BDCODEMP, ORC.BDREFORC, "
    << "((coalesce(ORC.BDSERENTQTD, 0) + coalesce(ORC.BDLANSAIQTD, 0)) / 2) as BDMAX, "
    << "(";
  t.valor(p.fator);
  t << " * coalesce(ORC.BDSERENTQTD, 0)) as BD_ORC, count(TLAN.BDCHAVE) as BD_REAL, AVI.BDDATA "
    << "from VCT_BASE_ORCADO_EMP ORCEMP "
    << "inner join VCT_BASE_ORCADO ORC on (ORC.BDCHAVEORC = ORCEMP.BDCHAVEORC) "
    << "left outer join VCT_EMPRESA_AVISOORCAMENTO AVI on "
       "(AVI.BDCODEMP = ORCEMP.BDCODEMP and AVI.BDCODSIS = 3) "
    << "left outer join VEF_EMP_TMOVSER TLAN on (TLAN.BDCODEMP = ORCEMP.BDCODEMP and TLAN.BDTIPLAN = 1) "
    << "left outer join TOL_VEF_EMP_TSERAUTOFOLHA RH on "
       "(RH.BDCODEMP = TLAN.BDCODEMP and RH.BDCHAVEEF = TLAN.BDCHAVE) "
    << "where ";
  if (filtraEmpresas(CodEmp)) {
    t << "ORCEMP.BDCODEMP in (";
    t.valor(CodEmp) << ") and ";
  }
  t << "TLAN.BDDATAEMISSAO between ";
  t.valor(p.datas);
  t << " and "
    << "((RH.BDCHAVEEF is null) or (upper(coalesce(ORC.BDSERRECAUTRH, 'FALSE')) = 'TRUE')) "
    << "group by ORCEMP.BDCODEMP, ORC.BDREFORC, BDMAX, BD_ORC, AVI.BDDATA) X "
    << "left outer join TEMPRESAS_REF TREF on (TREF.BDCODEMP = X.BDCODEMP and TREF.BDREFEMP = "
       "(select first 1 BDREFEMP from TEMPRESAS_REF where BDCODEMP = X.BDCODEMP order by BDREFEMP desc))";
  return std::move(t).texto();
}

// The thirteen monthly payroll quantities, in the order of the calculation
// kinds.
constexpr std::string_view kQuantidadesFolha[] = {
    "BDQTDCALCCOL",    "BDQTDCALCPROLAB", "BDQTDCALCESTAG",  "BDQTDCALCRESC",    "BDQTDCALCAUT",
    "BDQTDCALCFERCOL", "BDQTDCALCFERIND", "BDQTDCALCADISAL", "BDQTDCALCFOLCOMP", "BDQTDCALCPLR",
    "BDQTDCALCADI13",  "BDQTDCALC13",     "BDQTDCALCCOMP13",
};

std::string quantidade(std::string_view coluna) { return "coalesce(ORC." + std::string(coluna) + ",0)"; }

// What the payroll recorded for the company in the budget's reference (not
// in the period): one count per source, added up.
std::string realizadoFolha() {
  struct Fonte {
    std::string_view tabela, alias, referencia;
  };
  constexpr Fonte kAntes[] = {
      {"vrhf_emp_ta13sal", "ta13sal", "bdrefa13"}, {"vrhf_emp_t13sal", "t13sal", "bdref13"},
      {"vrhf_emp_tc13sal", "tc13sal", "bdrefc13"}, {"vrhf_emp_tadsal", "tadsal", "bdrefad"},
      {"vrhf_emp_tfolhacomp", "tfc", "bdrefcomp"}, {"vrhf_emp_tfolhaavulsa", "tfa", "bdref"},
  };
  constexpr Fonte kDepois[] = {
      {"vrhf_emp_tfoltomcomp", "tftc", "bdrefcomp"},
      {"vrh_emp_tferias", "tf", "bdrefinife"},
      {"vrhf_base_calc_terc", "terc", "bdrefinssserv"},
  };
  auto conta = [](const Fonte& f) {
    const std::string a(f.alias);
    return "select count(BDCODEMP) as BDTOTLAN from " + std::string(f.tabela) + " " + a + " where (" + a +
           ".BDCODEMP = ORCEMP.BDCODEMP) and (" + a + "." + std::string(f.referencia) + " = orc.bdreforc)";
  };
  std::string s = "(select sum(BDTOTLAN) as BDTOTLAN from (";
  for (const Fonte& f : kAntes) s += conta(f) + " union all ";
  // The employees active in the reference, each once.
  s += "select count(*) as BDTOTLAN from (select emp.bdcodemp, emp.bdcodcol from "
       "SP_SOMENTE_ATIVOS((select bddata from SP_REFERENCIA_TO_DATA(orc.bdreforc)), "
       "(select bddata from SP_REFERENCIA_TO_DATA(orc.bdreforc, True)), ORCEMP.BDCODEMP) EMP "
       "group by emp.bdcodemp,emp.bdcodcol) folha where folha.bdcodemp = orcemp.bdcodemp ";
  for (const Fonte& f : kDepois) s += " union all " + conta(f);
  return s;
}

std::string Orcamento_Folha(TControlesMetodos&, const std::string& CodEmp, LocalDateTime DatIni,
                            LocalDateTime DatFin) {
  const Periodo p = periodo(DatIni, DatFin);
  std::string soma;
  for (std::string_view q : kQuantidadesFolha) soma += (soma.empty() ? "" : "+") + quantidade(q);
  // The maximum adds the quantities between the two maxima, as the client
  // has always shown it.
  std::string maximo = "(coalesce(ORC.BDCALCCOLMAX,0)+";
  for (std::string_view q : std::span(kQuantidadesFolha).subspan(1, 11)) maximo += quantidade(q) + "+";
  maximo += "coalesce(ORC.BDCALCCOMP13MAX, 0)";
  TextoOrcamento t(false);
  t << "select ORCEMP.BDCODEMP, ORC.BDREFORC, (";
  t.valor(p.fator);
  t << " * (" << soma << ")"
    << ")as BD_ORC, tref.bdnomemp,";
  t.valor(quotedSql("FOLHA"));
  t << " as bdnomsis," << maximo << ")as bdmax," << realizadoFolha() << ")) as BD_REAL "
    << ", avi.bddata, 2 as bdcodsis ";
  origemOrcamento(t, CodEmp, "2");
  return std::move(t).texto();
}

// The budgeted tax classification in force at the end of the period beside
// the actual one of the company's reference row at or before the working
// reference the calling connection keeps in "W_ANOMES".
std::string Orcamento_Enquadramento(TControlesMetodos&, const std::string& CodEmp, LocalDateTime /*DatIni*/,
                                    LocalDateTime DatFin) {
  TextoOrcamento t;
  t << "select orc.bdcodemp, tref.bdnomemp, ";
  t.valor(quotedSql(""));
  t << " as bdnomsis,"
    << "0 as bdmax,"
    << "orc.bdcodenqfed as bdcodenqfed_orc, tef_orc.bddescenqfed as bddescenqfed_orc, "
    << "tef.bdcodenqfed as bdcodenqfed_real, tef_real.bddescenqfed as bddescenqfed_real, "
    << "orc.bdrefemp "
    << ", avi.bddata, ";
  t.valor("0");
  t << " as bdcodsis "
    << "from vct_empresa_orcado orc "
    << "left outer join vct_empresa_avisoorcamento avi on (avi.bdcodemp = orc.bdcodemp and avi.bdcodsis = ";
  t.valor("0");
  t << ")"
    << "inner join tempresas emp on (emp.bdcodemp = orc.bdcodemp and orc.bdrefemp = (select first 1 "
       "tx.bdrefemp "
    << "from vct_empresa_orcado tx "
    << "where (tx.bdcodemp = orc.bdcodemp) "
    << "and (tx.bdrefemp <= ";
  t.valor(br::formatDateTime(DatFin, "yyyymm"));
  t << ")"
    << "order by tx.bdrefemp desc)) "
    << "left outer join tempresas_ref tref on (tref.bdcodemp = emp.bdcodemp and tref.bdrefemp = "
    << "(select first 1 bdrefemp from tempresas_ref "
    << "where bdcodemp = orc.bdcodemp "
    << "and (BDREFEMP <= (select trim(RDB$GET_CONTEXT(";
  t.valor(quotedSql("USER_SESSION") + ", " + quotedSql("W_ANOMES"));
  t << ")) from RDB$DATABASE)) order by bdrefemp desc)) "
    << "left outer join tenqfed tef on (tef.bdcodemp = orc.bdcodemp and tef.bdrefemp = tref.bdrefemp) "
    << "left outer join TCADENQFED tef_orc on (tef_orc.bdcodenqfed = orc.bdcodenqfed) "
    << "left outer join TCADENQFED tef_real on (tef_real.bdcodenqfed = tef.bdcodenqfed) ";
  if (filtraEmpresas(CodEmp)) {
    t << " where orc.bdcodemp in (";
    t.valor(CodEmp) << ") ";
  }
  return std::move(t).texto();
}

// Budget keys come from the server's key generator, outside the global
// key-allocation section: its own lock orders the callers.
constexpr LinhaChave kChaveOrcamento[] = {
    {"GetChaveOrcamento", "prChaveOrc prQtdChave", "VCT_BASE_ORCADO", "", "BDCHAVEORC", "prQtdChave",
     "prChaveOrc"},
};

using Construtor =
    std::function<std::string(TControlesMetodos&, const std::string&, LocalDateTime, LocalDateTime)>;

}  // namespace

std::string LTrim(std::string_view Value) {
  const size_t inicio = Value.find_first_not_of(' ');
  return inicio == std::string_view::npos ? std::string() : std::string(Value.substr(inicio));
}

void registraControles(rpc::ClassRegistry& registry) {
  auto controles = registry.extend<TControlesMetodos>("TControlesMetodos");
  publicaLinhas(controles, std::span<const LinhaChave>(kChaveOrcamento));
  const std::vector<std::string> parametros = {"CodEmp", "DatIni", "DatFin"};
  for (const MembroOrcamento& m : kMembros) {
    Construtor fn = [&m](TControlesMetodos&, const std::string& CodEmp, LocalDateTime DatIni,
                         LocalDateTime DatFin) { return formaComum(m, CodEmp, DatIni, DatFin); };
    controles.method(std::string(m.metodo), std::move(fn), parametros);
  }
  controles.method("Orcamento_Fiscal_Recebido", &Orcamento_Fiscal_Recebido, parametros)
      .method("Orcamento_Folha", &Orcamento_Folha, parametros)
      .method("Orcamento_Enquadramento", &Orcamento_Enquadramento, parametros);
}

}  // namespace zyn::accounting_finance
