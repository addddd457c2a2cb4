/*
 * Describes the portal's worker-contributor record and its contributor variant. It covers the JSON
 * member list, the fixed-position rows each import line is built from, and the small functions
 * that compute the rows not copied straight from a member. Two TDescricaoJson values tie these
 * tables to their classes, together with the endpoint name, the SQL getter and the members kept on
 * clear. Before an import line is built, ajustaParaImportacao rewrites the record's own text: it
 * clears the Brazilian address for foreign addresses and fills blank members from their
 * counterparts, and only then does the base Tjson_php build the string. When the record is written
 * as JSON, empty optional members are removed after the base class's own handling.
 */
#include "hr_payroll/portal_records/registro_funcionario.h"

#include "common/text/text.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// The worker record's JSON members in declaration order; most entries give only the member name
// and leave every other setting at CampoJson's defaults. FReferencia is an integer field with
// marshalled off and property Referencia; dataCompetencia reads it through inteiro. Both
// dataNascimento/nascimentoData and dataAdmissao/admissaoData are listed because
// ajustaParaImportacao copies the first of each pair into the second when the second is blank.
constexpr CampoJson kFuncionario[] = {
    {"tipo"},
    {"empresaId"},
    {"funcionarioContribuinteId"},
    // Its property, _FuncionarioId, comes after _vFuncionarioContribuinteId.
    {.nome = "funcionarioId",
     .propriedade = "_FuncionarioId",
     .propriedadeApos = "vFuncionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"nome"},
    {"email"},
    {"enderecoCep"},
    {"enderecoLogradouroId"},
    {"endereco"},
    {"enderecoNumero"},
    {"enderecoComplemento"},
    {"enderecoBairro"},
    {"enderecoCidadeId"},
    {"dddTelefone"},
    {"telefone"},
    {"dddCelular"},
    {"celular"},
    {"estrangeiroEnderecoPaisId"},
    {"estrangeiroEndereco"},
    {"estrangeiroEnderecoNumero"},
    {"estrangeiroComplemento"},
    {"estrangeiroEnderecoBairro"},
    {"estrangeiroEnderecoCidade"},
    {"estrangeiroEnderecoCodPostal"},
    {"tipoSanguineoId"},
    {"etniaId"},
    {"cabeloCorId"},
    {"olhoCorId"},
    {"sexo"},
    {"deficienciaCota"},
    {"deficienciaFisica"},
    {"deficienciaAuditiva"},
    {"deficienciaVisual"},
    {"deficienciaIntelectual"},
    {"deficienciaMental"},
    {"deficienciaReabilitado"},
    {"deficienciaObservacao"},
    {"altura"},
    {"peso"},
    {"sinaisCorpo"},
    {"fotoNome"},
    {"foto"},
    {"paisNascimentoId"},
    {"nascimentoCidadeId"},
    {"estadoCivilId"},
    {"dataNascimento"},
    {"nascimentoData"},
    {"grauInstrucaoId"},
    {"paisNacionalidadeId"},
    {"estrangeiroDataChegadaBrasil"},
    {"estrangeiroCasadoComBrasileiro"},
    {"estrangeiroComFilhoBrasileiro"},
    {"rneNumero"},
    {"rneOrgaoEmissor"},
    {"rneEmissao"},
    {"estrangeiroCondicaoIngresso"},
    {"estrangeiroTipoResidencia"},
    {"dataAdmissao"},
    {"admissaoData"},
    {"cadastroData"},
    {"admissaoTipoId"},
    {"contratoTipoId"},
    {"ocupacaoNaturezaId"},
    {"cnpjEmpresaAnterior"},
    {"transferenciaOnus"},
    {"transferenciaData"},
    {"adicionalTempoServicoInicio"},
    {"aposentadoriaData"},
    {"desligamentoData"},
    {"cpf"},
    {"nomeImagemCPF"},
    {"imagemCPF"},
    {"rg"},
    {"rgOrgaoEmissor"},
    {"rgEmissao"},
    {"rgUf"},
    {"nomeImagemRG"},
    {"imagemRG"},
    {"tituloEleitor"},
    {"tituloEleitorZona"},
    {"tituloEleitorSecao"},
    {"nomeImagemTituloEleitor"},
    {"imagemTituloEleitor"},
    {"pisNumero"},
    {"pisEmissao"},
    {"nomeImagemPis"},
    {"imagemPis"},
    {"certificadoReservista"},
    {"registroCivilId"},
    {"registroCivilTermoMatricula"},
    {"registroCivilCartorio"},
    {"registroCivilLivro"},
    {"registroCivilFolha"},
    {"registroCivilCidadeId"},
    {"registroCivilEmissao"},
    {"carteiraTrabalho"},
    {"carteiraTrabalhoSerie"},
    {"carteiraTrabalhoSerieDigito"},
    {"carteiraTrabalhoEmissao"},
    {"carteiraTrabalhoUf"},
    {"nomeImagemCTPS"},
    {"imagemCTPS"},
    {"cnh"},
    {"cnhUf"},
    {"cnhCategoria"},
    {"cnhEmissao"},
    {"cnhVencimento"},
    {"cnhPrimeiraHabilitacao"},
    {"nomeImagemCNH"},
    {"imagemCNH"},
    {"ricNumero"},
    {"ricOrgaoEmissor"},
    {"ricEmissao"},
    {"maeNome"},
    {"paiNome"},
    {"conjugeNome"},
    {"conjugeNascimentoCidadeId"},
    {"conjugeNascimentoData"},
    {"nomeSocial"},
    {"categoriaeSocialId"},
    {"fgtsOcorrenciaId"},
    {"fgtsConta"},
    {"regimePrevidenciario"},
    {"regimeTrabalhistaId"},
    {"sindicatoId"},
    {"sindicalizado"},
    {"classeId"},
    {"centroCustoId"},
    {"departamentoId"},
    {"cartaoPonto"},
    {"fichaRegistro"},
    {"livro"},
    {"folha"},
    {"regimeJornadaTrabalhoId"},
    {"tipoJornada"},
    {"tipoEscalaId"},
    {"descansoSemanalId"},
    {"quadroHorarioId"},
    {"cargoId"},
    {"ocNumero"},
    {"ocOrgaoEmissor"},
    {"ocEmissao"},
    {"ocValidade"},
    {"formaPagamento"},
    {"funcionarioTipoId"},
    {"salarioInicial"},
    {"percentualComissao"},
    {"horaMensal"},
    {"horaSemanal"},
    {"horaDiaria"},
    {"insalubridadeAdicional"},
    {"insalubridadeIncidenciaId"},
    {"periculosidadeAdicional"},
    {"periculosidadeIncidenciaId"},
    {"noturnoAdicional"},
    {"noturnoIncidenciaId"},
    {"valorPrevidenciaPrivada"},
    {"valorPrevidenciaPrivada13"},
    {"prazoExperiencia"},
    {"prazoExperienciaFim"},
    {"prazoExperienciaProrrogacao"},
    {"prazoExperienciaProrrogacaoFim"},
    {"bancoId"},
    {"bancoContaAgencia"},
    {"bancoConta"},
    {"bancoContaDigito"},
    {"bancoContaTipoId"},
    {"bancoModoPagamento"},
    {"cartaoSalario"},
    {"recebeValeRefeicao"},
    {"cartaoVR"},
    {"recebeValeAlimentacao"},
    {"cartaoVA"},
    {"recebeValeTransporte"},
    {"cartaoVT"},
    {"percentualAdiantamento"},
    {"contribuicaoSindical"},
    {"recebeAdiantamento"},
    {"regimeTempoParcial"},
    {"beneficioDesemprego"},
    {"observacao"},
    {"qualificacaoStatus"},
    {"qualificacaoMensagem"},
    {"qualificacaoOrientacao"},
    {"matriculaAnterior"},
    {"idAdmissaoPreliminar"},
    {"vIdAdmissaoPreliminar"},
    {"numeroRecibo"},
    {"dataIntegracao"},
    {"ehDeficiente"},
    {"matriculaeSocial"},
    {"tipoJornadaDescricao"},
    {"dataReintegracao"},
    {.nome = "FReferencia", .tipo = TipoCampo::Inteiro, .marshalled = false, .propriedade = "Referencia"},
};

// The members the contributor description lists itself; its ancestral is the worker description,
// whose members kLinhaContribuinte also reads. Rows 25, 26 and 37 of the contributor line use
// these three.
constexpr CampoJson kContribuinte[] = {{"entradaData"}, {"baixaData"}, {"remuneracao"}};

// Used as mantidosNoClear by both descriptions. These are exactly the three members
// ajustaParaImportacao writes into: vFuncionarioContribuinteId from funcionarioId, and
// nascimentoData and admissaoData from dataNascimento and dataAdmissao. All three are also in
// kMembrosOpcionais, so they leave the JSON text whenever they are empty.
constexpr std::string_view kMantidosFuncionario[] = {"vFuncionarioContribuinteId", "nascimentoData",
                                                     "admissaoData"};

// Members the portal receives only when they hold a value.
constexpr std::string_view kMembrosOpcionais[] = {
    "vFuncionarioContribuinteId",
    "admissaoData",
    "nascimentoData",
    "fotoNome",
    "foto",
    "nomeImagemCPF",
    "imagemCPF",
    "nomeImagemRG",
    "imagemRG",
    "nomeImagemTituloEleitor",
    "imagemTituloEleitor",
    "nomeImagemPis",
    "imagemPis",
    "nomeImagemCTPS",
    "imagemCTPS",
    "nomeImagemCNH",
    "imagemCNH",
    "ehDeficiente",
};

// The seven Brazilian address members ajustaParaImportacao clears once a positive
// estrangeiroEnderecoPaisId calls for it, so that record's import line carries only the foreign
// address rows filled.
constexpr std::string_view kEnderecoBrasileiro[] = {
    "enderecoLogradouroId", "endereco",    "enderecoNumero",   "enderecoComplemento",
    "enderecoBairro",       "enderecoCep", "enderecoCidadeId",
};

// Label of the rows that keep their position but always hold an empty constant, so every later row
// keeps its place in the line.
constexpr std::string_view kObsoleto = "<Deprecated>: ";
// Shared as the count mismatch message of both LinhaImportacao values, whose esperados hold 192
// and 127. The text keeps two %d placeholders, one for each count it names.
constexpr std::string_view kMensagemQuantidade =
    "A quantidade de campos da WEB (%d) é diferente da quantidade de campos que serão importados (%d)";

// Numeric view of a member's text through inteiroOuZero. The computed rows and
// ajustaParaImportacao compare ids and flags with this number rather than with the text.
int32_t inteiroDe(const Tjson_php& r, std::string_view chave) { return inteiroOuZero(r.texto(chave)); }

// Blank text, whether empty or only whitespace, becomes "0"; any other text passes unchanged,
// spaces included. So "  " gives "0" while " 1500" stays " 1500", and the result is never empty.
std::string ouZero(const std::string& valor) { return trim(valor).empty() ? "0" : valor; }

// --- the lines' computed values ---

// The first day of the reference month, "01/mm/yyyy", from the reference's
// decimal text (characters it lacks are empty).
std::string dataCompetencia(const Tjson_php& r) {
  // FReferencia's integer written as decimal text. The year is taken from characters 0-3 and the
  // month from 4-5, which fits a six-digit yyyymm value.
  const std::string ref = std::to_string(r.inteiro("FReferencia"));
  const auto parte = [&](size_t inicio, size_t n) {
    // substr throws std::out_of_range when its start lies past the end, so a short reference gives
    // empty parts instead. For example, 0 gives "0" and the result "01//0".
    return inicio < ref.size() ? ref.substr(inicio, n) : "";
  };
  // With 202403 the parts are "03" and "2024", giving "01/03/2024".
  return "01/" + parte(4, 2) + "/" + parte(0, 4);
}

// The payroll's category of an eSocial category.
std::string codigoCategoria(const Tjson_php& r) {
  // Pairs of categoriaeSocialId and the payroll category text. Several ids share one code (201 and
  // 202 both give "2"), and only the ids listed here get anything but the fallback.
  static constexpr std::pair<int32_t, std::string_view> kCategorias[] = {
      {201, "2"},  {202, "2"},  {106, "4"},  {721, "5"},  {104, "6"},  {722, "11"}, {723, "11"},
      {701, "13"}, {711, "15"}, {712, "15"}, {738, "17"}, {303, "19"}, {306, "20"}, {301, "21"},
      {302, "21"}, {305, "21"}, {309, "21"}, {731, "24"}, {734, "25"}, {401, "26"}, {901, "7"},
  };
  const int32_t categoria = inteiroDe(r, "categoriaeSocialId");
  // Linear scan over the 21 pairs in table order, so if an id were listed twice its first pair
  // would win.
  for (const auto& [esocial, codigo] : kCategorias)
    if (esocial == categoria) return std::string(codigo);
  // Any id not in the table falls back to "1": 101 gives "1", while 302 gives "21".
  return "1";
}

// Maps estrangeiroTipoResidencia onto the import's codes by moving it up one: 0 gives "1" and 1
// gives "2".
std::string codigoResidencia(const Tjson_php& r) {
  switch (inteiroDe(r, "estrangeiroTipoResidencia")) {
    case 0: return "1";
    case 1: return "2";
    // Every other number, negative or above 1, gives "0", the same text a missing mapping would
    // need to be told apart from.
    default: return "0";
  }
}

// The six disability flags that both possuiDeficiencia functions walk. deficienciaCota is read
// separately as the starting value, so a flag added here changes both computed rows at once.
constexpr std::string_view kDeficiencias[] = {"deficienciaFisica", "deficienciaAuditiva",
                                              "deficienciaVisual", "deficienciaIntelectual",
                                              "deficienciaMental", "deficienciaReabilitado"};

// The employee's: any disability key summing to other than 0, or a remark.
std::string possuiDeficiencia(const Tjson_php& r) {
  // int64_t so seven int32 values cannot overflow the sum. Because the test is on the total,
  // opposite values cancel: deficienciaCota 1 with deficienciaFisica -1 adds up to 0 and gives "0"
  // unless the remark has text.
  int64_t soma = inteiroDe(r, "deficienciaCota");
  for (const std::string_view chave : kDeficiencias) soma += inteiroDe(r, chave);
  // The remark is tested untrimmed, so a remark of only spaces still yields "1".
  return soma != 0 || !r.texto("deficienciaObservacao").empty() ? "1" : "0";
}

// The contributor's: any disability key above 0; the remark plays no part.
std::string possuiDeficienciaContribuinte(const Tjson_php& r) {
  // Unlike the employee's total, each flag is tested alone for being above 0. Negative values
  // never count, and 1 together with -1 still gives "1".
  bool possui = inteiroDe(r, "deficienciaCota") > 0;
  // The || short-circuits, so once possui is true the remaining flags are not read.
  for (const std::string_view chave : kDeficiencias) possui = possui || inteiroDe(r, chave) > 0;
  return possui ? "1" : "0";
}

// Worker line's salary row: blank becomes "0" through ouZero.
std::string salarioInicial(const Tjson_php& r) { return ouZero(r.texto("salarioInicial")); }
// The same rule for the contributor line's remuneracao row, row 37.
std::string remuneracao(const Tjson_php& r) { return ouZero(r.texto("remuneracao")); }
std::string percentualComissao(const Tjson_php& r) {
  // Swaps every dot for a comma, so "12.5" becomes "12,5". Unlike the salary rows, blank text is
  // not replaced by "0".
  return replaceAll(r.texto("percentualComissao"), ".", ",");
}
std::string regimeJornada(const Tjson_php& r) {
  // A positive id passes through as its own text, for example "3"; an id inteiroDe reads as 0 or
  // less becomes "1". Both lines use this row, at 124 and at 95.
  return inteiroDe(r, "regimeJornadaTrabalhoId") > 0 ? r.texto("regimeJornadaTrabalhoId") : "1";
}

// The worker import's line, one row per position.
constexpr ValorImportacao kLinhaFuncionario[] = {
    calculadoImportacao(codigoPersonalizacao, "Personalizacao: "),                             // 1
    {"empresaId"},                                                                             // 2
    {"funcionarioContribuinteId"},                                                             // 3
    {"vFuncionarioContribuinteId"},                                                            // 4
    {"nome"},                                                                                  // 5
    {"enderecoLogradouroId"},                                                                  // 6
    {"endereco", RegraValor::Longa},                                                           // 7
    {"enderecoNumero"},                                                                        // 8
    {"enderecoComplemento", RegraValor::Longa},                                                // 9
    {"enderecoBairro", RegraValor::Longa},                                                     // 10
    {"enderecoCep"},                                                                           // 11
    {"enderecoCidadeId"},                                                                      // 12
    {"dddCelular"},                                                                            // 13
    {"celular"},                                                                               // 14
    {"dddTelefone"},                                                                           // 15
    {"telefone"},                                                                              // 16
    {"email", RegraValor::Longa},                                                              // 17
    {"tipoSanguineoId"},                                                                       // 18
    {"etniaId"},                                                                               // 19
    {"cabeloCorId"},                                                                           // 20
    {"olhoCorId"},                                                                             // 21
    {"sexo"},                                                                                  // 22
    {"altura"},                                                                                // 23
    {"peso"},                                                                                  // 24
    {"sinaisCorpo"},                                                                           // 25
    {"nascimentoCidadeId"},                                                                    // 26
    {"paisNascimentoId"},                                                                      // 27
    {"estrangeiroDataChegadaBrasil"},                                                          // 28
    {"nascimentoData"},                                                                        // 29
    {"grauInstrucaoId"},                                                                       // 30
    {"estadoCivilId"},                                                                         // 31
    {"admissaoData"},                                                                          // 32
    {"cadastroData"},                                                                          // 33
    {"rg"},                                                                                    // 34
    {"rgOrgaoEmissor"},                                                                        // 35
    {"rgEmissao"},                                                                             // 36
    {"rgUf"},                                                                                  // 37
    {"cpf"},                                                                                   // 38
    {"pisNumero"},                                                                             // 39
    {"pisEmissao"},                                                                            // 40
    {"tituloEleitor"},                                                                         // 41
    {"tituloEleitorZona"},                                                                     // 42
    {"tituloEleitorSecao"},                                                                    // 43
    {"carteiraTrabalho"},                                                                      // 44
    {"carteiraTrabalhoSerie"},                                                                 // 45
    {"carteiraTrabalhoEmissao"},                                                               // 46
    {"carteiraTrabalhoUf"},                                                                    // 47
    {"cnh"},                                                                                   // 48
    {"cnhCategoria"},                                                                          // 49
    {"cnhVencimento"},                                                                         // 50
    {"certificadoReservista"},                                                                 // 51
    constanteImportacao("", kObsoleto),                                                        // 52
    {"paiNome"},                                                                               // 53
    {"maeNome"},                                                                               // 54
    {"conjugeNome"},                                                                           // 55
    {"conjugeNascimentoCidadeId"},                                                             // 56
    {"conjugeNascimentoData"},                                                                 // 57
    {"classeId"},                                                                              // 58
    {"cargoId"},                                                                               // 59
    {"funcionarioTipoId"},                                                                     // 60
    calculadoImportacao(salarioInicial, "salarioInicial: "),                                   // 61
    {"horaMensal"},                                                                            // 62
    {"horaSemanal"},                                                                           // 63
    {"horaDiaria"},                                                                            // 64
    {"insalubridadeAdicional"},                                                                // 65
    {"insalubridadeIncidenciaId"},                                                             // 66
    {"periculosidadeAdicional"},                                                               // 67
    {"periculosidadeIncidenciaId"},                                                            // 68
    {"noturnoAdicional"},                                                                      // 69
    {"noturnoIncidenciaId"},                                                                   // 70
    {"recebeValeRefeicao"},                                                                    // 71
    {"prazoExperiencia"},                                                                      // 72
    {"prazoExperienciaProrrogacao"},                                                           // 73
    {"observacao", RegraValor::Longa},                                                         // 74
    {"quadroHorarioId"},                                                                       // 75
    {"carteiraTrabalhoSerieDigito"},                                                           // 76
    {"admissaoTipoId"},                                                                        // 77
    {"contribuicaoSindical"},                                                                  // 78
    constanteImportacao("", kObsoleto),                                                        // 79
    constanteImportacao("", kObsoleto),                                                        // 80
    {"bancoId"},                                                                               // 81
    {"bancoConta"},                                                                            // 82
    {"bancoContaTipoId"},                                                                      // 83
    {"recebeAdiantamento"},                                                                    // 84
    {"regimeTempoParcial"},                                                                    // 85
    constanteImportacao("1", "regimeTrabalhistaId: "),                                         // 86
    {"sindicalizado"},                                                                         // 87
    {"sindicatoId"},                                                                           // 88
    {"cartaoPonto"},                                                                           // 89
    {"fichaRegistro"},                                                                         // 90
    {"livro"},                                                                                 // 91
    {"folha"},                                                                                 // 92
    {"adicionalTempoServicoInicio"},                                                           // 93
    {"ocupacaoNaturezaId"},                                                                    // 94
    {"contratoTipoId"},                                                                        // 95
    {"aposentadoriaData"},                                                                     // 96
    {"ricNumero"},                                                                             // 97
    {"ricOrgaoEmissor"},                                                                       // 98
    {"ricEmissao"},                                                                            // 99
    {"rneNumero"},                                                                             // 100
    {"rneOrgaoEmissor"},                                                                       // 101
    {"rneEmissao"},                                                                            // 102
    {"ocNumero"},                                                                              // 103
    {"ocOrgaoEmissor"},                                                                        // 104
    {"ocEmissao"},                                                                             // 105
    {"estrangeiroCasadoComBrasileiro"},                                                        // 106
    {"estrangeiroComFilhoBrasileiro", RegraValor::Direto, "estrangeiroComFilhoBrasileito: "},  // 107
    {"estrangeiroEnderecoPaisId"},                                                             // 108
    {"estrangeiroEndereco", RegraValor::Longa},                                                // 109
    {"estrangeiroEnderecoNumero"},                                                             // 110
    {"estrangeiroEnderecoBairro", RegraValor::Longa},                                          // 111
    {"estrangeiroEnderecoCidade", RegraValor::Longa},                                          // 112
    {"estrangeiroEnderecoCodPostal"},                                                          // 113
    constanteImportacao("", kObsoleto),                                                        // 114
    constanteImportacao("", kObsoleto),                                                        // 115
    {"deficienciaObservacao", RegraValor::Longa},                                              // 116
    constanteImportacao("", kObsoleto),                                                        // 117
    {"nascimentoCidadeId"},                                                                    // 118
    {"fotoNome"},                                                                              // 119
    {"bancoContaAgencia"},                                                                     // 120
    {"desligamentoData"},                                                                      // 121
    constanteImportacao("", kObsoleto),                                                        // 122
    constanteImportacao("", kObsoleto),                                                        // 123
    calculadoImportacao(regimeJornada, "regimeJornadaTrabalhoId: "),                           // 124
    {"prazoExperienciaFim"},                                                                   // 125
    {"prazoExperienciaProrrogacaoFim"},                                                        // 126
    constanteImportacao("", kObsoleto),                                                        // 127
    {"ocValidade"},                                                                            // 128
    constanteImportacao("", kObsoleto),                                                        // 129
    {"estrangeiroComplemento", RegraValor::Longa},                                             // 130
    constanteImportacao("", kObsoleto),                                                        // 131
    {"cnhEmissao"},                                                                            // 132
    {"bancoContaDigito"},                                                                      // 133
    {"formaPagamento"},                                                                        // 134
    {"recebeValeTransporte"},                                                                  // 135
    calculadoImportacao(dataCompetencia, "<Data competência>: "),                              // 136
    {"nomeImagemCPF"},                                                                         // 137
    {"nomeImagemRG"},                                                                          // 138
    {"nomeImagemTituloEleitor"},                                                               // 139
    {"nomeImagemPis"},                                                                         // 140
    {"nomeImagemCTPS"},                                                                        // 141
    {"nomeImagemCNH"},                                                                         // 142
    {"transferenciaData"},                                                                     // 143
    {"registroCivilId"},                                                                       // 144
    {"registroCivilTermoMatricula"},                                                           // 145
    {"registroCivilCartorio"},                                                                 // 146
    {"registroCivilLivro"},                                                                    // 147
    {"registroCivilFolha"},                                                                    // 148
    {"registroCivilCidadeId"},                                                                 // 149
    {"registroCivilEmissao"},                                                                  // 150
    calculadoImportacao(codigoCategoria, "categoria: "),                                       // 151
    {"fgtsOcorrenciaId", RegraValor::Direto, "fgtsOcorenciaId: "},                             // 152
    {"fgtsConta"},                                                                             // 153
    {"beneficioDesemprego"},                                                                   // 154
    {"cartaoSalario"},                                                                         // 155
    {"valorPrevidenciaPrivada"},                                                               // 156
    {"valorPrevidenciaPrivada13"},                                                             // 157
    {"categoriaeSocialId"},                                                                    // 158
    {"bancoModoPagamento"},                                                                    // 159
    calculadoImportacao(percentualComissao, "percentualComissao: "),                           // 160
    {"cartaoVR"},                                                                              // 161
    {"recebeValeAlimentacao"},                                                                 // 162
    {"cartaoVA"},                                                                              // 163
    {"cartaoVT"},                                                                              // 164
    {"deficienciaCota"},                                                                       // 165
    {"deficienciaFisica"},                                                                     // 166
    {"deficienciaAuditiva"},                                                                   // 167
    {"deficienciaVisual"},                                                                     // 168
    {"deficienciaIntelectual"},                                                                // 169
    {"deficienciaMental"},                                                                     // 170
    {"deficienciaReabilitado"},                                                                // 171
    {"estrangeiroCondicaoIngresso"},                                                           // 172
    {"estrangeiroCondicaoIngresso"},                                                           // 173
    calculadoImportacao(codigoResidencia, "estrangeiroTipoResidencia: "),                      // 174
    {"cnpjEmpresaAnterior"},                                                                   // 175
    {"transferenciaOnus", RegraValor::Direto, "tranferenciaOnus: "},                           // 176
    {"cnhUf"},                                                                                 // 177
    {"cnhPrimeiraHabilitacao", RegraValor::Direto, "cnhPrimeiroHabilitacao: "},                // 178
    {"nomeSocial"},                                                                            // 179
    {"regimePrevidenciario"},                                                                  // 180
    constanteImportacao("", "tipoEscalaId: "),                                                 // 181
    {"descansoSemanalId"},                                                                     // 182
    {"qualificacaoStatus"},                                                                    // 183
    {"paisNacionalidadeId"},                                                                   // 184
    {"percentualAdiantamento"},                                                                // 185
    {"tipoJornada"},                                                                           // 186
    {"tipoJornadaDescricao"},                                                                  // 187
    constanteImportacao("1", "<Fixo>: "),                                                      // 188
    {"idAdmissaoPreliminar"},                                                                  // 189
    calculadoImportacao(possuiDeficiencia, "possuiDeficiencia: "),                             // 190
    constanteImportacao("1", "descontoSimplificadoIr: "),                                      // 191
    {"matriculaAnterior"},                                                                     // 192
};
// Pairs the worker rows with their count: esperados equals kLinhaFuncionario's 192 rows, so adding
// or removing a row means changing both. Since rows are placed by position, inserting one in the
// middle moves every later column of the import. Some members fill two positions, such as
// nascimentoCidadeId at 26 and 118 and estrangeiroCondicaoIngresso at 172 and 173.
constexpr LinhaImportacao kImportacaoFuncionario{.valores = kLinhaFuncionario,
                                                 .comCodigo = false,
                                                 .mantemDebug = true,
                                                 .esperados = 192,
                                                 .mensagem = kMensagemQuantidade};

// The contributor import's line, one row per position.
constexpr ValorImportacao kLinhaContribuinte[] = {
    calculadoImportacao(codigoPersonalizacao, "personalizacao: "),              // 1
    {"empresaId"},                                                              // 2
    {"funcionarioContribuinteId"},                                              // 3
    {"vFuncionarioContribuinteId"},                                             // 4
    {"nome"},                                                                   // 5
    {"enderecoLogradouroId"},                                                   // 6
    {"endereco", RegraValor::Longa},                                            // 7
    {"enderecoNumero"},                                                         // 8
    {"enderecoComplemento", RegraValor::Longa},                                 // 9
    {"enderecoCep"},                                                            // 10
    {"enderecoBairro", RegraValor::Longa},                                      // 11
    {"enderecoCidadeId"},                                                       // 12
    {"dddCelular"},                                                             // 13
    {"celular"},                                                                // 14
    {"dddTelefone"},                                                            // 15
    {"telefone"},                                                               // 16
    {"email", RegraValor::Longa},                                               // 17
    {"sexo"},                                                                   // 18
    {"nascimentoData"},                                                         // 19
    {"nascimentoCidadeId"},                                                     // 20
    {"paisNascimentoId"},                                                       // 21
    {"maeNome"},                                                                // 22
    {"grauInstrucaoId"},                                                        // 23
    {"estadoCivilId"},                                                          // 24
    {"entradaData"},                                                            // 25
    {"baixaData"},                                                              // 26
    {"rg"},                                                                     // 27
    {"rgOrgaoEmissor"},                                                         // 28
    {"rgEmissao"},                                                              // 29
    {"rgUf"},                                                                   // 30
    {"cpf"},                                                                    // 31
    {"tituloEleitor"},                                                          // 32
    {"tituloEleitorZona"},                                                      // 33
    {"tituloEleitorSecao"},                                                     // 34
    {"certificadoReservista"},                                                  // 35
    {"pisNumero"},                                                              // 36
    calculadoImportacao(remuneracao, "remuneracao: "),                          // 37
    {"cargoId"},                                                                // 38
    {"classeId"},                                                               // 39
    {"paiNome"},                                                                // 40
    {"cnh"},                                                                    // 41
    {"cnhCategoria"},                                                           // 42
    {"cnhVencimento"},                                                          // 43
    {"cnhEmissao"},                                                             // 44
    {"ricNumero"},                                                              // 45
    {"ricOrgaoEmissor"},                                                        // 46
    {"ricEmissao"},                                                             // 47
    {"ocNumero"},                                                               // 48
    {"ocOrgaoEmissor"},                                                         // 49
    {"ocEmissao"},                                                              // 50
    {"rneNumero"},                                                              // 51
    {"rneOrgaoEmissor"},                                                        // 52
    {"rneEmissao"},                                                             // 53
    {"estrangeiroEnderecoPaisId"},                                              // 54
    {"estrangeiroEndereco"},                                                    // 55
    {"estrangeiroEnderecoNumero"},                                              // 56
    {"estrangeiroEnderecoBairro"},                                              // 57
    {"estrangeiroEnderecoCidade"},                                              // 58
    {"estrangeiroEnderecoCodPostal"},                                           // 59
    {"estrangeiroCasadoComBrasileiro"},                                         // 60
    {"estrangeiroComFilhoBrasileiro"},                                          // 61
    {"estrangeiroDataChegadaBrasil"},                                           // 62
    {"deficienciaObservacao", RegraValor::Longa},                               // 63
    {"observacao", RegraValor::Longa},                                          // 64
    {"nascimentoCidadeId"},                                                     // 65
    {"estrangeiroComplemento"},                                                 // 66
    {"ocValidade"},                                                             // 67
    {"paisNacionalidadeId"},                                                    // 68
    {"conjugeNome"},                                                            // 69
    {"conjugeNascimentoData"},                                                  // 70
    {"conjugeNascimentoCidadeId"},                                              // 71
    {"etniaId"},                                                                // 72
    {"carteiraTrabalho"},                                                       // 73
    {"carteiraTrabalhoSerie"},                                                  // 74
    {"carteiraTrabalhoSerieDigito"},                                            // 75
    {"carteiraTrabalhoEmissao"},                                                // 76
    {"carteiraTrabalhoUf"},                                                     // 77
    calculadoImportacao(dataCompetencia, "<Data competência>"),                 // 78
    {"nomeImagemCPF"},                                                          // 79
    {"nomeImagemRG"},                                                           // 80
    {"nomeImagemTituloEleitor"},                                                // 81
    {"nomeImagemPis"},                                                          // 82
    {"nomeImagemCTPS"},                                                         // 83
    {"nomeImagemCNH"},                                                          // 84
    {"cadastroData"},                                                           // 85
    {"valorPrevidenciaPrivada"},                                                // 86
    {"valorPrevidenciaPrivada13"},                                              // 87
    calculadoImportacao(codigoCategoria, "categoria: "),                        // 88
    {"fgtsOcorrenciaId", RegraValor::Direto, "fgtsOcorrencia: "},               // 89
    {"fgtsConta"},                                                              // 90
    {"fotoNome"},                                                               // 91
    {"categoriaeSocialId"},                                                     // 92
    {"nomeSocial"},                                                             // 93
    {"regimePrevidenciario"},                                                   // 94
    calculadoImportacao(regimeJornada, "regimeJornadaTrabalhoId: "),            // 95
    {"quadroHorarioId"},                                                        // 96
    {"formaPagamento"},                                                         // 97
    {"bancoId"},                                                                // 98
    {"bancoContaAgencia"},                                                      // 99
    {"bancoConta"},                                                             // 100
    {"bancoContaDigito"},                                                       // 101
    {"bancoContaTipoId"},                                                       // 102
    {"bancoModoPagamento"},                                                     // 103
    {"qualificacaoStatus"},                                                     // 104
    {"cnhPrimeiraHabilitacao"},                                                 // 105
    {"adicionalTempoServicoInicio"},                                            // 106
    {"deficienciaCota"},                                                        // 107
    {"deficienciaFisica"},                                                      // 108
    {"deficienciaMental"},                                                      // 109
    {"deficienciaAuditiva"},                                                    // 110
    {"deficienciaVisual"},                                                      // 111
    {"deficienciaIntelectual"},                                                 // 112
    {"deficienciaReabilitado"},                                                 // 113
    calculadoImportacao(possuiDeficienciaContribuinte, "possuiDeficiencia: "),  // 114
    {"tipoSanguineoId"},                                                        // 115
    {"cabeloCorId"},                                                            // 116
    {"olhoCorId"},                                                              // 117
    {"altura"},                                                                 // 118
    {"peso"},                                                                   // 119
    {"sinaisCorpo"},                                                            // 120
    {"pisEmissao"},                                                             // 121
    {"estrangeiroCondicaoIngresso"},                                            // 122
    {"estrangeiroCondicaoIngresso"},                                            // 123
    calculadoImportacao(codigoResidencia, "estrangeiroTipoResidencia: "),       // 124
    {"cnhUf"},                                                                  // 125
    {"idAdmissaoPreliminar"},                                                   // 126
    constanteImportacao("1", "admissaoCompleta: "),                             // 127
};
// The same pairing for the contributor: esperados is 127, the row count of kLinhaContribuinte. Its
// rows follow their own order, not the worker's. enderecoCep and enderecoBairro swap places at 10
// and 11, and deficienciaMental comes right after deficienciaFisica, so a row cannot be carried
// from one line to the other by position.
constexpr LinhaImportacao kImportacaoContribuinte{.valores = kLinhaContribuinte,
                                                  .comCodigo = false,
                                                  .mantemDebug = true,
                                                  .esperados = 127,
                                                  .mensagem = kMensagemQuantidade};

}  // namespace

// The worker record's description: members from kFuncionario, the
// json_funcionario_contribuinte.php endpoint, the SQL getter, the 192-row import line and the
// three members kept on clear. Its ancestral is Tjson_php's description, and it is in turn the
// ancestral of the contributor description.
const TDescricaoJson Tjson_funcionario_contribuinte_php::kDescricao{
    .nomeClasse = "Tjson_funcionario_contribuinte_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFuncionario,
    .criar = criarObjeto<Tjson_funcionario_contribuinte_php>,
    .jsonName = "json_funcionario_contribuinte.php",
    .GetSQLDadosR = &Tjson_funcionario_contribuinte_php::GetSQLDadosR,
    .importacao = &kImportacaoFuncionario,
    .mantidosNoClear = kMantidosFuncionario,
};

// Clear keeps the contract's three exceptions.
const TDescricaoJson Tjson_contribuinte_php::kDescricao{
    .nomeClasse = "Tjson_contribuinte_php",
    .ancestral = &Tjson_funcionario_contribuinte_php::kDescricao,
    .campos = kContribuinte,
    .criar = criarObjeto<Tjson_contribuinte_php>,
    .importacao = &kImportacaoContribuinte,
    .mantidosNoClear = kMantidosFuncionario,
};

// Builds the select on SP_VRH_COLCON_TALVO_EXP with five positional arguments: filter, reference,
// prFiltroColCon's value, initial-data flag and read-only flag. For example, an empty prFiltro,
// prFiltroColCon "7", prRefAtual 202403, prDadosIniciais true and prSomenteLeitura false give
// select * from SP_VRH_COLCON_TALVO_EXP(null, 202403, 8, 1, 0).
std::string Tjson_funcionario_contribuinte_php::GetSQLDados(bool prSomenteLeitura, bool prDadosIniciais,
                                                            std::string_view prFiltroColCon,
                                                            std::string_view prFiltro, int32_t prRefAtual) {
  // A blank or whitespace-only filter is passed as SQL null. Otherwise the untrimmed text goes
  // through quotedSql, so any surrounding spaces stay inside the literal.
  const std::string filtro = trim(prFiltro).empty() ? "null" : quotedSql(prFiltro);
  // A given value is sent one higher so that 0 stays free for no value: "0" is sent as 1, "7" as 8
  // and blank as 0. The int64_t widening keeps the +1 from overflowing when the number is the
  // int32 maximum.
  const int64_t colCon = trim(prFiltroColCon).empty() ? 0 : int64_t{inteiroOuZero(prFiltroColCon)} + 1;
  // Flags become the digits 1 and 0. The arguments are positional, so their order here cannot
  // change without the procedure's parameter list changing with it.
  return "select * from SP_VRH_COLCON_TALVO_EXP(" + filtro + ", " + std::to_string(prRefAtual) + ", " +
         std::to_string(colCon) + ", " + (prDadosIniciais ? "1" : "0") + ", " +
         (prSomenteLeitura ? "1" : "0") + ")";
}

// Rewrites the record's own text in place before an import line is built from it. A second call
// changes nothing further: the address is already cleared, vFuncionarioContribuinteId already
// copied and the dates already filled.
void Tjson_funcionario_contribuinte_php::ajustaParaImportacao(bool prInclui105) {
  const int32_t pais = inteiroDe(*this, "estrangeiroEnderecoPaisId");
  // A positive foreign country clears the seven Brazilian address members; with prInclui105 false,
  // country 105 is the one id that keeps them. So with country 105 the worker keeps its address
  // while the contributor clears it, and with country 20 both clear it. A country read as 0 or
  // less leaves the address alone.
  if (pais > 0 && (prInclui105 || pais != 105))
    for (const std::string_view chave : kEnderecoBrasileiro) texto(chave).clear();
  // A positive funcionarioId overwrites vFuncionarioContribuinteId with funcionarioId's text,
  // whatever it held before. With funcionarioId at 0 or less, the member keeps its own value.
  if (inteiroDe(*this, "funcionarioId") > 0) texto("vFuncionarioContribuinteId") = texto("funcionarioId");
  // dataAdmissao and dataNascimento fill admissaoData and nascimentoData only when the source has
  // text and the target is blank, both judged after trimming. A target that already holds a date
  // is kept, and the copy takes the source untrimmed.
  for (const auto& [origem, destino] :
       {std::pair{"dataAdmissao", "admissaoData"}, std::pair{"dataNascimento", "nascimentoData"}})
    if (!trim(texto(origem)).empty() && trim(texto(destino)).empty()) texto(destino) = texto(origem);
}

std::string Tjson_funcionario_contribuinte_php::GetStringImportacao() {
  // With false, country 105 keeps the Brazilian address. The adjustment must come first because
  // the base then builds the line from the record's current text.
  ajustaParaImportacao(false);
  // The line is built from the adjusted record, and the record stays adjusted after the call
  // returns.
  return Tjson_php::GetStringImportacao();
}

void Tjson_funcionario_contribuinte_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  // The base class's handling runs first, and the removal then works on the text it left.
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  // Only members named in kMembrosOpcionais are removed, and only when they are empty; every other
  // member stays even when blank.
  removeMembrosVazios(prJSONString, kMembrosOpcionais);
}

std::string Tjson_contribuinte_php::GetStringImportacao() {
  // With true, any positive foreign country, 105 included, clears the Brazilian address. The
  // remaining steps match the worker record's before the base builds the line.
  ajustaParaImportacao(true);
  return Tjson_php::GetStringImportacao();
}

}  // namespace zyn::hr_payroll::portal_records
