// The later portal records: the time-clock calculation's JSON and its
// items, the array setters and their unquoting, the health-plan charge's
// writer and flag, and the import lines whose order departs from the keys.

#include <gtest/gtest.h>

#include <algorithm>

#include "hr_payroll/portal_records/registros_comum.h"
#include "hr_payroll/portal_records/registros_contrato.h"
#include "hr_payroll/portal_records/registros_ferias.h"
#include "hr_payroll/portal_records/registros_lancamento.h"
#include "hr_payroll/portal_records/registros_ponto.h"
#include "hr_payroll/portal_records/registros_sst.h"
#include "registros_json_teste.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// True when parte occurs anywhere in texto; an empty parte always matches.
bool contem(const std::string& texto, std::string_view parte) {
  return texto.find(parte) != std::string::npos;
}

// --- the time-clock calculation ---

void preencheApuracao(Tjson_Apuracao_ponto_php& apuracao) {
  // The ids and "true" come out unquoted in the JSON, while data, referencia and observacao stay
  // quoted strings.
  apuracao.texto("empresaId") = "12";
  apuracao.texto("vFuncionarioContribuinteId") = "5";
  apuracao.texto("data") = "2024-03-05";
  apuracao.texto("referencia") = "202403";
  apuracao.texto("observacao") = "ok";
  apuracao.texto("oficial") = "true";
  // Each GetString on the item appends its current hora to the accumulated array, so these two
  // calls build ["08:00","12:00"].
  for (const char* hora : {"08:00", "12:00"}) {
    apuracao.horarios().texto("hora") = hora;
    apuracao.horarios().GetString();
  }
  // The quantidade "0.00" is left out of the written item while verbaId 10 goes unquoted, as the
  // expected JSON shows.
  TVerbasApuracaoPonto& verba = apuracao.verbas();
  verba.texto("verbaId") = "10";
  verba.texto("descricao") = "HE";
  verba.texto("quantidade") = "0.00";
  verba.texto("hora") = "01:00";
  verba.GetString();
  TTotaisApuracaoPonto& totais = apuracao.totais();
  // Entries are name=value: horaExtraNormal 01:30 becomes a "hora" object, the zero
  // horaExtraNoturna and faltasHora are dropped, and faltasDia 1,5 becomes quantidade "1.50".
  totais.totalColuna() = {"horaExtraNormal=01:30", "horaExtraNoturna=00:00", "faltasHora=0,00",
                          "faltasDia=1,5"};
  // Entries are id;time; the second one, with time 00:00, keeps only its verbaId, and both ids go
  // out quoted.
  totais.verbasAgrupadas() = {"10;02:00", "11;00:00"};
  totais.GetString();
}

TEST(PortalRecordsTest, TimeClockCalculationWritesItsArraysOnceWithNumbersUnquoted) {
  Tjson_Apuracao_ponto_php apuracao;
  preencheApuracao(apuracao);
  // The first write inlines the accumulated arrays of horarios and verbas and the converted totals
  // into the record's JSON.
  EXPECT_EQ(apuracao.GetString(),
            R"({"empresaId":12,"vFuncionarioContribuinteId":5,"data":"2024-03-05","referencia":"202403",)"
            R"("observacao":"ok","oficial":true,"horarios":["08:00","12:00"],)"
            R"("verbas":[{"verbaId":10,"descricao":"HE","hora":"01:00"}],)"
            R"("totais":{"horaExtraNormal":{"hora":"01:30"},"faltasDia":{"quantidade":"1.50"},)"
            R"("verbasAgrupadas":[{"verbaId":"10","hora":"02:00"},{"verbaId":"11"}]}})");

  // The arrays were consumed: the totals stay as marshalled, lists and all.
  const std::string segundo = apuracao.GetString();
  // After the first write the item arrays are empty and totais is written in its marshalled form,
  // with type, id and fields, its raw lists unchanged.
  EXPECT_TRUE(contem(segundo,
                     R"("horarios":[],"verbas":[],"totais":{"type":"uJSONClassTalvoSocial.)"
                     R"(TTotaisApuracaoPonto","id":4,"fields":{"totalColuna":["horaExtraNormal=01:30",)"))
      << segundo;
  EXPECT_TRUE(contem(segundo, R"("verbasAgrupadas":["10;02:00","11;00:00"],"arrayStr":""}}})")) << segundo;

  // Clear empties the keys and the items' values, not what they accumulated.
  apuracao.horarios().GetString();
  // Clear empties the record keys, the horarios item's hora and the totals' column list.
  apuracao.Clear();
  EXPECT_EQ(apuracao.texto("empresaId"), "");
  EXPECT_EQ(apuracao.horarios().texto("hora"), "");
  // The verbas item keeps its hora through Clear.
  EXPECT_EQ(apuracao.verbas().texto("hora"), "01:00");
  EXPECT_TRUE(apuracao.totais().totalColuna().empty());
  // The horarios array keeps what was appended after the first write.
  EXPECT_EQ(apuracao.horarios().arrayStr(), R"("12:00")");
}

TEST(PortalRecordsTest, TimeClockItemsAppendWhatTheyHold) {
  THorariosApuracaoPonto horarios;
  // An empty hora appends nothing and returns ""; once "08:00" is appended, a later empty hora
  // still returns the whole array text.
  EXPECT_EQ(horarios.GetString(), "");  // an empty time appends nothing
  horarios.texto("hora") = "08:00";
  horarios.GetString();
  horarios.texto("hora") = "";
  EXPECT_EQ(horarios.GetString(), R"("08:00")");

  TVerbasApuracaoPonto verbas;
  // An item with nothing set still appends "{},", and GetStringArray returns the accumulated text
  // without its trailing comma.
  EXPECT_EQ(verbas.GetString(), "{},");
  EXPECT_EQ(verbas.GetStringArray(), "{}");
  // ClearArray drops that pending "{}," so the final array starts with the first filled item.
  verbas.ClearArray();
  verbas.texto("verbaId") = "1";
  verbas.texto("tipo") = "2";
  verbas.texto("tipoVerba") = "P";
  verbas.texto("tipoApuracao") = "3";
  verbas.texto("quantidade") = "1.00";
  verbas.texto("hora") = "02:00";
  verbas.GetString();
  // Clear keeps hora 02:00, so the second item carries its new verbaId 4 together with the kept
  // time.
  verbas.Clear();  // keeps the time
  verbas.texto("verbaId") = "4";
  verbas.GetString();
  EXPECT_EQ(verbas.GetStringArray(),
            R"({"verbaId":1,"tipo":2,"tipoVerba":"P","tipoApuracao":3,"quantidade":"1.00","hora":"02:00"},)"
            R"({"verbaId":4,"hora":"02:00"})");

  // With every total zero nothing is written inside the totals, so the array text is only "{}".
  TTotaisApuracaoPonto totais;
  totais.totalColuna() = {"horaExtraNormal=00:00", "horaExtraNoturna=00:00", "faltasHora=00:00",
                          "faltasDia=00:00"};
  totais.GetString();
  EXPECT_EQ(totais.GetStringArray(), "{}");
}

TEST(PortalRecordsTest, TimeClockTotalsRaiseOnAValueThatIsNoTimeNorRegionalNumber) {
  struct Caso {
    std::vector<std::string> colunas;
    std::vector<std::string> grupos;
  };
  const std::vector<std::string> zeros = {"horaExtraNormal=00:00", "horaExtraNoturna=00:00",
                                          "faltasHora=00:00"};
  const auto com = [&](std::string faltasDia) {
    auto c = zeros;
    c.push_back("faltasDia=" + faltasDia);
    return c;
  };
  // Each case throws: an empty, alphabetic or point-decimal faltasDia, no faltasDia at all, and a
  // valid 1,5 alongside a grouped entry "10" with no ";time" part.
  const Caso casos[] = {
      {com(""), {}},        {com("abc"), {}}, {com("1.5"), {}},  // a point is no decimal mark here
      {zeros, {}},                                               // an absent total is empty
      {com("1,5"), {"10"}},
  };
  for (const Caso& caso : casos) {
    TTotaisApuracaoPonto totais;
    totais.arrayStr() = "{},";
    totais.totalColuna() = caso.colunas;
    totais.verbasAgrupadas() = caso.grupos;
    EXPECT_THROW(totais.GetString(), EConvertError) << caso.colunas.back();
    // A failed write leaves the array text it found, "{},", untouched.
    EXPECT_EQ(totais.arrayStr(), "{},");
  }
}

TEST(PortalRecordsTest, RegionalNumbersAreWrittenWithTwoDecimals) {
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"1,5", "1.50"},      {"007", "7.00"},    {",5", "0.50"},   {"-2,345", "-2.35"},
      {"99,995", "100.00"}, {"-0,001", "0.00"}, {"+3,1", "3.10"},
  };
  // Comma is the decimal mark and results are rounded to two places: -2,345 gives -2.35, 99,995
  // carries over to 100.00, -0,001 gives 0.00 without a sign, and a leading + or a missing integer
  // part is accepted.
  for (const auto& [texto, esperado] : casos) {
    const auto numero = lerDecimalRegional(texto);
    ASSERT_TRUE(numero) << texto;
    EXPECT_EQ(numero->comDuasCasas(), esperado) << texto;
  }
  // Rejected: empty text, a lone sign or comma, more than one comma, a point, a leading blank, an
  // exponent and any trailing character.
  for (std::string_view invalido : {"", "-", ",", "1,2,3", "1.5", " 1", "1e3", "1;"})
    EXPECT_FALSE(lerDecimalRegional(invalido)) << invalido;
}

// Each deletion or status record posts to the endpoint of the entity it acts on.
TEST(PortalRecordsTest, DeletionAndStatusRecordsAnswerTheirEntitysEndpoint) {
  EXPECT_EQ(Tjson_cartao_ponto_exclusao_php().GetJSonName(), "json_cartao_ponto.php");
  EXPECT_EQ(Tjson_feriado_exclusao_php().GetJSonName(), "json_feriado.php");
  EXPECT_EQ(Tjson_Apuracao_ponto_status_php().GetJSonName(), "json_apuracao.php");
  EXPECT_EQ(Tjson_falta_exclusao_php().GetJSonName(), "json_falta.php");

  Tjson_feriado_exclusao_php feriado;
  feriado.setCodigoPersonalizacao(9);
  feriado.texto("empresaId") = "3";
  feriado.texto("data") = "2024-12-25";
  // The deletion line does not lead with the customization code that was set; it holds only
  // empresaId and data.
  EXPECT_EQ(feriado.GetStringImportacao(), "3;2024-12-25;");
  Tjson_falta_exclusao_php falta;
  falta.setCodigoPersonalizacao(9);
  falta.texto("empresaId") = "3";
  // The absence line has empresaId and then two empty places.
  EXPECT_EQ(falta.GetStringImportacao(), "3;;;");
}

// --- array members ---

TEST(PortalRecordsTest, ArraySettersCopyThePositionOfTheMarkerAsALength) {
  struct Caso {
    std::string recebido;
    std::string parteAtingida;   // after SetaParteAtingida
    std::string atestadoMedico;  // after SetaAtestadoMedico
  };
  // antes marks a member that its setter left as it was.
  const std::string antes = "antes";
  // Each case lists the member texts after all three setters run on the same received text.
  const Caso casos[] = {
      {R"({"x":"1"})", antes, antes},
      {R"({"aParteAtingida":[]})", "", antes},  // no marker: a length of zero
      {R"({"x":"1","aParteAtingida":[{"a":"b"}]})", R"("aParteAtingida":[{"a":"b"}]})", antes},
      {R"({"aAtestadoMedico":[{"k":"v"}]})", antes, R"("aAtestadoMedico":[{"k":"v"})"},
      // Without the name and colon together the copy starts at the first
      // character.
      {R"({"aAtestadoMedico" :[{"k":"v"}]})", antes, R"({"aAtestadoMedico" :[{"k":"v")"},
      // Positions count characters, not bytes.
      {R"({"é":"1","aAtestadoMedico" :[{"k":"v"}]})", antes, R"({"é":"1","aAtestadoMedico" :[{"k":"v")"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.recebido);
    Tjson_cat_php cat;
    cat.texto("aParteAtingida") = antes;
    cat.texto("aAtestadoMedico") = antes;
    // All setters read the same received text, and each one touches only its own member.
    cat.SetaParteAtingida(caso.recebido);
    cat.SetaAtestadoMedico(caso.recebido);
    cat.SetaAgenteCausador(caso.recebido);
    EXPECT_EQ(cat.texto("aParteAtingida"), caso.parteAtingida);
    EXPECT_EQ(cat.texto("aAtestadoMedico"), caso.atestadoMedico);
  }

  Tjson_advertencia_lancamento_php advertencia;
  // The warning's setter keeps the text from the testemunhas marker to the end, closing brace
  // included.
  advertencia.SetaTestemunha(R"({"empresaId":"1","testemunhas":[{"nome":"Ana"}]})");
  EXPECT_EQ(advertencia.texto("testemunhas"), R"("testemunhas":[{"nome":"Ana"}]})");
  advertencia.setCodigoPersonalizacao(2);
  // The import line carries that text as-is as its last value, after five empty places.
  EXPECT_EQ(advertencia.GetStringImportacao(), R"(2;;;;;;"testemunhas":[{"nome":"Ana"}]};)");
  Tjson_suspensao_lancamento_php suspensao;
  suspensao.texto("empresaId") = "1";
  suspensao.SetaTestemunha(R"({"testemunhas":[{"nome":"Bia"}],"descricao":"x"}]})");
  // No customization code was set, so the line leads with 0; here the setter's copy ends before
  // the final "]}".
  EXPECT_EQ(suspensao.GetStringImportacao(),
            R"(0;1;;;;;;;;"testemunhas":[{"nome":"Bia"}],"descricao":"x"};)");
  Tjson_condicaoAmbientalTrabalho_php condicao;
  condicao.SetaAgenteNocivo(R"({"aAgenteNocivo":[{"c":"1"}],"aResponsavelRegistroAmbiental":[{"n":"A"}]})");
  // The agent member also takes the responsible-registration array that follows its marker,
  // dropping only the final "]}".
  EXPECT_EQ(condicao.texto("aAgenteNocivo"),
            R"("aAgenteNocivo":[{"c":"1"}],"aResponsavelRegistroAmbiental":[{"n":"A"})");
}

TEST(PortalRecordsTest, ArrayMembersGoOutAsArraysAndAnEmptyEntryIdAsNull) {
  Tjson_atestado_saude_php atestado;
  // Array members are written raw, not quoted.
  atestado.texto("aAtestadoSaudeExame") = R"([{"a":"1"}])";
  const std::string texto = atestado.GetString();
  EXPECT_TRUE(contem(texto, R"("aAtestadoSaudeExame":[{"a":"1"}]})")) << texto;
  // An empty lancamentoId goes out as null; a filled one goes out as a quoted string.
  EXPECT_TRUE(contem(texto, R"("lancamentoId":null,)")) << texto;
  atestado.texto("lancamentoId") = "7";
  EXPECT_TRUE(contem(atestado.GetString(), R"("lancamentoId":"7",)"));

  Tjson_condicaoAmbientalTrabalho_php condicao;
  // aAgenteNocivo is written raw, while the unset aResponsavelRegistroAmbiental is an empty quoted
  // string.
  condicao.texto("aAgenteNocivo") = R"([{"c":"1"}])";
  EXPECT_TRUE(
      contem(condicao.GetString(), R"("aAgenteNocivo":[{"c":"1"}],"aResponsavelRegistroAmbiental":"")"));

  // The witnesses of a warning stay quoted.
  Tjson_advertencia_lancamento_php advertencia;
  advertencia.texto("testemunhas") = R"([{"n":"A"}])";
  // In the warning, testemunhas is written as a JSON string with its inner quotes escaped.
  EXPECT_TRUE(contem(advertencia.GetString(), R"("testemunhas":"[{\"n\":\"A\"}]")"));

  Tjson_exame_toxicologico_php exame;
  exame.texto("vLancamentoId") = "31";
  exame.texto("lancamentoId") = "30";
  // Clear empties lancamentoId but keeps vLancamentoId.
  exame.Clear();
  EXPECT_EQ(exame.texto("vLancamentoId"), "31");
  EXPECT_EQ(exame.texto("lancamentoId"), "");
}

// --- the health-plan charge ---

TEST(PortalRecordsTest, HealthPlanChargeQuotesEveryValueAndDropsEmptyOnes) {
  Tjson_plano_saude_php plano;
  plano.texto("empresaId") = "1";
  plano.texto("vFuncionarioContribuinteId") = "5";
  plano.texto("referencia") = "202403";
  plano.texto("mensalidadeValor") = "1,50";
  // Every value is quoted, numeric ids and the comma amount included, and keys left empty are left
  // out.
  EXPECT_EQ(
      plano.GetString(),
      R"({"empresaId":"1","vFuncionarioContribuinteId":"5","referencia":"202403","mensalidadeValor":"1,50"})");
  plano.texto("coparticipacaoValor") = " 2 ";  // the blanks lie inside the quotes
  plano.texto("convenioId") = R"(a"b)";
  // Keys go out in declared order, not the order they were set (convenioId before referencia), and
  // the double quote in a"b comes out as a backslash.
  EXPECT_TRUE(contem(plano.GetString(), R"("convenioId":"a\b","referencia")")) << plano.GetString();
  // Blanks inside a value are kept.
  EXPECT_TRUE(contem(plano.GetString(), R"("coparticipacaoValor":" 2 "})")) << plano.GetString();
}

TEST(PortalRecordsTest, HealthPlanChargeLineEndsWithTheZeroFeeFlag) {
  // Each case pairs a fee text with the zero-fee flag the line must end with, blank and unreadable
  // texts included.
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"0.00", "TRUE;"}, {"150.00", "FALSE;"}, {"", "FALSE;"},      {"  ", "FALSE;"},
      {"abc", "TRUE;"},  {"0,0", "TRUE;"},     {" 1,5 ", "FALSE;"}, {"1.234,56", "TRUE;"},
  };
  for (const auto& [mensalidade, flag] : casos) {
    Tjson_plano_saude_php plano;
    plano.setCodigoPersonalizacao(4);
    plano.texto("empresaId") = "1";
    plano.texto("mensalidadeValor") = std::string(mensalidade);
    // The fee is copied as given into the ninth value after the code, followed by one empty value
    // and then the flag.
    EXPECT_EQ(plano.GetStringImportacao(),
              "4;1;;;;;;;;" + std::string(mensalidade) + ";;" + std::string(flag))
        << mensalidade;
  }
}

// --- import lines ---

template <class R>
std::string linhaNumerada(int32_t codigo = 7) {
  // Builds a default record of type R with the given code and every text key named after itself,
  // so the line shows which key fills each place.
  R registro;
  registro.setCodigoPersonalizacao(codigo);
  chavesComSeusNomes(registro);
  return registro.GetStringImportacao();
}

// Lines follow the import's order, which departs from the record's key order.
TEST(PortalRecordsTest, ImportLinesInTheImportsOrder) {
  EXPECT_EQ(
      linhaNumerada<Tjson_rescisao_php>(),
      "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;lancamentoId;motivoId;centroCustoId;"
      "avisoPrevioData;rescisaoData;vagaReposta;notificacaoData;projecaoAvisoData;pagamentoData;"
      "quantidadeDiaAviso;quantidadeDiaAvisoTrabalhado;quantidadeDiaAvisoIndenizado;");
  const std::string cat = linhaNumerada<Tjson_cat_php>();
  // The accident line has 34 separators and omits acidenteLocalCnpj and enderecoAcidenteUf.
  EXPECT_EQ(std::count(cat.begin(), cat.end(), ';'), 34);
  EXPECT_FALSE(contem(cat, "acidenteLocalCnpj"));
  EXPECT_FALSE(contem(cat, "enderecoAcidenteUf"));
  EXPECT_TRUE(contem(cat, ";acidenteLocalEspecificacao;cidadeId;"));
  EXPECT_TRUE(cat.ends_with(";enderecoAcidenteBairro;reciboeSocial;aParteAtingida;aAtestadoMedico;"));
  // The empty second place in the warning and suspension lines is one that no text key fills.
  EXPECT_EQ(linhaNumerada<Tjson_advertencia_lancamento_php>(),
            "7;empresaId;;vFuncionarioContribuinteId;notificacaoData;motivo;testemunhas;");
  EXPECT_EQ(linhaNumerada<Tjson_suspensao_lancamento_php>(),
            "7;empresaId;;vFuncionarioContribuinteId;notificacaoData;inicioSuspensao;suspensaoPeriodo;"
            "suspensaoRetorno;descricao;testemunhas;");
  EXPECT_EQ(linhaNumerada<Tjson_alvara_judicial_php>(),
            "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;lancamentoId;;numero;descricao;"
            "indicativoDecisaoId;decisaoData;montanteDeposito;cidadeId;varaIdentificacao;autoriaId;");
  EXPECT_EQ(linhaNumerada<Tjson_cartao_ponto_php>(),
            "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;data;diaria;observacao;"
            "tipoQuadroHorario;hora;referencia;tipoFalta;");
  // The deletion line carries no code even though one was set.
  EXPECT_EQ(linhaNumerada<Tjson_cartao_ponto_exclusao_php>(),
            "empresaId;vFuncionarioContribuinteId;data;referencia;");
  EXPECT_EQ(linhaNumerada<Tjson_exame_toxicologico_php>(),
            "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;vLancamentoId;dataExame;"
            "cnpjLaboratorio;tipo;codigoExameMedico;crm;pendente;recusa;uf;lancamentoId;medicoId;vMedicoId;"
            "geraEvento2221;");
  EXPECT_EQ(linhaNumerada<Tjson_ferias_php>(),
            "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;lancamentoId;periodoGozoInicio;"
            "periodoGozoFim;diasPeriodoAbono;adiantamento13Calcular;");
  EXPECT_EQ(
      linhaNumerada<Tjson_alteracao_salarial_php>(),
      "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;lancamentoId;inicioData;percentual;"
      "valor;tipo;motivo;funcaoIdNova;");
  EXPECT_EQ(linhaNumerada<Tjson_alteracao_quadro_horario_php>(),
            "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;inicioData;motivo;"
            "quadroHorarioNovoId;horarioNoturnoNovoId;regimeJornadaTrabalhoId;tipoJornadaId;tipoEscalaId;");
  EXPECT_EQ(
      linhaNumerada<Tjson_alteracao_funcao_php>(),
      "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;inicioData;motivo;funcaoIdNova;");
  const std::string condicao = linhaNumerada<Tjson_condicaoAmbientalTrabalho_php>();
  EXPECT_FALSE(contem(condicao, "departamentoId"));
  // The environmental-condition line has 15 separators and no departamentoId.
  EXPECT_EQ(std::count(condicao.begin(), condicao.end(), ';'), 15);
  // Classes without a line.
  EXPECT_EQ(linhaNumerada<Tjson_reclamatoria_php>(), "");
  EXPECT_EQ(linhaNumerada<Tjson_Apuracao_ponto_status_php>(), "");
  EXPECT_EQ(linhaNumerada<Tjson_verba_php>(), "");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
