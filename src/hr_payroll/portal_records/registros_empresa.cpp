/*
 * Registers the company's own record and the reference tables the portal reads beside it:
 * accident-report catalogues, bank agencies, company-bank links, holidays, cost centres, process
 * e-mails, and the exemption, renewal and lawsuit records. Each TDescricaoJson ties a class to its
 * key list, factory and portal script name. Most add a builder of the export query; the exemption,
 * renewal and lawsuit records add only an import line of every key, and the causing-agent
 * catalogue has neither. The queries that join TEMPRESAS report coalesce(BDCODWEB, BDCODEMP) as
 * BDCODEMPTALVO next to the desktop's own code, and keep only companies whose BDTALVO reads TRUE.
 */
#include "hr_payroll/portal_records/registros_empresa.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Nineteen keys, against the twenty columns the company query selects, with BDCODEMPTALVO and
// BDCODEMP both among them.
constexpr CampoJson kEmpresa[] = {
    {"empresaId"},
    {"nome"},
    {"cnpj"},
    {"endereco"},
    {"numero"},
    {"complemento"},
    {"bairro"},
    {"cidadeId"},
    {"cep"},
    {"foneDDD"},
    {"fone"},
    {"especie"},
    {"email"},
    {"diaFechamentoMes"},
    {"logradouroTipoId"},
    {"logomarca"},
    {"nomeLogomarca"},
    {"eSocial"},
    {"sistema"},
};
// Given to the descriptor as mantidosNoClear, so the sistema member is listed apart from the
// others; the query fills it with a constant text.
constexpr std::string_view kMantidosEmpresa[] = {"sistema"};

// Neither an export query nor an import line is set for this catalogue.
constexpr CampoJson kAgenteCausador[] = {{"agenteCausadorId"}, {"descricao"}};

// Nineteen keys; the agency query also selects nineteen columns, with the bank's BDCODFEBRABAN
// appearing twice, once renamed BDCODBAN.
constexpr CampoJson kBancoAgencia[] = {
    {"agenciaId"},
    {"descricao"},
    {"codigoFebraban"},
    {"numeroAgencia"},
    {"digito"},
    {"enderecoCidadeId"},
    {"enderecoCep"},
    {"enderecoLogradouroId"},
    {"endereco"},
    {"enderecoNumero"},
    {"enderecoComplemento"},
    {"enderecoBairro"},
    {"bancoId"},
    {"nomeAgencia"},
    {"dddFone"},
    {"fone"},
    {"dddCelular"},
    {"celular"},
    {"email"},
};

// The link query selects four columns for these three keys, the portal and desktop company codes
// among them.
constexpr CampoJson kVinculoEmpresaBanco[] = {{"empresaId"}, {"bancoId"}, {"agenciaId"}};
constexpr CampoJson kParteAtingida[] = {{"corpoParteAtingidaId"}, {"descricao"}};
constexpr CampoJson kSituacaoGeradora[] = {{"situacaoGeradoraId"}, {"descricao"}};
// The holiday procedure's rows give the two company codes, the date and a description cut to 36
// characters.
constexpr CampoJson kFeriado[] = {{"empresaId"}, {"data"}, {"descricao"}};
// Both cost-centre queries select five columns: the two company codes, centre, plan type and name.
constexpr CampoJson kCentroCusto[] = {{"empresaId"}, {"centroCustoId"}, {"nome"}};
// The e-mail query selects every column the procedure returns.
constexpr CampoJson kProcessoEmail[] = {{"empresaId"}, {"codigoProcessoId"}, {"email"}};

// An import-only record: its descriptor points at kLinhaTodasAsChaves and sets no export query.
constexpr CampoJson kIsencao[] = {{"empresaId"},
                                  {"sequencial"},
                                  {"orgaoResponsavelId"},
                                  {"certificadoNumero"},
                                  {"certificadoEmissaoData"},
                                  {"certificadoVencimentoData"}};

constexpr CampoJson kRenovacao[] = {
    {"empresaId"}, {"lancamentoId"}, {"renovacaoProtocoloNumero"}, {"renovacaoProtocoloData"},
    {"douData"},   {"douPagina"}};

// Eleven keys, sent through the every-key import line like the exemption records.
constexpr CampoJson kProcessoJudicial[] = {
    {"empresaId"},         {"lancamentoId"}, {"processoNumero"},      {"processoTipoId"},
    {"processoNivelId"},   {"descricao"},    {"indicativoDecisaoId"}, {"cidadeId"},
    {"varaIdentificacao"}, {"autoriaId"},    {"extensaoDecisaoId"},
};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_empresa_php::kDescricao{
    .nomeClasse = "Tjson_empresa_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kEmpresa,
    .criar = criarObjeto<Tjson_empresa_php>,
    .jsonName = "json_empresa.php",
    .GetSQLDadosR = &Tjson_empresa_php::GetSQLDadosR,
    .mantidosNoClear = kMantidosEmpresa,
};

const TDescricaoJson Tjson_agente_causador_cat_php::kDescricao{
    .nomeClasse = "Tjson_agente_causador_cat_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAgenteCausador,
    .criar = criarObjeto<Tjson_agente_causador_cat_php>,
    .jsonName = "json_agente_causador_cat.php",
};

const TDescricaoJson Tjson_banco_agencia_php::kDescricao{
    .nomeClasse = "Tjson_banco_agencia_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kBancoAgencia,
    .criar = criarObjeto<Tjson_banco_agencia_php>,
    .jsonName = "json_banco_agencia.php",
    .GetSQLDadosR = &Tjson_banco_agencia_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_vinculo_empresa_banco_php::kDescricao{
    .nomeClasse = "Tjson_vinculo_empresa_banco_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kVinculoEmpresaBanco,
    .criar = criarObjeto<Tjson_vinculo_empresa_banco_php>,
    .jsonName = "json_vinculo_empresa_banco.php",
    .GetSQLDadosR = &Tjson_vinculo_empresa_banco_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_parte_atingida_cat_php::kDescricao{
    .nomeClasse = "Tjson_parte_atingida_cat_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kParteAtingida,
    .criar = criarObjeto<Tjson_parte_atingida_cat_php>,
    .jsonName = "json_parte_atingida_cat.php",
    .GetSQLDadosR = &Tjson_parte_atingida_cat_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_situacao_geradora_cat_php::kDescricao{
    .nomeClasse = "Tjson_situacao_geradora_cat_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kSituacaoGeradora,
    .criar = criarObjeto<Tjson_situacao_geradora_cat_php>,
    .jsonName = "json_situacao_geradora_cat.php",
    .GetSQLDadosR = &Tjson_situacao_geradora_cat_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_feriado_php::kDescricao{
    .nomeClasse = "Tjson_feriado_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFeriado,
    .criar = criarObjeto<Tjson_feriado_php>,
    .jsonName = "json_feriado.php",
    .GetSQLDadosR = &Tjson_feriado_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_centro_custo_php::kDescricao{
    .nomeClasse = "Tjson_centro_custo_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCentroCusto,
    .criar = criarObjeto<Tjson_centro_custo_php>,
    .jsonName = "json_centro_custo.php",
    .GetSQLDadosR = &Tjson_centro_custo_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_processo_email_php::kDescricao{
    .nomeClasse = "Tjson_processo_email_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kProcessoEmail,
    .criar = criarObjeto<Tjson_processo_email_php>,
    .jsonName = "json_processo_email.php",
    .GetSQLDadosR = &Tjson_processo_email_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_isencao_empresa_php::kDescricao{
    .nomeClasse = "Tjson_isencao_empresa_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kIsencao,
    .criar = criarObjeto<Tjson_isencao_empresa_php>,
    .jsonName = "json_isencao_empresa.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_isencao_empresa_renovacao_php::kDescricao{
    .nomeClasse = "Tjson_isencao_empresa_renovacao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kRenovacao,
    .criar = criarObjeto<Tjson_isencao_empresa_renovacao_php>,
    .jsonName = "json_isencao_empresa_renovacao.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_processo_judicial_php::kDescricao{
    .nomeClasse = "Tjson_processo_judicial_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kProcessoJudicial,
    .criar = criarObjeto<Tjson_processo_judicial_php>,
    .jsonName = "json_processo_judicial.php",
    .importacao = &kLinhaTodasAsChaves,
};

// --- export queries ---

std::string Tjson_empresa_php::GetSQLDados(std::string_view prFiltro) {
  // Inner joins to the reference view, the calculation view and the federal parameters drop a
  // company missing any of them, and the federal row must match the reference row's BDREFEMP. A
  // blank or null street number goes as 'S/N', and an unmatched street type as 1. A BDOPCAOESOCIAL
  // other than 1, null included, goes as 'Não', and every row carries the same fixed text as
  // BDSISTEMA.
  return "select coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, ref.BDNOMEMP, "
         "emp.BDCNPJEMP, "
         "ref.BDENDEMP, "
         "case when trim(coalesce(ref.BDNUMEMP, '')) = '' then 'S/N' else ref.BDNUMEMP end BDNUMEMP, "
         "ref.BDCOMPLEMP, ref.BDBAIEMP, cid.BDCODIBGE, ref.BDCEPEMP, ref.BDDDDEMP, ref.BDFONEEMP, "
         "esp.BDINDATIV, "
         "ref.BDEMAILEMP, calc.BDFECHAMESEMP, coalesce(log.BDCODLOGR, 1) BDLOGREMP, img.BDLOGOEMP, "
         "esp.BDDESCRICAO, "
         "case when fas.BDOPCAOESOCIAL = 1 then 'Sim' else 'Não' end BDOPCAOESOCIAL, "
         "'nivra' BDSISTEMA "
         "from TEMPRESAS emp "
         "join VW_TEMPRESAS_REF ref on ref.BDCODEMP = emp.BDCODEMP "
         "join VW_VRHF_BASE_TEMPCALC calc on calc.BDCODEMP = ref.BDCODEMP "
         "join VEF_BASE_TEMPPARFED fed on fed.BDCODEMP = ref.BDCODEMP and fed.BDREFEMP = ref.BDREFEMP "
         "left outer join TCIDADE cid on cid.BDCODCID = ref.BDCODCID "
         "left outer join VEF_BASE_TTABINDATIV esp on esp.BDINDATIV = fed.BDINDATIV "
         "left outer join TLOGRADOURO log on (Upper(log.BDDESCLOGR) = Upper(ref.BDLOGREMP)) "
         "left outer join TEMPRESAS_IMG img on (img.bdcodemp = emp.bdcodemp) "
         "left outer join VRH_ESOCIAL_TFASEAMENTO FAS on FAS.BDCODEMP = EMP.BDCODEMP "
         "where upper(emp.BDTALVO) = 'TRUE'" +
         filtroSql(" and (", prFiltro);
}

std::string Tjson_banco_agencia_php::GetSQLDados(std::string_view prFiltro) {
  // The bank's BDCODFEBRABAN serves as both BDCODBAN and BDCODFEBRABAN. Distinct removes repeats,
  // and banks with a null code, a code of 0 or below, or no agency drop out.
  return "select distinct b.BDCODFEBRABAN BDCODBAN, f.BDNOMEFEBRABAN BDNOMBAN, b.BDCODFEBRABAN, ag.BDCODAG, "
         "ag.BDNOMAG, ag.BDCODAGBAN, ag.BDCODAGBANDV, cid.BDCODIBGE, ag.BDCEPAG, "
         "coalesce(log.BDCODLOGR, 1) BDLOGRAG, ag.BDENDAG, ag.BDNUMAG, ag.BDCOMPLAG, ag.BDBAIAG, "
         "ag.BDDDDFONEAG, "
         "ag.BDFONEAG, ag.BDDDDFAXAG, ag.BDFAXAG, ag.BDEMAILAG "
         "from TBANCOS b "
         "join TBANCOS_AG ag on b.BDCODBAN = ag.BDCODBAN "
         "join TBANCOS_FEBRABAN f on f.BDCODFEBRABAN = b.BDCODFEBRABAN "
         "left outer join TCIDADE cid on cid.BDCODCID = ag.BDCODCID "
         "left outer join TLOGRADOURO log on (Upper(log.BDDESCLOGR) = Upper(ag.BDLOGRAG)) "
         "where b.BDCODFEBRABAN > 0 " +
         filtroSql(" and (", prFiltro);
}

std::string Tjson_vinculo_empresa_banco_php::GetSQLDados(std::string_view prFiltro) {
  // COALESCE turns a null bank or agency into 0, so the > 0 tests drop it; distinct leaves one row
  // per company, bank and agency.
  return "select distinct coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, "
         "b.BDCODFEBRABAN BDCODBAN, col.BDCODAG "
         "from VRHF_EMP_TCOLCON_BANCO col "
         "join TBANCOS b on b.BDCODBAN = col.BDCODBAN "
         "join TEMPRESAS emp on emp.BDCODEMP = col.BDCODEMP "
         "where upper(emp.BDTALVO) = 'TRUE' and COALESCE(col.BDCODBAN, 0) > 0 and COALESCE(col.BDCODAG, 0) > "
         "0 " +
         filtroSql(" and (", prFiltro);
}

std::string Tjson_parte_atingida_cat_php::GetSQLDados(std::string_view prFiltro) {
  // Every column of the table goes out as it stands.
  return "select * from TCAT_PCORPOATINGIDA" + filtroSql(" where (", prFiltro);
}

std::string Tjson_situacao_geradora_cat_php::GetSQLDados(std::string_view prFiltro) {
  return "select * from TCAT_SITGERACTRAB " + filtroSql(" where (", prFiltro);
}

// The procedure takes the year followed by 01, the year followed by 12, and the union code. prAno
// 2024 with prCodSind 0 gives SP_TFERIADOS_TALVO(202401, 202412, null), since any code not above 0
// goes as null.
std::string Tjson_feriado_php::GetSQLDados(int32_t prAno, std::string_view prFiltro, int32_t prCodSind) {
  const std::string ano = std::to_string(prAno);
  const std::string sindicato = prCodSind > 0 ? std::to_string(prCodSind) : "null";
  return "select  fs.BDCODEMPTALVO, fs.BDCODEMP, fs.BDDATAFER, SUBSTRING(fs.BDDESCFER FROM 1 FOR 36) "
         "BDDESCFER "
         "from SP_TFERIADOS_TALVO(" +
         ano + "01, " + ano + "12, " + sindicato + ") fs " + filtroSql(" where (", prFiltro);
}

// With prPorPlano, the query reads every centre named by any reference row of a company. Otherwise
// it reads only the centres of entries in VRHF_EMP_TPREPFN that match the centre of the company's
// latest reference, max BDREFEMP. Both read a null company flag as FALSE. The first query already
// has a where clause, so its filter goes after " and ("; the second has none and opens with "
// where (".
std::string Tjson_centro_custo_php::GetSQLDados(bool prPorPlano, std::string_view prFiltro) {
  // The custom name when it has more than blanks, else the plan's own.
  static constexpr std::string_view kNome =
      "case when trim(coalesce(CUSTOM.BDNOMETOM, '')) <> '' then CUSTOM.BDNOMETOM else C.BDNOMCTA end "
      "BDNOMCTA ";
  if (prPorPlano)
    return "select coalesce(E.BDCODWEB, E.BDCODEMP) BDCODEMPTALVO, E.BDCODEMP, C.BDCODCENTRO, C.BDCODTPCC, " +
           std::string(kNome) +
           "from ( select BDCODEMP, BDCODCENTROS from TEMPRESAS_REF group by BDCODEMP, BDCODCENTROS) ER "
           "join CENTROS_TPCC C on C.BDCODCENTRO = ER.BDCODCENTROS "
           "join TEMPRESAS E on E.BDCODEMP = ER.BDCODEMP "
           "left outer join VRH_BASE_TCUSTOM CUSTOM on "
           "(CUSTOM.BDCODCENTRO = C.BDCODCENTRO and CUSTOM.BDCODTPCC = C.BDCODTPCC) "
           "where upper(coalesce(E.BDTALVO, 'FALSE')) = 'TRUE' " +
           filtroSql(" and (", prFiltro);
  return "select coalesce(E.BDCODWEB, E.BDCODEMP) BDCODEMPTALVO, E.BDCODEMP, C.BDCODCENTRO, C.BDCODTPCC, " +
         std::string(kNome) +
         "from CENTROS_TPCC c "
         "join (select distinct BDCODEMP, BDCODCENTRO from VRHF_EMP_TPREPFN ) PFN on (PFN.BDCODCENTRO = "
         "c.BDCODCENTRO) "
         "join ( select BDCODEMP, max(BDREFEMP) as BDREFEMP from TEMPRESAS_REF group by BDCODEMP ) ER "
         "on (ER.BDCODEMP = PFN.BDCODEMP) "
         "join TEMPRESAS_REF EMPR on (EMPR.BDCODEMP = ER.BDCODEMP and EMPR.BDREFEMP = ER.BDREFEMP "
         "and EMPR.BDCODCENTROS = PFN.BDCODCENTRO) "
         "join TEMPRESAS e on (e.BDCODEMP = PFN.BDCODEMP and upper(coalesce(e.BDTALVO, 'FALSE')) = 'TRUE') "
         "left outer join VRH_BASE_TCUSTOM CUSTOM on "
         "(CUSTOM.BDCODCENTRO = C.BDCODCENTRO and CUSTOM.BDCODTPCC = C.BDCODTPCC) " +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_processo_email_php::GetSQLDados(std::string_view prFiltro) {
  // Here prFiltro is not a where clause but the procedure's single argument, put in as written;
  // empty text sends null.
  return "select * from SP_VRH_EMAILS_TALVOSOCIAL(" + std::string(prFiltro.empty() ? "null" : prFiltro) + ")";
}

}  // namespace zyn::hr_payroll::portal_records
