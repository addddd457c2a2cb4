/*
 * Declares the field lists, import lines and descriptions of three portal records (preliminary
 * admission, qualification and eSocial update) and builds the SQL each one exports. Each
 * description ties its class to its members, factory, endpoint name and GetSQLDadosR, and two of
 * them add an import line; the qualification record has none. The admission record alone adds a
 * text hook, which runs the common clean-up before it drops optional empty members. Every query
 * appends the caller's filter through filtroSql, after " where (" or, where the query already has
 * a where clause, after " and (".
 */
#include "hr_payroll/portal_records/registros_admissao.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// The record's 28 members in key order. The import line below reads 25 values and leaves out
// matriculaAnterior, preenchimentoDadosCadastrais, email and vFuncionarioContribuinteId.
constexpr CampoJson kAdmissaoPreliminar[] = {
    {"empresaId"},
    {"id"},
    {"vId"},
    {"tipoColaborador"},
    {"tipoAdmissao"},
    {"classeId"},
    {"nome"},
    {"matriculaAnterior"},
    {"nascimentoData"},
    {"admissaoData"},
    {"cpf"},
    {"pis"},
    {"matriculaESocial"},
    {"categoriaeSocialId"},
    {"funcaoId"},
    {"tipo"},
    {"salario"},
    {"contratoTipoId"},
    {"prazoExperiencia"},
    {"fimPrazoExperiencia"},
    {"numeroRecibo"},
    {"dataIntegracao"},
    {"status"},
    {"observacao"},
    {"orientacao"},
    {"preenchimentoDadosCadastrais"},
    {"email"},
    {"vFuncionarioContribuinteId"},
};
// No installation code; the eSocial enrolment goes again at the end.
constexpr ValorImportacao kLinhaAdmissaoPreliminar[] = {
    {"empresaId"},
    {"id"},
    {"tipoColaborador"},
    {"tipoAdmissao"},
    {"classeId"},
    {"nome"},
    {"matriculaESocial"},
    {"nascimentoData"},
    {"admissaoData"},
    {"cpf"},
    {"pis"},
    {"numeroRecibo"},
    {"vId"},
    {"dataIntegracao"},
    {"status"},
    {"observacao"},
    {"orientacao"},
    {"categoriaeSocialId"},
    {"funcaoId"},
    {"tipo"},
    {"salario"},
    {"contratoTipoId"},
    {"prazoExperiencia"},
    {"fimPrazoExperiencia"},
    {"matriculaESocial"},
};
constexpr LinhaImportacao kImportacaoAdmissaoPreliminar{.valores = kLinhaAdmissaoPreliminar,
                                                        .comCodigo = false};
// Passed to removeMembrosVazios after the base hook has run; any other empty member stays in the
// text.
constexpr std::string_view kMembrosOpcionais[] = {"vFuncionarioContribuinteId", "tipoCadastro"};

// Eight members; the description below gives this record no import line.
constexpr CampoJson kQualificacao[] = {
    {"empresaId"},
    {"tipo"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"nome"},
    {"qualificacaoStatus"},
    {"qualificacaoMensagem"},
    {"qualificacaoOrientacao"},
};

// Five members. The enrolment key is matriculaeSocial, which as a string differs from the
// admission record's matriculaESocial.
constexpr CampoJson kUpdateEsocial[] = {
    {"empresaId"}, {"vFuncionarioContribuinteId"}, {"matriculaeSocial"}, {"numeroRecibo"}, {"dataIntegracao"},
};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_admissao_preliminar_php::kDescricao{
    .nomeClasse = "Tjson_admissao_preliminar_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAdmissaoPreliminar,
    .criar = criarObjeto<Tjson_admissao_preliminar_php>,
    .jsonName = "json_admissao_preliminar.php",
    .GetSQLDadosR = &Tjson_admissao_preliminar_php::GetSQLDadosR,
    .importacao = &kImportacaoAdmissaoPreliminar,
};

// The worker's endpoint, whose records carry the same qualification keys.
const TDescricaoJson Tjson_qualificacao_php::kDescricao{
    .nomeClasse = "Tjson_qualificacao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kQualificacao,
    .criar = criarObjeto<Tjson_qualificacao_php>,
    .jsonName = "json_funcionario_contribuinte.php",
    .GetSQLDadosR = &Tjson_qualificacao_php::GetSQLDadosR,
};

// Takes the shared kLinhaTodasAsChaves import line instead of a list of its own. Its GetSQLDadosR
// passes an empty filter to the one-argument query.
const TDescricaoJson Tjson_update_esocial_php::kDescricao{
    .nomeClasse = "Tjson_update_esocial_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kUpdateEsocial,
    .criar = criarObjeto<Tjson_update_esocial_php>,
    .jsonName = "json_update_esocial.php",
    .GetSQLDadosR = &Tjson_update_esocial_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

// The base hook runs first, so the removal works on the text the common clean-up leaves.
void Tjson_admissao_preliminar_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  removeMembrosVazios(prJSONString, kMembrosOpcionais);
}

// --- export queries ---

std::string Tjson_admissao_preliminar_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  // BDTIPOCOL is the type minus one, floored at zero: 3 gives 2, and 1, 0 or null give 0.
  // BDSTATUSQC turns 3 into 'qualificado', 2 into 'nao_qualificado' and anything else, null
  // included, into 'pendente'. BDDADCAD, BDEMAIL and BDMATANT are always empty. The contract and
  // company joins are inner, so an admission with no contract row or no company is dropped; the
  // class and configuration joins are optional. A company with two configuration rows at its
  // latest reference makes its admissions come out twice.
  return "select coalesce(E.BDCODWEB, E.BDCODEMP) BDCODEMPTALVO, C.BDCODEMP, C.BDCODCOL, C.BDNOMCOL,"
         " CLA.BDGRUPOCLA BDCODCLA, C.BDCPFCOL, C.BDPISCOL, C.BDDATANASCCOL, C.BDDATAADMCOL, C.BDMATRICULA,"
         " C.BDRECIBO, C.BDDTINTEGRACAO, C.BDTIPOADMCOL, C.BDCATEGORIAESOCIAL, C.BDCODTFUC,"
         " case when coalesce(C.BDTIPOCOL, 0) - 1 > 0 then coalesce(C.BDTIPOCOL, 0) - 1 else 0 end BDTIPOCOL,"
         " C.BDSALBASECOL BDSALINICOL, C.BDCODTIPOCONTRATO, C.BDDIASPRAZO1COL, C.BDDATAFIMPRAZO1COL,"
         " C.BDTIPOCADASTRO,"
         " case coalesce(C.BDSTATUSQC, 0) when 3 then 'qualificado' when 2 then 'nao_qualificado'"
         " else 'pendente' end BDSTATUSQC,"
         // The worker code once the contract's admission is complete.
         " case when upper(coalesce(C2.bdadmcompleta, 'FALSE')) = 'TRUE' then C.BDCODCOL else '' end"
         " BDADMCOMPLETA,"
         " '' BDDADCAD, '' BDEMAIL, '' BDMATANT, " +
         idCargaInicial(prDadosIniciais, "E", "C.BDIDTALVO", "BDIDTALVO") +
         ", VEMP.BDCODPLAFUC"
         " from VRH_EMP_TCOL_ADMPREL C"
         " join VRH_EMP_TCOLCON C2 on (C2.BDCODEMP = C.BDCODEMP and C2.BDCODCOL = C.BDCODCOL)"
         " join TEMPRESAS E on (E.BDCODEMP = C.BDCODEMP)"
         " left outer join VRH_BASE_TCLASSE CLA on CLA.BDCODCLA = C.BDCODCLA"
         // The company's latest configuration.
         " left outer join (select V.BDCODEMP, V.BDCODPLAFUC from VRH_BASE_TEMPVINC V"
         " where V.BDREFEMP = (select max(V2.BDREFEMP) from VRH_BASE_TEMPVINC V2 where V2.BDCODEMP = "
         "V.BDCODEMP))"
         " VEMP on (VEMP.BDCODEMP = C.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

// Unlike the admission query, the status stays numeric (null becomes 0), and BDCONTRCOL is
// 'contribuinte' only for 1 and 'funcionario' otherwise, null included. Only companies whose
// BDTALVO reads TRUE in any letter case join; a null BDTALVO counts as FALSE. The qualification
// row is the worker's highest bdcodqc, so a worker with no such row still comes out, with a null
// message and guidance.
std::string Tjson_qualificacao_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  return "select coalesce(e.BDCODWEB, e.BDCODEMP) BDCODEMPTALVO, c.BDCODEMP, c.BDCODCOL, COLCAD.BDNOMCOL,"
         " coalesce(c.BDSTATUSQC, 0) BDSTATUSQC, qc.BDMENSAGEMQC, qc.BDORIENTACAOQC,"
         " case when coalesce(c.BDCONTRCOL, 0) = 1 then 'contribuinte' else 'funcionario' end BDCONTRCOL, " +
         idCargaInicial(prDadosIniciais, "e", "c.BDIDTALVO", "BDIDTALVO") +
         " from VRH_EMP_TCOLCON c"
         " left outer join VW_VRH_EMP_TCOLCON_CAD COLCAD on"
         " (COLCAD.BDCODEMP = c.BDCODEMP and COLCAD.BDCODCOL = c.BDCODCOL)"
         " join TEMPRESAS e on (e.BDCODEMP = c.BDCODEMP and Upper(coalesce(e.BDTALVO, 'FALSE')) = 'TRUE')"
         // The worker's latest qualification.
         " left outer join VRH_EMP_TCOLCON_QC qc on (qc.BDCODEMP = c.BDCODEMP and qc.BDCODCOL = c.BDCODCOL) "
         "and"
         " (qc.bdcodqc = (select max(bdcodqc) from VRH_EMP_TCOLCON_QC where bdcodemp = qc.bdcodemp and "
         "bdcodcol = "
         "qc.bdcodcol))"
         " where c.BDSTATUSQC in (2, 3) " +
         filtroSql(" and (", prFiltro);
}

// BDMATRICULA takes the first non-null of BDMATRICULA and BDMATRICULASEMVINC, else an empty
// string, so the column is never null. There is no status condition, so every worker of a company
// whose BDTALVO reads TRUE comes out.
std::string Tjson_update_esocial_php::GetSQLDados(std::string_view prFiltro) {
  return "select coalesce(EMP.BDCODWEB, COL.BDCODEMP) BDCODEMPTALVO, COL.BDCODEMP, COL.BDCODCOL,"
         " coalesce(COL.BDMATRICULA, COL.BDMATRICULASEMVINC, '') BDMATRICULA"
         " from VRH_EMP_TCOLCON COL"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = COL.BDCODEMP)"
         " where (Upper(coalesce(EMP.BDTALVO, 'FALSE')) = 'TRUE')" +
         filtroSql(" and (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
