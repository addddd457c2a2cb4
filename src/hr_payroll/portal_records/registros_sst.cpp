/*
 * Describes each occupational health and safety record to the portal. Each record has a table of
 * its JSON member keys, an import line giving which of those keys a received row carries and in
 * what order, and a TDescricaoJson that binds keys, factory, portal script name, export query and
 * import line under the class name. The array setters hand a nested list member's name and the
 * received text to setaMembroArray. The three records with nested lists run the base GetString
 * treatment and then unquote their arrays. Each export query joins the record's table to the
 * worker and company tables and appends the caller's filter after " where (".
 */
#include "hr_payroll/portal_records/registros_sst.h"

#include "hr_payroll/portal_records/registros_comum.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Fourteen keys, the last holding the exams array that SetaAtestadoSaudeExame fills; the
// description imports every key, in this order.
constexpr CampoJson kAtestadoSaude[] = {
    {"empresaId"},
    {"lancamentoId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"vCodigo"},
    {"medicoId"},
    {"vMedicoId"},
    {"medicoResponsavelId"},
    {"vMedicoResponsavelId"},
    {"tipoId"},
    {"resultadoId"},
    {"reciboeSocial"},
    {"aAtestadoSaudeExame"},
};

// Thirty-five keys; the last two are the arrays filled by SetaParteAtingida and
// SetaAtestadoMedico, and no key holds a causing agent.
constexpr CampoJson kCat[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"catId"},
    {"afastamento"},
    {"catOrigem"},
    {"ultimoDia"},
    {"tipoId"},
    {"registroPolicial"},
    {"obito"},
    {"obitoData"},
    {"acidenteData"},
    {"acidenteHora"},
    {"horasTrabalhadas"},
    {"acidenteTipoId"},
    {"acidenteLocalId"},
    {"acidenteLocalEspecificacao"},
    {"acidenteLocalCnpj"},
    {"cidadeId"},
    {"situacaoGeradoraId"},
    {"acidenteDescricao"},
    {"enderecoAcidenteLogradouroTipoId"},
    {"enderecoAcidente"},
    {"enderecoAcidenteNumero"},
    {"enderecoAcidentePaisId"},
    {"enderecoAcidenteCodigoPostal"},
    {"enderecoAcidenteCep"},
    {"iniciativaEmissaoId"},
    {"enderecoAcidenteComplemento"},
    {"enderecoAcidenteBairro"},
    {"enderecoAcidenteUf"},
    {"reciboeSocial"},
    {"aParteAtingida"},
    {"aAtestadoMedico"},
};
// The keys without the place's tax number and state.
constexpr auto kLinhaCat = linhaDasChaves<33>(kCat, {"acidenteLocalCnpj", "enderecoAcidenteUf"});
// The count 33 passed to linhaDasChaves is kCat's 35 keys less the two left out, so adding or
// dropping a key in either list changes it.
constexpr LinhaImportacao kImportacaoCat{.valores = kLinhaCat};

// Sixteen keys in member order; the import line below lists the same sixteen in the received row's
// order.
constexpr CampoJson kExameToxicologico[] = {
    {"lancamentoId"},
    {"vLancamentoId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"empresaId"},
    {"tipo"},
    {"pendente"},
    {"recusa"},
    {"codigoExameMedico"},
    {"dataExame"},
    {"cnpjLaboratorio"},
    {"crm"},
    {"uf"},
    {"medicoId"},
    {"vMedicoId"},
    {"geraEvento2221"},
};
// Row order differs from member order: company and worker first, then vLancamentoId, the exam's
// data, and lancamentoId only after the state, followed by the doctor and geraEvento2221.
constexpr ValorImportacao kLinhaExameToxicologico[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"vLancamentoId"},
    {"dataExame"},
    {"cnpjLaboratorio"},
    {"tipo"},
    {"codigoExameMedico"},
    {"crm"},
    {"pendente"},
    {"recusa"},
    {"uf"},
    {"lancamentoId"},
    {"medicoId"},
    {"vMedicoId"},
    {"geraEvento2221"},
};
constexpr LinhaImportacao kImportacaoExameToxicologico{.valores = kLinhaExameToxicologico};
// Named as mantidosNoClear in the description, so Clear leaves vLancamentoId as it was while the
// other members are cleared.
constexpr std::string_view kMantidosExameToxicologico[] = {"vLancamentoId"};

// Imported with all keys in this order; its description sets no GetSQLDadosR.
constexpr CampoJson kTreinamento[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"treinamentoId"},
    {"ordemId"},
    {"certificadoData"},
    {"inicioTreinamentoData"},
    {"fimTreinamentoData"},
    {"validade"},
    {"fimValidade"},
    {"descricao"},
    {"codTreinamento"},
};

// Five keys, imported in this order; like training, its description sets no GetSQLDadosR.
constexpr CampoJson kEpi[] = {
    {"lancamentoId"}, {"vLancamentoId"}, {"descricao"}, {"certificado"}, {"epiDescricao"}};

// Fifteen keys; the last two are the arrays filled by SetaAgenteNocivo and
// SetaResponsavelRegistroAmbiental.
constexpr CampoJson kCondicaoAmbiental[] = {
    {"empresaId"},
    {"lancamentoId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"vLancamentoId"},
    {"dataInicioCondicao"},
    {"reciboeSocial"},
    {"localTrabalhoId"},
    {"centroCustoId"},
    {"departamentoId"},
    {"departamentoDescricao"},
    {"atividadeDescricao"},
    {"observacao"},
    {"aAgenteNocivo"},
    {"aResponsavelRegistroAmbiental"},
};
// The keys without the department's id.
constexpr auto kLinhaCondicaoAmbiental = linhaDasChaves<14>(kCondicaoAmbiental, {"departamentoId"});
// The count 14 is kCondicaoAmbiental's 15 keys less departamentoId; a change to either list
// changes it.
constexpr LinhaImportacao kImportacaoCondicaoAmbiental{.valores = kLinhaCondicaoAmbiental};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_atestado_saude_php::kDescricao{
    .nomeClasse = "Tjson_atestado_saude_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAtestadoSaude,
    .criar = criarObjeto<Tjson_atestado_saude_php>,
    .jsonName = "json_atestado_saude.php",
    .GetSQLDadosR = &Tjson_atestado_saude_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_cat_php::kDescricao{
    .nomeClasse = "Tjson_cat_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCat,
    .criar = criarObjeto<Tjson_cat_php>,
    .jsonName = "json_cat.php",
    .GetSQLDadosR = &Tjson_cat_php::GetSQLDadosR,
    .importacao = &kImportacaoCat,
};

// The only description here with mantidosNoClear, and the only one whose import line reorders the
// keys instead of taking them from the key table.
const TDescricaoJson Tjson_exame_toxicologico_php::kDescricao{
    .nomeClasse = "Tjson_exame_toxicologico_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kExameToxicologico,
    .criar = criarObjeto<Tjson_exame_toxicologico_php>,
    .jsonName = "json_exame_toxicologico.php",
    .GetSQLDadosR = &Tjson_exame_toxicologico_php::GetSQLDadosR,
    .importacao = &kImportacaoExameToxicologico,
    .mantidosNoClear = kMantidosExameToxicologico,
};

const TDescricaoJson Tjson_treinamento_php::kDescricao{
    .nomeClasse = "Tjson_treinamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kTreinamento,
    .criar = criarObjeto<Tjson_treinamento_php>,
    .jsonName = "json_treinamento.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_epi_php::kDescricao{
    .nomeClasse = "Tjson_epi_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kEpi,
    .criar = criarObjeto<Tjson_epi_php>,
    .jsonName = "json_epi.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_condicaoAmbientalTrabalho_php::kDescricao{
    .nomeClasse = "Tjson_condicaoAmbientalTrabalho_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCondicaoAmbiental,
    .criar = criarObjeto<Tjson_condicaoAmbientalTrabalho_php>,
    .jsonName = "json_condicaoAmbientalTrabalho.php",
    .GetSQLDadosR = &Tjson_condicaoAmbientalTrabalho_php::GetSQLDadosR,
    .importacao = &kImportacaoCondicaoAmbiental,
};

// --- array members ---

void Tjson_atestado_saude_php::SetaAtestadoSaudeExame(std::string_view prJSONString) {
  // The member name must match the key in kAtestadoSaude; the same holds for every setter below
  // and its own table.
  setaMembroArray(*this, "aAtestadoSaudeExame", prJSONString);
}

void Tjson_cat_php::SetaParteAtingida(std::string_view prJSONString) {
  setaMembroArray(*this, "aParteAtingida", prJSONString);
}

void Tjson_cat_php::SetaAtestadoMedico(std::string_view prJSONString) {
  setaMembroArray(*this, "aAtestadoMedico", prJSONString);
}

void Tjson_cat_php::SetaAgenteCausador(std::string_view) const {}

void Tjson_condicaoAmbientalTrabalho_php::SetaAgenteNocivo(std::string_view prJSONString) {
  setaMembroArray(*this, "aAgenteNocivo", prJSONString);
}

void Tjson_condicaoAmbientalTrabalho_php::SetaResponsavelRegistroAmbiental(std::string_view prJSONString) {
  setaMembroArray(*this, "aResponsavelRegistroAmbiental", prJSONString);
}

// The base treatment runs first, then desaspaArrays turns the array members written as quoted text
// into bare JSON arrays; the accident and environmental records repeat the same two steps.
void Tjson_atestado_saude_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  desaspaArrays(prJSONString);
}

void Tjson_cat_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  desaspaArrays(prJSONString);
}

void Tjson_condicaoAmbientalTrabalho_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  desaspaArrays(prJSONString);
}

// --- export queries ---

std::string Tjson_atestado_saude_php::GetSQLDados(std::string_view prFiltro) {
  // The examining doctor is an inner join, so a certificate whose BDCODMED matches no doctor is
  // left out; the PCMSO doctor is a left outer join and may come back null. A company without a
  // web code is sent under its own code.
  return "select coalesce(EMP.BDCODWEB, ASO.BDCODEMP) BDCODEMPTALVO, ASO.BDCODEMP, ASO.BDCODCOL, "
         "COL.BDIDTALVO, "
         "ASO.BDCODASO, ASO.BDIDASOTALVO, ASO.BDDTASO, ASO.BDCODMED, MED1.BDIDTALVO BDCODMEDTALVO, "
         "ASO.BDTPASO, "
         "ASO.BDRESULTASO, ASO.BDDATAVALIDADEASO, ASO.BDDIASVALIDADEASO, ASO.BDCODMEDRESPPCMSO, "
         "MED2.BDIDTALVO BDCODMEDRESPPCMSOTALVO, ASO.BDRECIBO, ASO.BDGEROUEVT, ASO.BDORIGEM "
         "from VRH_EMP_TCOL_ASO ASO "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = ASO.BDCODEMP and COL.BDCODCOL = ASO.BDCODCOL) "
         "join VRH_BASE_TMEDICOS MED1 on (MED1.BDCODMED = ASO.BDCODMED) "
         "left outer join VRH_BASE_TMEDICOS MED2 on (MED2.BDCODMED = ASO.BDCODMEDRESPPCMSO) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = ASO.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_cat_php::GetSQLDados(std::string_view prFiltro) {
  // The flags become 1 for 'FALSE' or null and 2 otherwise. The enumerations shift by one:
  // BDTIPOCAT 0 or null gives 1, 1 gives 2, 2 gives 3, anything else 0; BDINICIATIVA and
  // BDTIPOAFAST give 0 for -1, 1 for 0 or null, 2 for 1, 3 otherwise; BDLOCALACIDENTE gives 0 for
  // -1, 9 for 0 or null, and keeps any other value. The country is the constant 105. City, state,
  // street type and situation are outer joins and may be null.
  return "select coalesce(EMP.BDCODWEB, CAT.BDCODEMP) BDCODEMPTALVO, CAT.BDCODEMP, CAT.BDCODCOL, "
         "COL.BDIDTALVO, "
         "CAT.BDCHAVE, CAT.BDIDCATTALVO, CAT.BDDATAEMISSAO, CAT.BDDATAULTIMODIA, CAT.BDEMITENTE, "
         "CAT.BDNRCAT, "
         "case when coalesce(CAT.BDAFASTAMENTO, 'FALSE') = 'FALSE' then 1 else 2 end BDAFASTAMENTO, "
         "CAT.BDCATORIGEM, "
         "case coalesce(CAT.BDTIPOCAT, 0) when 2 then 3 when 1 then 2 when 0 then 1 else 0 end BDTIPOCAT, "
         "CAT.BDAREAACIDENTE, CAT.BDDESCACIDENTE, CAT.BDCODPOST, CAT.BDCEPCAT, CAT.BDCOMPLCAT, CAT.BDBAICAT, "
         "case coalesce(CAT.BDINICIATIVA, 0) when -1 then 0 when 0 then 1 when 1 then 2 else 3 end "
         "BDINICIATIVA, "
         "case when coalesce(CAT.BDREGPOLICIAL, 'FALSE') = 'FALSE' then 1 else 2 end BDREGPOLICIAL, "
         "case when coalesce(CAT.BDHOUVEOBITO, 'FALSE') = 'FALSE' then 1 else 2 end BDHOUVEOBITO, "
         "CAT.BDDATAOBITO, CAT.BDDATAACIDENTE, CAT.BDHORAACIDENTE, "
         "case coalesce(CAT.BDTIPOAFAST, 0) when -1 then 0 when 0 then 1 when 1 then 2 else 3 end "
         "BDTIPOAFAST, "
         "case coalesce(CAT.BDLOCALACIDENTE, 0) when -1 then 0 when 0 then 9 else "
         "coalesce(CAT.BDLOCALACIDENTE, 0) "
         "end BDLOCALACIDENTE, "
         "CAT.BDESPLOCALACIDENTE, CID.BDCODIBGE BDCODCID, SIT.BDCODSITGERESOC BDCODSITGER, "
         "LOGR.BDCODLOGR BDLOGRADLOCACID, CAT.BDENDLOCACID, CAT.BDNUMLOCACID, 105 BDPAISLOCALACID, "
         "UF.BDSIGLAUF, "
         "CAT.BDRECIBOESOC "
         "from VRH_EMP_TCAT CAT "
         "left outer join TCIDADE CID on (CID.BDCODCID = CAT.BDCODCID) "
         "left outer join TUF UF on (UF.BDCODUF = CID.BDCODUF) "
         "left outer join TLOGRADOURO LOGR on (LOGR.BDDESCLOGR = CAT.BDLOGRADLOCACID) "
         "left outer join TCAT_SITGERACTRAB SIT on (SIT.BDCODSITGER = CAT.BDCODSITGER) "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = CAT.BDCODEMP and COL.BDCODCOL = CAT.BDCODCOL) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = CAT.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_exame_toxicologico_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  // On the initial load the exam's own id goes out null, and idCargaInicial supplies the worker's
  // id column. Otherwise the exam's id and the worker's id, aliased BDIDTALVOCOL, are read
  // directly. Either form closes the select list, since the next text begins with " from".
  const std::string ids = prDadosIniciais ? "cast(null as integer) BDIDTALVO, " +
                                                idCargaInicial(true, "e", "col.BDIDTALVO", "BDIDTALVOCOL")
                                          : "exame.BDIDTALVO, col.BDIDTALVO BDIDTALVOCOL";
  // The doctor is an inner join, so an exam without a matching doctor is left out; the state is an
  // outer join and may be null.
  return "select coalesce(e.BDCODWEB, e.BDCODEMP) BDCODEMPTALVO, e.BDCODEMP, exame.BDCODCOL, uf.BDSIGLAUF, "
         "exame.BDDTEXAME, exame.BDCNPJ, exame.BDTIPOEXAME, exame.BDCODIGO, exame.BDCODEXAME, exame.BDCRM, "
         "exame.BDPENDENTEEXAME, exame.BDRECUSAEXAME, exame.BDCODMED, med.BDNOMMED, med.BDIDTALVO "
         "BDIDMEDTALVO, " +
         ids +
         " from VRH_EMP_TCOL_EXAME_TOX exame "
         "join TEMPRESAS e on (e.BDCODEMP = exame.BDCODEMP) "
         "join VRH_EMP_TCOLCON col on (col.BDCODEMP = exame.BDCODEMP and col.BDCODCOL = exame.BDCODCOL) "
         "join VRH_BASE_TMEDICOS med on (med.BDCODMED = exame.BDCODMED) "
         "left outer join TUF uf on (uf.BDCODUF = exame.BDCODUF)" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_condicaoAmbientalTrabalho_php::GetSQLDados(std::string_view prFiltro) {
  // Unlike the certificate and accident queries, this one keeps only companies whose BDTALVO reads
  // 'TRUE' in any letter case.
  return "select COALESCE(EMP.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, PPP.BDCODEMP, PPP.BDCODCOL, "
         "COL.BDIDTALVO, "
         "PPP.BDCHAVE, PPP.BDIDPPPTALVO, PPP.BDDATAINI, PPP.BDRECIBO, PPP.BDDESCATI, PPP.BDLOCALTRAB, "
         "PPP.BDTOMADOR, PPP.BDDESCSETOR, PPP.BDOBSERVACOES "
         "from VSST_EMP_CONDAMB PPP "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = PPP.BDCODEMP and COL.BDCODCOL = PPP.BDCODCOL) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = PPP.BDCODEMP and (UPPER(EMP.BDTALVO) = 'TRUE'))" +
         filtroSql(" where (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
