/*
 * Maps a union record between the portal's JSON and the marshalled form that the shared JSON base
 * builds, and supplies the SQL that exports unions. The portal sends the stability groups as a
 * flat object keyed by group number, while here they are a nested object with one text field per
 * group. TrataParticularidadesNoGetString flattens the nested form on output and
 * TrataParticularidadesNoCreate rebuilds it on input; both edit the JSON text after the common
 * Tjson_php adjustment. The comparison hook checks the groups one by one, and the query builders
 * select each union with its city and current agreement.
 */
#include "hr_payroll/portal_records/registro_sindicato.h"

#include <stdexcept>

#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Field n - 1 holds group n and carries the n-th letter, so group 3 is F___C, the name
// campoDoGrupo builds from key "3".
constexpr CampoJson kCamposGrupos[] = {
    {"F___A"}, {"F___B"}, {"F___C"}, {"F___D"}, {"F___E"}, {"F___F"}, {"F___G"}, {"F___H"},
    {"F___I"}, {"F___J"}, {"F___K"}, {"F___L"}, {"F___M"}, {"F___N"}, {"F___O"},
};

// aEstabilidateGrupo is the one nested object, described by TEstabilidadeSindicato's own field
// table.
constexpr CampoJson kSindicato[] = {
    {"empresaId"},
    {"sindicatoId"},
    {"nome"},
    {"cnpj"},
    {"logradouro"},
    {"endereco"},
    {"numero"},
    {"complemento"},
    {"bairro"},
    {"cidadeId"},
    {"cep"},
    {"email"},
    {"site"},
    {"ddd"},
    {"fone"},
    {"baseData"},
    {"estabilidade"},
    {"piso"},
    {"minimo"},
    {"adicionalNoturno"},
    {.nome = "aEstabilidateGrupo", .tipo = TipoCampo::Objeto, .classe = &TEstabilidadeSindicato::kDescricao},
    {"ativo"},
};

// The key as written in the JSON text, with quotes and colon, so a search finds the key followed
// by its value.
constexpr std::string_view kChaveGrupos = "\"aEstabilidateGrupo\":";

// The type tag of the nested object in marshalled JSON, unit and class joined by a dot; the output
// hook only flattens the groups when the text contains it.
std::string tipoGrupos() {
  return std::string(kUnidade) + "." + std::string(TEstabilidadeSindicato::kDescricao.nomeClasse);
}

// The field of a received group key: the character 64 + the key (a key that
// is no number counts as 1), as the portal's numbering meant A for 1.
std::string campoDoGrupo(const std::string& chave) {
  // Default for a key that does not parse, so "x" gives F___A.
  int32_t n = 1;
  try {
    n = parseWholeInteger<int32_t>(chave);
  } catch (const EConvertError&) {
  }
  // Key "3" gives 67, the letter C, hence F___C. The cast keeps only the low 16 bits, so a
  // negative or very large number wraps into that range instead of failing.
  char32_t letra = static_cast<char16_t>(int64_t{64} + n);  // a character of the 16-bit range
  // A lone surrogate cannot be encoded in UTF-8, so it becomes U+FFFD before appendUtf8.
  if (letra >= 0xD800 && letra <= 0xDFFF) letra = U'\uFFFD';
  std::string campo = "F___";
  appendUtf8(campo, letra);
  return campo;
}

}  // namespace

// --- TEstabilidadeSindicato ---

const TDescricaoJson TEstabilidadeSindicato::kDescricao{
    .nomeClasse = "TEstabilidadeSindicato",
    .ancestral = nullptr,
    .campos = kCamposGrupos,
    .criar = criarObjeto<TEstabilidadeSindicato>,
};

// Reuses the const overload's range check and lookup; the cast only removes the const that the
// call added.
std::string& TEstabilidadeSindicato::grupo(int n) {
  return const_cast<std::string&>(std::as_const(*this).grupo(n));
}

const std::string& TEstabilidadeSindicato::grupo(int n) const {
  // Groups are numbered from 1; 0 or anything past kGrupos throws instead of reading another
  // field.
  if (n < 1 || n > kGrupos) throw std::out_of_range("stability group " + std::to_string(n));
  return texto(kCamposGrupos[n - 1].nome);
}

// Builds the members of the portal's flat object without braces, skipping empty groups: group 1 =
// "X" and group 3 = "Y" give "1":"X","3":"Y".
std::string TEstabilidadeSindicato::GetString() const {
  std::string membros;
  for (int n = 1; n <= kGrupos; ++n) {
    const std::string& valor = grupo(n);
    if (valor.empty()) continue;
    if (!membros.empty()) membros += ',';
    membros += "\"" + std::to_string(n) + "\":\"" + valor + "\"";
  }
  return membros;
}

// --- Tjson_sindicato_php ---

const TDescricaoJson Tjson_sindicato_php::kDescricao{
    .nomeClasse = "Tjson_sindicato_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kSindicato,
    .criar = criarObjeto<Tjson_sindicato_php>,
    .jsonName = "json_sindicato.php",
    .GetSQLDadosR = &Tjson_sindicato_php::GetSQLDadosR,
};

TEstabilidadeSindicato& Tjson_sindicato_php::aEstabilidateGrupo() {
  return static_cast<TEstabilidadeSindicato&>(objeto("aEstabilidateGrupo"));
}

const TEstabilidadeSindicato& Tjson_sindicato_php::aEstabilidateGrupo() const {
  return static_cast<const TEstabilidadeSindicato&>(objeto("aEstabilidateGrupo"));
}

void Tjson_sindicato_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  // Without the type tag, the groups are not in nested form and the text is left as it is.
  if (prJSONString.find(tipoGrupos()) == std::string::npos) return;
  const size_t inicio = prJSONString.find(kChaveGrupos);
  if (inicio == std::string::npos) return;
  // The key, the nested marshalled object and the end of its fields object.
  const size_t fim = prJSONString.find("\"}}", inicio);
  if (fim == std::string::npos) return;
  // The span runs from the key through the closing quote of the last value and both closing braces
  // of the fields object and the nested object.
  const std::string antigo = prJSONString.substr(inicio, fim + 3 - inicio);
  const std::string novo = std::string(kChaveGrupos) + "{" + aEstabilidateGrupo().GetString() + "}";
  // replaceAll swaps every copy of that exact span, giving "aEstabilidateGrupo":{"1":"X","3":"Y"};
  // with every group empty the object is {}.
  prJSONString = replaceAll(prJSONString, antigo, novo);
}

void Tjson_sindicato_php::TrataParticularidadesNoCreate(std::string& prJSONString) {
  Tjson_php::TrataParticularidadesNoCreate(prJSONString);
  const std::string chaveObjeto = std::string(kChaveGrupos) + "{";
  // The key is searched for ignoring ASCII case.
  const size_t chave = upperAscii(prJSONString).find(upperAscii(chaveObjeto));
  if (chave == std::string::npos) return;
  // The portal's group object ends at its last value, a text.
  const size_t abre = chave + chaveObjeto.size() - 1;
  const size_t fecha = prJSONString.find("\"}", abre);
  if (fecha == std::string::npos) return;
  // abre points at the opening brace, so antigo is the whole group object, e.g. {"1":"X","3":"Y"}.
  const std::string antigo = prJSONString.substr(abre, fecha + 2 - abre);
  // An object that is empty, ends with no text or does not parse leaves the
  // text as the common adjustment left it.
  const std::optional<JsonValue> grupos = JsonValue::parse(antigo);
  if (!grupos || !grupos->isObject() || grupos->members().empty()) return;
  std::string campos;
  for (const JsonMember& membro : grupos->members()) {
    if (!campos.empty()) campos += ',';
    // Each number key becomes its field name, and the value is written back as JSON: "3":"Y"
    // becomes "F___C":"Y".
    campos += "\"" + campoDoGrupo(membro.name) + "\":" + membro.value.toJson();
  }
  // Rebuilt in marshalled form with a fixed id of 2:
  // {"type":"<unit>.TEstabilidadeSindicato","id":2,"fields":{"F___A":"X","F___C":"Y"}}.
  const std::string novo = "{\"type\":\"" + tipoGrupos() + "\",\"id\":2,\"fields\":{" + campos + "}}";
  // The key is put back in front of both texts so that only the group object following that key is
  // replaced.
  prJSONString =
      replaceAll(prJSONString, std::string(kChaveGrupos) + antigo, std::string(kChaveGrupos) + novo);
}

void Tjson_sindicato_php::TrataComparacaoDeCampos(tjson_php_listadiferencias& prListaDiferencas,
                                                  std::string_view prPropertyName, const Tjson_php& prClass,
                                                  bool& prContinuaComparacao) const {
  // Only the groups property, named with a leading underscore and matched in any case, is handled;
  // other properties return with prContinuaComparacao untouched.
  if (upperAscii(prPropertyName) != "_AESTABILIDATEGRUPO") return;
  // Cleared so that comparison of this property stops here; the groups are reported one by one
  // below.
  prContinuaComparacao = false;
  // The reference dynamic_cast throws std::bad_cast when prClass is not a union record.
  const auto& outro = dynamic_cast<const Tjson_sindicato_php&>(prClass).aEstabilidateGrupo();
  for (int n = 1; n <= TEstabilidadeSindicato::kGrupos; ++n) {
    // Leading and trailing blanks are ignored, so " A" and "A" count as equal; a difference is
    // labelled with its number, e.g. "aEstabilidateGrupo - Grupo 3".
    const std::string meu(trim(aEstabilidateGrupo().grupo(n)));
    const std::string deles(trim(outro.grupo(n)));
    if (meu != deles) prListaDiferencas.Add("aEstabilidateGrupo - Grupo " + std::to_string(n), meu, deles);
  }
}

// --- export queries ---

namespace {

// Ends with a comma because kColunasAcordo always follows. A union whose city is not found gets -1
// as its city code.
constexpr std::string_view kColunasSindicato =
    "SIND.BDCODSINTRAB, SIND.BDDESCSINTRAB, SIND.BDCNPJSINTRAB, SIND.BDLOGRSINTRAB, SIND.BDENDSINTRAB, "
    "SIND.BDNROSINTRAB, SIND.BDCOMPLSINTRAB, SIND.BDBAISINTRAB, coalesce(CID.BDCODIBGE, -1) BDCODCID, "
    "SIND.BDCEPSINTRAB, SIND.BDEMAILSINTRAB, SIND.BDSITESINTRAB, SIND.BDDDDSINTRAB, SIND.BDFONESINTRAB, ";
// These columns come from a left join, so they are null for a union with no current agreement.
constexpr std::string_view kColunasAcordo =
    "SINDR.BDDATBASEST, SINDR.BDESTABST, SINDR.BDPISOSAL, SINDR.BDPERCNOTST, SINDR.BDSALMINGAR";
// The union's city and its current agreement.
constexpr std::string_view kJuncoesExternas =
    "left outer join TCIDADE CID on (CID.BDCODCID = SIND.BDCODCID) "
    "left outer join VW_VRH_BASE_TSINDTREF SINDR on (SINDR.BDCODSINTRAB = SIND.BDCODSINTRAB) ";

}  // namespace

std::string Tjson_sindicato_php::GetSQLDados(bool prExclusao, std::string_view prFiltro) {
  std::string sql;
  // For exclusion, the always-true join pairs every union with every target company, using the
  // company's own code as the target; no BDINATIVO column is selected.
  if (prExclusao) {
    sql = "select EMP.BDCODEMP BDCODEMPTALVO, EMP.BDCODEMP, " + std::string(kColunasSindicato) +
          std::string(kColunasAcordo) +
          " from VRH_BASE_TSINDTRAB SIND "
          "join TEMPRESAS EMP on (0 = 0) " +
          std::string(kJuncoesExternas) + "where upper(coalesce(EMP.BDTALVO, 'FALSE')) = 'TRUE'";
  } else {
    // Otherwise, only unions linked to a company through its worker links are listed, once per
    // company; the target code is the web code when set, else the company code.
    sql = "select DISTINCT coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, " +
          std::string(kColunasSindicato) + std::string(kColunasAcordo) +
          ", SINDR.BDINATIVO"
          " from VRH_BASE_TSINDTRAB SIND "
          "join VRH_EMP_TCOL_VINC COL on (COL.BDCODSINTRAB = SIND.BDCODSINTRAB) "
          "join TEMPRESAS EMP on (EMP.BDCODEMP = COL.BDCODEMP) " +
          std::string(kJuncoesExternas) + "where Upper(coalesce(emp.BDTALVO, 'FALSE')) = 'TRUE'";
  }
  // Both branches already end in a where clause, so the filter is appended with the " and ("
  // prefix.
  return sql + filtroSql(" and (", prFiltro);
}

std::string Tjson_sindicato_php::GetSQLDadosCadastro(std::string_view prFiltro) {
  std::string sql =
      "select DISTINCT coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, SIND.BDCODSINTRAB, "
      "SINDCAD.BDDESCSINTRAB, SINDCAD.BDCNPJSINTRAB, SINDCAD.BDLOGRSINTRAB, SINDCAD.BDENDSINTRAB, "
      "SINDCAD.BDNROSINTRAB, SINDCAD.BDCOMPLSINTRAB, SINDCAD.BDBAISINTRAB, coalesce(CID.BDCODIBGE, -1) "
      "BDCODCID, "
      "SINDCAD.BDCEPSINTRAB, SINDCAD.BDEMAILSINTRAB, SINDCAD.BDSITESINTRAB, SINDCAD.BDDDDSINTRAB, "
      "SINDCAD.BDFONESINTRAB, " +
      std::string(kColunasAcordo) +
      ", SINDR.BDINATIVO"
      " from VRH_TALVO_TSINDTRAB SIND "
      "join VRH_BASE_TSINDTRAB SINDCAD on (SINDCAD.BDCODSINTRAB = SIND.BDCODSINTRAB) "
      "join TEMPRESAS EMP on (EMP.BDCODEMP = SIND.BDCODEMP) "
      "left outer join TCIDADE CID on (CID.BDCODCID = SINDCAD.BDCODCID) "
      "left outer join VW_VRH_BASE_TSINDTREF SINDR on (SINDR.BDCODSINTRAB = SIND.BDCODSINTRAB)";
  // This query has no target-company condition, so a non-empty filter opens the where clause and
  // is inserted as given.
  if (!prFiltro.empty()) sql += " where " + std::string(prFiltro);
  return sql;
}

}  // namespace zyn::hr_payroll::portal_records
