/*
 * Declares the field lists, import lines and descriptions of five portal records (dependants,
 * doctors, leave reasons, leaves and green-and-yellow contracts) and builds the SQL each one
 * exports. A description ties the class to its members, factory, endpoint and GetSQLDadosR. Every
 * description except the leave reason's also names an import line, which keeps its own key order
 * and may repeat or replace keys. The doctor adds a text operation of its own, and the
 * green-and-yellow record names the members it keeps on clear. Every query ends with the caller's
 * filter, appended through filtroSql after " where (".
 */
#include "hr_payroll/portal_records/registros_afastamento.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Twenty-two members; clienteId is the only one the import line below leaves out.
constexpr CampoJson kDependente[] = {
    {"clienteId"},
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"dependenteId"},
    {"vDependenteId"},
    {"cpf"},
    {"nome"},
    {"nascimentoData"},
    {"nascimentoLocal"},
    {"nascimentoCidadeId"},
    {"nascimentoCartorio"},
    {"nascimentoCertidaoEntregaData"},
    {"nascimentoRegistro"},
    {"tipoDependenteId"},
    {"dependenciaId"},
    {"matricula"},
    {"ehInvalido"},
    {"livroNumero"},
    {"folhaNumero"},
    {"dependenteIrrf"},
    {"descricaoDependencia"},
};
// The payroll import reads the kind of dependency in three further places.
constexpr ValorImportacao kLinhaDependente[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"dependenteId"},
    {"vDependenteId"},
    {"cpf"},
    {"nome"},
    {"nascimentoData"},
    {"nascimentoLocal"},
    {"nascimentoCidadeId"},
    {"nascimentoCartorio"},
    {"nascimentoCertidaoEntregaData"},
    {"nascimentoRegistro"},
    {"tipoDependenteId"},
    {"dependenciaId"},
    {"matricula"},
    {"ehInvalido"},
    {"livroNumero"},
    {"folhaNumero"},
    {"dependenciaId"},
    {"dependenciaId"},
    {"dependenciaId"},
    {"dependenteIrrf"},
    {"descricaoDependencia"},
};
// Sets only the values and leaves the line's other options at their defaults.
constexpr LinhaImportacao kImportacaoDependente{.valores = kLinhaDependente};

// Nine members; the import line below reads the same nine keys but moves cpf to fourth place.
constexpr CampoJson kMedico[] = {
    {"medicoId"}, {"vMedicoId"}, {"nome"},  {"orgaoClasse"}, {"telefoneDDD"},
    {"telefone"}, {"crm"},       {"crmUf"}, {"cpf"},
};
constexpr ValorImportacao kLinhaMedico[] = {
    {"medicoId"},    {"vMedicoId"}, {"nome"}, {"cpf"},   {"orgaoClasse"},
    {"telefoneDDD"}, {"telefone"},  {"crm"},  {"crmUf"},
};
// The only import line in this file that sets separadorNoFim to false.
constexpr LinhaImportacao kImportacaoMedico{.valores = kLinhaMedico, .separadorNoFim = false};
// The one key whose member the doctor's own text operation strips when it is empty.
constexpr std::string_view kCpf[] = {"cpf"};

// Five members; the description below gives this record no import line.
constexpr CampoJson kMotivoAfastamento[] = {
    {"motivoId"}, {"descricao"}, {"carencia"}, {"estabilidadeGrupo"}, {"motivoESocialId"},
};

// Thirty-two members. The worker's key is spelled FuncionarioContribuinteId with a capital F,
// unlike the dependant's. Both diasAtestado and qtdDiasAtestado are members, and so are the six
// historicoItem_ keys.
constexpr CampoJson kAfastamento[] = {
    {"empresaId"},
    {"vFuncionarioContribuinteId"},
    {"FuncionarioContribuinteId"},
    {"motivoId"},
    {"inicioAtestado"},
    {"inicioAfastamento"},
    {"medicoId"},
    {"vMedicoId"},
    {"fimAfastamento"},
    {"diasAfastado"},
    {"estabilidade"},
    {"tipoAcidente"},
    {"codigoCid"},
    {"lancamentoId"},
    {"diasAtestado"},
    {"lancamentoDataInicial"},
    {"qtdDiasAtestado"},
    {"atestadoDataFinal"},
    {"ehRecorrente"},
    {"afastamentoDataPericia"},
    {"afastamentoNumeroBeneficio"},
    {"ehDeferido"},
    {"dataParto"},
    {"estabilidadeDataFinal"},
    {"sindicatoId"},
    {"observacao"},
    {"historicoItem_afastamentoId"},
    {"historicoItem_codigoSituacao"},
    {"historicoItem_codigoDescricaoSituacao"},
    {"historicoItem_AtestadoDataInicial"},
    {"historicoItem_AtestadoQtdDias"},
    {"historicoItem_AtestadoDataFinal"},
};
// The reason goes again at the end; the history items stay out.
constexpr ValorImportacao kLinhaAfastamento[] = {
    {"empresaId"},
    {"FuncionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"motivoId"},
    {"lancamentoDataInicial"},
    {"medicoId"},
    {"vMedicoId"},
    {"estabilidade"},
    {"tipoAcidente"},
    {"codigoCid"},
    {"qtdDiasAtestado"},
    {"inicioAtestado"},
    {"diasAtestado"},
    {"atestadoDataFinal"},
    {"ehRecorrente"},
    {"inicioAfastamento"},
    {"diasAfastado"},
    {"fimAfastamento"},
    {"ehDeferido"},
    {"afastamentoDataPericia"},
    {"afastamentoNumeroBeneficio"},
    {"dataParto"},
    {"estabilidadeDataFinal"},
    {"sindicatoId"},
    {"observacao"},
    {"motivoId"},
};
// Reads 27 values: the 26 members that are not history items, in the line's own order, and then
// the reason again.
constexpr LinhaImportacao kImportacaoAfastamento{.valores = kLinhaAfastamento};

constexpr CampoJson kVerdeAmarelo[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"id"},
    {"vId"},
    {"dataInicio"},
    {"dataFim"},
    {"dias"},
};
// The worker's and the contract's own ids are not the import's.
constexpr ValorImportacao kLinhaVerdeAmarelo[] = {
    {"empresaId"},
    constanteImportacao(""),
    {"vFuncionarioContribuinteId"},
    constanteImportacao(""),
    {"vId"},
    {"dataInicio"},
    {"dataFim"},
    {"dias"},
};
constexpr LinhaImportacao kImportacaoVerdeAmarelo{.valores = kLinhaVerdeAmarelo};
// The same two keys the import line replaces with constanteImportacao(""), given to the
// description as mantidosNoClear.
constexpr std::string_view kMantidosVerdeAmarelo[] = {"funcionarioContribuinteId", "id"};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_dependente_php::kDescricao{
    .nomeClasse = "Tjson_dependente_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kDependente,
    .criar = criarObjeto<Tjson_dependente_php>,
    .jsonName = "json_dependente.php",
    .GetSQLDadosR = &Tjson_dependente_php::GetSQLDadosR,
    .importacao = &kImportacaoDependente,
};

const TDescricaoJson Tjson_medico_php::kDescricao{
    .nomeClasse = "Tjson_medico_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kMedico,
    .criar = criarObjeto<Tjson_medico_php>,
    .jsonName = "json_medico.php",
    .GetSQLDadosR = &Tjson_medico_php::GetSQLDadosR,
    .importacao = &kImportacaoMedico,
};

// The only description in this file without an .importacao.
const TDescricaoJson Tjson_motivo_afastamento_php::kDescricao{
    .nomeClasse = "Tjson_motivo_afastamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kMotivoAfastamento,
    .criar = criarObjeto<Tjson_motivo_afastamento_php>,
    .jsonName = "json_motivo_afastamento.php",
    .GetSQLDadosR = &Tjson_motivo_afastamento_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_afastamento_php::kDescricao{
    .nomeClasse = "Tjson_afastamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAfastamento,
    .criar = criarObjeto<Tjson_afastamento_php>,
    .jsonName = "json_afastamento.php",
    .GetSQLDadosR = &Tjson_afastamento_php::GetSQLDadosR,
    .importacao = &kImportacaoAfastamento,
};

// The only description in this file that sets mantidosNoClear.
const TDescricaoJson Tjson_verde_amarelo_php::kDescricao{
    .nomeClasse = "Tjson_verde_amarelo_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kVerdeAmarelo,
    .criar = criarObjeto<Tjson_verde_amarelo_php>,
    .jsonName = "json_verde_amarelo.php",
    .GetSQLDadosR = &Tjson_verde_amarelo_php::GetSQLDadosR,
    .importacao = &kImportacaoVerdeAmarelo,
    .mantidosNoClear = kMantidosVerdeAmarelo,
};

// Runs only removeMembrosVazios with kCpf; the base's hook is not called here.
void Tjson_medico_php::TrataParticularidadesNoGetString(std::string& prJSONString) {
  removeMembrosVazios(prJSONString, kCpf);
}

// --- export queries ---

std::string Tjson_dependente_php::GetSQLDados(bool prDadosIniciais, bool prSomenteLeitura,
                                              std::string_view prFiltro) {
  // prSomenteLeitura puts the local company code in BDCODEMPTALVO; otherwise the portal code goes
  // there, with the local one as fallback. The worker's portal id goes out as BDIDTALVOCOL and the
  // dependant's as BDIDTALVO, both through idCargaInicial. The worker and company joins are inner,
  // so a dependant without a contract row is dropped, and a missing city gives a null BDCODCID. No
  // BDTALVO check is made, so only the filter narrows the companies.
  return std::string("select ") +
         (prSomenteLeitura ? "DEP.BDCODEMP BDCODEMPTALVO"
                           : "COALESCE(EMP.BDCODWEB, DEP.BDCODEMP) BDCODEMPTALVO") +
         ", DEP.BDCODEMP, DEP.BDCODCOL, DEP.BDCODDPN, CIDDPN.BDCODIBGE BDCODCID, DEP.BDNOMEDPN, "
         "DEP.BDDATANASCDPN, DEP.BDCARTDPN, DEP.BDREGDPN, DEP.BDLIVDPN, DEP.BDFOLDPN, DEP.BDDATAENTREDPN, "
         "DEP.BDDATABAUXADPN, DEP.BDDPN, DEP.BDPARENESCODPN, DEP.BDINVALIDODPN, DEP.BDCPFDPN, "
         "DEP.BDREFIRDPN, "
         "DEP.BDMATRICULADPN, DEP.BDCODTIPO, DEP.BDTIPODEPESOCIAL, DEP.BDUNIVERSITARIO, DEP.BDSTATUS_ES, "
         "DEP.BDDATA_ES, DEP.BDCONVMEDDPN, DEP.BDSALFAMDPN, DEP.BDDEPIRDPN, DEP.BDDESCRDEPDPN, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVOCOL") + ", " +
         idCargaInicial(prDadosIniciais, "EMP", "DEP.BDIDTALVO", "BDIDTALVO") +
         " from VW_VRH_EMP_TDEP_REF DEP"
         " join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = DEP.BDCODEMP and COL.BDCODCOL = DEP.BDCODCOL)"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = DEP.BDCODEMP)"
         " left outer join TCIDADE CIDDPN on (CIDDPN.BDCODCID = DEP.BDCODCID)" +
         filtroSql(" where (", prFiltro);
}

// Reads no company table, so every doctor comes out. A first load sends a null integer BDIDTALVO
// instead of the stored id, and a doctor with no state row gets a null BDUFCRM.
std::string Tjson_medico_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  return std::string(
             "select MED.BDCODMED, MED.BDNOMMED, MED.BDCRM, MED.BDCODUF, MED.BDDDD, MED.BDTELEFONE, "
             "MED.BDDDDCELULAR, MED.BDCELULAR, MED.BDCPFMED, MED.BDORGAOCLASSE, MED.BDNUMMED, UF.BDSIGLAUF "
             "BDUFCRM, ") +
         (prDadosIniciais ? "CAST(null as integer) BDIDTALVO" : "MED.BDIDTALVO") +
         " from VRH_BASE_TMEDICOS MED"
         " left outer join TUF UF on (UF.BDCODUF = MED.BDCODUF)" +
         filtroSql(" where (", prFiltro);
}

// Each reason joins only its dated row with the latest BDDATASTD, so a reason with no dated row
// keeps a null BDCARENSIT and BDCODMOTESSIT. In the group mapping, payroll group 8 becomes 2, 1
// becomes 7 and 11 becomes 15, while 12 or a null group falls to 1.
std::string Tjson_motivo_afastamento_php::GetSQLDados(std::string_view prFiltro) {
  return "select ps.BDCODSIT, ps.BDDESCSIT, dia.BDCARENSIT,"
         // The payroll's leave group as the portal numbers it.
         " case ps.BDGRUPOSIT when 8 then 2 when 2 then 3 when 3 then 4 when 4 then 5 when 5 then 6"
         " when 1 then 7 when 6 then 8 when 7 then 9 when 9 then 10 when 10 then 13 when 11 then 15"
         " else 1 end BDGRUPOSIT,"
         " dia.BDCODMOTESSIT"
         " from VRH_BASE_TPREPSIT ps"
         " left outer join VRH_BASE_TPREPSIT_DIA dia on (dia.BDCODSIT = ps.BDCODSIT) and dia.BDDATASTD = ("
         " select max(BDDATASTD) BDDATASTD from VRH_BASE_TPREPSIT_DIA d where d.BDCODSIT = ps.BDCODSIT group "
         "by "
         "d.BDCODSIT)" +
         filtroSql(" where (", prFiltro);
}

// Only companies whose BDTALVO upper-cases to TRUE take part; a null BDTALVO fails the comparison.
// BDIDTALVO here is the worker's id through idCargaInicial, while the doctor's BDIDMEDTALVO comes
// straight from the doctor row whatever prDadosIniciais is. BDCODSIT carries the auxiliary reason
// code, and the row's own code goes out as BDCODSITNIVRA. BDAFASTDECORRENTE is 'TRUE' exactly when
// the SP_SIT_DEC_TALVO join yields a certificate start date, so a leave with no match reads
// 'FALSE'.
std::string Tjson_afastamento_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  return "select COALESCE(EMP.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, SIT.BDCODEMP, SIT.BDCODCOL, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVO") +
         ", SIT.BDCODSITAUX BDCODSIT, SIT.BDDATAINISEFIP, SIT.BDDATAINIAFASTAUX BDDATAINISIT,"
         " SIT.BDDATAFIMAFASTAUX BDDATAFIMSIT, MED.BDIDTALVO BDIDMEDTALVO, MED.BDCODMED, SIT.BDDATAESTAB,"
         " SIT.BDDIASAFASTAUX BDDIASSIT, SIT.BDTIPOACID, SIT.BDCODDOE, SIT.BDDIASATESTADO, CID.BDCODTCID,"
         " SIT.BDDATAINIATESTADOAUX, SIT.BDDIASATESTADOAUX, SIT.BDDATAFIMATESTADOAUX,"
         " case when SITDEC.BDDATAINIATES is not null then 'TRUE' else 'FALSE' end BDAFASTDECORRENTE,"
         " SIT.BDDATAPERICIASIT, SIT.BDNBENEFICIOSIT, SIT.BDBENEFDEFERIDO, SIT.BDDATAPARTOSIT, "
         "SIT.BDCODSINTRAB,"
         " SIT.BDOBSERVACAO, SIT.BDDIASDOCUMENTO, SITDEC.BDDATAINIATES, SITDEC.BDCODSITDEC, "
         "SITDEC.BDDESCSITDEC,"
         " SITDEC.BDQTDDIASATESTADO, SITDEC.BDDATAFIMATES, SITDEC.BDIDTALVODEC, SIT.BDCODSIT BDCODSITNIVRA"
         " from VRH_EMP_TSITCOL SIT"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = SIT.BDCODEMP) and (UPPER(EMP.BDTALVO) = 'TRUE')"
         " join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = SIT.BDCODEMP and COL.BDCODCOL = SIT.BDCODCOL)"
         " left outer join VRH_BASE_TDOENCAS CID on (CID.BDCODDOE = SIT.BDCODDOE)"
         " left outer join VRH_BASE_TPREPSIT PREPSIT on (PREPSIT.BDCODSIT = SIT.BDCODSIT)"
         // The leave this one follows from.
         " left outer join SP_SIT_DEC_TALVO(SIT.BDCODEMP, SIT.BDCODCOL, SIT.BDDATAINISEFIP) SITDEC on"
         " (SITDEC.BDCODEMP = SIT.BDCODEMP and SITDEC.BDCODCOL = SIT.BDCODCOL and"
         " SITDEC.BDDATAINISEFIP = SIT.BDDATAINISEFIP)"
         " left outer join VRH_BASE_TMEDICOS MED on (MED.BDCODMED = SIT.BDCODMED)" +
         filtroSql(" where (", prFiltro);
}

// The worker's portal id goes out as BDCODCOLTALVO and the contract's as BDIDTALVO. Both joins are
// inner, so a contract without its company or contract row is dropped, and no BDTALVO check is
// made.
std::string Tjson_verde_amarelo_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  return "select coalesce(EMP.BDCODWEB, Contrato.BDCODEMP) BDCODEMPTALVO, Contrato.BDCODEMP, "
         "Contrato.BDCODCOL, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDCODCOLTALVO") + ", " +
         idCargaInicial(prDadosIniciais, "EMP", "Contrato.BDIDTALVO", "BDIDTALVO") +
         ", Contrato.BDCODCONT, Contrato.BDDATAINI, Contrato.BDDATAFIM, Contrato.BDDIASPRAZO"
         " from VRH_EMP_TVERDE_AMARELO Contrato"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = Contrato.BDCODEMP)"
         " join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = Contrato.BDCODEMP and COL.BDCODCOL = "
         "Contrato.BDCODCOL)" +
         filtroSql(" where (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
