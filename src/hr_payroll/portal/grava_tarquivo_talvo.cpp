// The storage of one downloaded portal list (GravaNaTabela_TARQUIVO).

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "common/config/server_config.h"
#include "common/config/settings.h"
#include "common/text/br_format.h"
#include "common/text/percent_encoding.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/busca_da_web_comum.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "hr_payroll/portal/enderecos_talvo.h"
#include "hr_payroll/portal/imagens_talvo.h"
#include "hr_payroll/portal/options_talvo.h"

namespace zyn::hr_payroll {

namespace {

// Passed as the origin with every message this list writes to the error table through
// pLogErro_TLOG_ERRO_Talvo.
constexpr std::string_view kOrigem = "TClasseTalvo_Social_BuscaDaWEB.GravaNaTabela_TARQUIVO";
// Raised when the generator read returns no row, and logged when it returns a code of zero or
// less.
constexpr std::string_view kSemSequencia =
    "Não foi possível criar novo registro: Verifique o SEQUENCE GEN_TALVOSOCIAL";
constexpr int kQualidadeGif = 100;

// Each entry is read twice per record: subconjuntoImagens copies its members from the line before
// conversion, and GravaImagensParaImportacacao stores the image and rewrites the same members in
// the record.
struct EntradaImagem {
  std::string_view nome, endereco, prefixo;
};
// c_Array_Imagens: the name member, the address member and the key prefix.
constexpr std::array<EntradaImagem, 8> c_Array_Imagens{{
    {"fotoNome", "urlFoto", "COL"},
    {"nomeImagemCPF", "urlImagemCPF", "CPF"},
    {"nomeImagemRG", "urlImagemRG", "RG"},
    {"nomeImagemTituloEleitor", "urlImagemTituloEleitor", "TIT"},
    {"nomeImagemPis", "urlImagemPis", "PIS"},
    {"nomeImagemCTPS", "urlImagemCTPS", "CTPS"},
    {"nomeImagemCNH", "urlImagemCNH", "CNH"},
    {"fotoDependente", "fotoDep", "DEP"},
}};
// The longest image key allowed, extension included: a 47-character key with ".jpeg" is cut to its
// first 45 characters and then gets ".jpeg", giving 50.
constexpr size_t kMaxChaveImagem = 50;

// A member's value as the portal's texts are read: a null is "null".
std::string textoOuNull(const JsonValue& valor) {
  if (valor.isNull()) return "null";
  if (valor.isString() || valor.isNumber()) return valor.text();
  return valor.toJson();
}

// The object with the first member of that name given a new value, or
// removed without one; an object without it stays as it is.
void trocaMembro(JsonValue& objeto, std::string_view nome, const JsonValue* novo) {
  // Only the first member with the name is replaced, so a later duplicate keeps its value.
  if (objeto.find(nome) == nullptr) return;
  // The object is rebuilt member by member so the replaced member keeps its position.
  JsonValue resultado = JsonValue::object();
  bool trocado = false;
  for (const JsonMember& m : objeto.members()) {
    if (!trocado && m.name == nome) {
      trocado = true;
      if (novo != nullptr) resultado.add(m.name, *novo);
      continue;
    }
    resultado.add(m.name, m.value);
  }
  objeto = std::move(resultado);
}

// Pads the number read by inteiroOuZero with zeros on the left to at least six digits: "42" gives
// "000042", while "1234567" stays seven digits.
std::string zeros6(const std::string& numero) {
  std::string texto = std::to_string(inteiroOuZero(numero));
  if (texto.size() < 6) texto.insert(0, 6 - texto.size(), '0');
  return texto;
}

// The extension counts only when the last dot comes after the last slash or backslash: "foto.JPG"
// gives ".JPG", "pasta.v1/foto" gives "".
std::string extensao(std::string_view nome) {
  const size_t ponto = nome.find_last_of("./\\");
  return ponto == std::string_view::npos || nome[ponto] != '.' ? std::string()
                                                               : std::string(nome.substr(ponto));
}

// The date of a portal text: "dd/mm/yyyy" or "yyyy-mm-dd..."; none when it
// is neither.
std::optional<LocalDateTime> dataDoPortal(std::string_view texto) {
  // Tries the day-first form, then the full ISO form reduced to its date, then the first ten
  // characters of the untrimmed text as ISO when the whole text is refused.
  if (auto data = br::parseDate(trim(texto))) return data;
  if (auto data = br::parseIso(trim(texto))) return dateOf(*data);
  if (texto.size() >= 10)
    if (auto data = br::parseIso(texto.substr(0, 10))) return data;
  return std::nullopt;
}

// The types whose records carry a period; each period gets its own VRH_TALVO_TARQUIVO row named
// after it, and these are the same types for which referenciaDoRegistro returns a non-empty
// reference.
bool tipoComReferencia(int tipo) {
  switch (tipo) {
    case 106:
    case 108:
    case 109:
    case 110:
    case 116:
    case 117:
    case 121: return true;
    default: return false;
  }
}

}  // namespace

// One call of GravaNaTabela_TARQUIVO: its state and its nested routines.
class TClasseTalvo_Social_BuscaDaWEB::Gravacao {
 public:
  // The clock is read once, so every stamp compared against BDDHINTEGRA and every row inserted for
  // this list uses the same moment.
  Gravacao(TClasseTalvo_Social_BuscaDaWEB& talvo, TSQLQueryZYN& query, const std::string& arq, int tipo,
           const std::string& nome, TIdHTTPTalvo& http)
      : t_(talvo),
        q_(query),
        arq_(arq),
        tipo_(tipo),
        nome_(nome),
        http_(http),
        instante_(talvo.ambiente_.clock().now()) {}

  void executa(bool trataNuancias);

 private:
  // The failures that end the list.
  void terminaLista(const std::string& mensagem);
  void gravaLinha(size_t indice);
  std::string referenciaDoRegistro(const JsonValue& registro, const std::string& empresa);
  bool preparaArquivo(const std::string& referencia, size_t indice);
  void criaArquivo(const std::string& referencia, size_t indice);
  std::string chaveDoRegistro(JsonValue& registro, const std::string& empresa, int empresaWeb, int& efetivo,
                              const JsonValue& imagens);
  bool temDadosMaisNovos(const std::string& chave);
  bool gravaRegistro(const JsonValue& registro, const std::string& chave, int efetivo,
                     const std::string& empresa, const std::string& referencia, size_t indice);
  bool admissaoJaCompleta(const JsonValue& registro, const std::string& linha, const std::string& empresa);
  void enviaMudancaStatus();

  int64_t GetCodEmpNivra(JsonValue& registro);
  void AddMudaStatus(std::string_view prChave, std::string_view prValor);
  std::string GetMudaStatus() const;
  static JsonValue subconjuntoImagens(const JsonValue& registro);
  void GravaImagensParaImportacacao(JsonValue& prJSONObject, const JsonValue& prImagens,
                                    const std::string& prCodEmpNivra);
  std::string BaixaImagemStream(const std::string& prURL);

  // Closes any open result first because every step of the list shares the one query object.
  void executaSQL(const std::string& sql) {
    q_.Close();
    q_.setSQL(sql);
    q_.ExecSQL();
  }
  // Opens a read; true when it has a row. A failure raises.
  bool consulta(const std::string& sql) {
    q_.Close();
    q_.setSQL(sql);
    q_.openOrRaise();
    return !q_.Eof();
  }
  // Writes one failure to three places: the internal log file under nomeLog, the run log and the
  // error table.
  void registraFalha(const std::string& logInterno, const std::string& nomeLog, const std::string& log,
                     const std::string& mensagem) {
    t_.SalvaLogInterno(logInterno, nomeLog);
    t_.pLog(log);
    t_.pLogErro_TLOG_ERRO_Talvo(kOrigem, mensagem);
  }
  // The list's moment formatted with the pattern and quoted as an SQL literal; the comparisons
  // that use it are strict, so a row at exactly this stamp counts as neither newer nor older.
  std::string stamp(std::string_view padrao) const { return quotedSql(formataData(instante_, padrao)); }

  TClasseTalvo_Social_BuscaDaWEB& t_;
  TSQLQueryZYN& q_;
  // Held by reference, which is sound because GravaNaTabela_TARQUIVO builds this object as a
  // temporary that lives only as long as the call and its parameters.
  const std::string& arq_;
  const int tipo_;
  const std::string& nome_;
  TIdHTTPTalvo& http_;
  const LocalDateTime instante_;

  // One JSON object per line; gravaLinha rewrites its own line in place, so later reads of linhas_
  // see the converted text.
  std::vector<std::string> linhas_;
  // The VRH_TALVO_TARQUIVO row that records are attached to; it carries from line to line and is
  // set to zero after a failure on that row.
  int64_t codArq_ = 0;
  // True once codArq_ names a row that was found or created; gravaLinha stores a record only while
  // it is true.
  bool arquivoConhecido_ = false;
  // The reference of the last row created; a line with the same reference reuses that row.
  std::string refAnterior_;
  // For type 121, the row whose older pending records were already deleted, so that delete runs
  // once per row.
  int64_t ultimoCodArqLimpo_ = -1;
  // BDCODREG numbering for type 121, restarted at zero for each new row.
  int64_t contador_ = 0;
  // Set by VerificaConfPonto for a type 121 reference; it keeps its last value on lines that do
  // not set it, and while true records are inserted with status 3.
  bool confPonto_ = false;
  // Read on first need and kept for the rest of the list.
  std::optional<std::string> usuario_;
  // The pairs of the status-change request for the current line only.
  std::vector<std::pair<std::string, std::string>> pares_;
};

void TClasseTalvo_Social_BuscaDaWEB::GravaNaTabela_TARQUIVO(TSQLQueryZYN& prQueryExec,
                                                            const std::string& prArq, int prCodTipoArq,
                                                            const std::string& prNomeArquivo,
                                                            TIdHTTPTalvo& prHTTP, bool prTrataNuancias) {
  // A new Gravacao per call, so no row code, reference or counter carries from one list to the
  // next.
  Gravacao(*this, prQueryExec, prArq, prCodTipoArq, prNomeArquivo, prHTTP).executa(prTrataNuancias);
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::executa(bool trataNuancias) {
  // An empty download writes nothing, not even the temporary file.
  if (arq_.empty()) {
    t_.pLog("JSON retornado está vazio");
    return;
  }
  // The download is decoded from Windows-1252 before splitting; the raw bytes stay in arq_ for
  // criaArquivo.
  linhas_ = splitLines(fromWin1252(arq_));
  t_.SalvaLogInterno(linhas_, "Arquivo" + nome_);
  // The whole text is upper-cased, so "Nenhum registro" anywhere in it stops the list with nothing
  // stored.
  if (upperLatin(join(linhas_, "\r\n")).find("NENHUM REGISTRO") != std::string::npos) {
    t_.pLog("Arquivo " + nome_ + " está vazio");
    return;
  }
  // The normalisation turns the portal's wrapped array into one object per line; see
  // TrataNuanciasArquivo.
  if (trataNuancias) {
    t_.SalvaLogInterno(linhas_, "ArqAntesTrataNuancias");
    linhas_ = TrataNuanciasArquivo(linhas_);
    t_.SalvaLogInterno(linhas_, "ArqDepoisTrataNuancias");
  }
  // Only a notice of this list's own check may be written for it.
  t_.FMsgConfPonto.clear();
  // ApagaJSONTemporario is reached only when no line threw, so a list stopped by terminaLista
  // leaves this file in place.
  t_.SalvaJSONTemporario(linhas_, nome_);
  // Lines go in order; a line that returns early is skipped, while an exception ends the whole
  // list and the lines already stored stay stored.
  for (size_t i = 0; i < linhas_.size(); ++i) {
    try {
      gravaLinha(i);
    } catch (const std::exception& e) {
      terminaLista(e.what());
      return;
    }
  }
  t_.ApagaJSONTemporario(nome_);
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::terminaLista(const std::string& mensagem) {
  // The error table gets only the first 15000 characters of the list, while the internal log keeps
  // the full text.
  const std::string texto = join(linhas_, "\r\n");
  t_.pLog("Erro ao criar registro para VRH_TALVO_TARQUIVO (" + nome_ + "): " + mensagem);
  t_.pLogErro_TLOG_ERRO_Talvo(kOrigem, mensagem + ": " + std::string(primeirosCaracteres(texto, 15000)));
  t_.SalvaLogInterno("Erro ao gravar registro: " + nome_ + ": " + texto, "ArqJSONVindoWEB");
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::gravaLinha(size_t indice) {
  // One-based, for messages and internal log names.
  const std::string numero = std::to_string(indice + 1);
  // Cleared so a line never sends the status pairs of an earlier line.
  pares_.clear();
  std::string& linha = linhas_[indice];
  // An unparseable line is logged and skipped without ending the list, but a line that parses and
  // is not an object throws and ends it.
  const std::optional<JsonValue> primeira = JsonValue::parse(linha);
  if (!primeira) {
    t_.pLog("Não foi possível montar JSON: " + linha);
    t_.pLogErro_TLOG_ERRO_Talvo(kOrigem, "Erro ao montar arquivo: " + linha);
    t_.SalvaLogInterno(linha, "BaixaArq_Linha_" + numero);
    return;
  }
  if (!primeira->isObject()) throw Exception("A linha " + numero + " não é um objeto JSON");
  // Image members are taken from this first parse, before TUnicode::ToString rewrites the line,
  // and only for types 3 and 4.
  const JsonValue imagens = tipo_ == 3 || tipo_ == 4 ? subconjuntoImagens(*primeira) : JsonValue::object();

  // The line is replaced inside linhas_, so the BDARQ text of type 121, the admission export and
  // terminaLista all see the converted form.
  linha = TUnicode::ToString(linha);
  std::optional<JsonValue> convertido = JsonValue::parse(linha);
  if (!convertido || !convertido->isObject())
    throw Exception("A linha " + numero + " convertida não é um objeto JSON");
  JsonValue registro = std::move(*convertido);

  // Read before GetCodEmpNivra puts the local company code into empresaId, because the status
  // request needs the portal's id.
  const int empresaWeb = GetJSonPropertyToInt(registro, "empresaId");
  const std::string empresa = std::to_string(GetCodEmpNivra(registro));
  const std::string referencia = referenciaDoRegistro(registro, empresa);
  // A false result means the line has no row to go to and is skipped.
  if (!preparaArquivo(referencia, indice)) return;

  // Starts as the list type; chaveDoRegistro may change it to 4, 57 or 117 for this record.
  int efetivo = tipo_;
  const std::string chave = chaveDoRegistro(registro, empresa, empresaWeb, efetivo, imagens);
  bool avisaPortal = false;
  // A pending record with the same key and a later stamp wins: this line is not stored, but the
  // portal is still sent the status change.
  if (temDadosMaisNovos(chave)) {
    t_.pLog("Foi detectado que existem dados mais atuais aguardando para serem importados: " + chave);
    avisaPortal = true;
  } else {
    // With no known row the line is neither stored nor reported to the portal.
    if (!arquivoConhecido_) return;
    avisaPortal = gravaRegistro(registro, chave, efetivo, empresa, referencia, indice);
  }
  if (avisaPortal) enviaMudancaStatus();
}

std::string TClasseTalvo_Social_BuscaDaWEB::Gravacao::referenciaDoRegistro(const JsonValue& registro,
                                                                           const std::string& empresa) {
  // Keeps digits only, then takes four from index 4 and two from index 2: "15/03/2024" gives
  // "15032024" and then "202403".
  const auto anoMes = [&](std::string_view membro) {
    const std::string digitos = digitsOnly(GetJSonPropertyToString(registro, membro));
    return copia(digitos, 4, 4) + copia(digitos, 2, 2);
  };
  // Types outside these cases get an empty reference, which preparaArquivo treats as changed on
  // every line.
  switch (tipo_) {
    case 106:
    case 108:
    case 109:
    case 110: return anoMes("competencia");
    case 116:
    case 117: return anoMes("referencia");
    case 121: break;
    default: return {};
  }
  std::string referencia;
  const std::string data = GetJSonPropertyToString(registro, "data");
  if (!data.empty()) {
    const std::optional<LocalDateTime> dia = br::parseDate(data);
    // A date not in day-first form throws and so ends the list.
    if (!dia) throw Exception("Data inválida do ponto: \"" + data + "\"");
    CivilTime c = civil(*dia);
    // Year and month taken from the text positions: "15/03/2024" gives "202403", used to find the
    // company's calculation period.
    const std::string anoMesData = copia(data, 6, 4) + copia(data, 3, 2);
    // The latest calculation period at or before that month gives the company's closing day.
    if (consulta("select first 1 BDFECHAMESEMP from VRHF_BASE_TEMPCALC where BDCODEMP = " + empresa +
                 " and BDREFEMP <= " + exigeInteiro(anoMesData, "data") + " order by BDREFEMP desc")) {
      const int64_t fechamento = q_.Fields(0).asInt64().value_or(0);
      // When the closing day is positive and not 30 and the date falls after it, the entry belongs
      // to the next month; the increment sits last in the condition so it runs only then. Closing
      // day 20 and "25/12/2024" give January 2025, "202501".
      if (fechamento != 30 && fechamento > 0 && fechamento < c.day && ++c.month > 12) {
        c.month = 1;
        ++c.year;
      }
    }
    // Closed before VerificaConfPonto reuses the query.
    q_.Close();
    char texto[8];
    std::snprintf(texto, sizeof texto, "%04d%02d", c.year, c.month);
    referencia = texto;
    // Once FGravouAutoPonto is set, the check is not repeated and confPonto_ keeps its previous
    // value.
    if (!t_.FGravouAutoPonto) confPonto_ = t_.VerificaConfPonto(q_, empresa, referencia);
  }
  // The employee's id is part of the reference, so for type 121 each employee and period is its
  // own row: "202403_7" and "202403_8" are two rows.
  return referencia + "_" + GetJSonPropertyToString(registro, "vFuncionarioContribuinteId");
}

bool TClasseTalvo_Social_BuscaDaWEB::Gravacao::preparaArquivo(const std::string& referencia, size_t indice) {
  // An empty reference always counts as changed.
  const bool mudou = referencia != refAnterior_ || referencia.empty();
  // On a change of reference an existing row named NAME_reference is looked up; one with a
  // positive code is reused instead of a new one being created.
  if (tipoComReferencia(tipo_) && mudou) {
    const std::string nomeArquivo = upperAscii(nome_) + "_" + referencia;
    try {
      if (consulta("select BDCODARQ from VRH_TALVO_TARQUIVO where BDNOMEARQ = " + quotedSql(nomeArquivo))) {
        codArq_ = q_.Fields(0).asInt64().value_or(0);
        if (codArq_ > 0) arquivoConhecido_ = true;
      }
      q_.Close();
    } catch (const std::exception& e) {
      registraFalha(
          "delete from VRH_TALVO_TARQUIVO where BDNOMEARQ = " + quotedSql(nomeArquivo) + ". " + e.what(),
          "ArqDelete_Linha_" + std::to_string(indice + 1),
          "Erro ao tentar apagar registro duplicado: " + std::string(e.what()), e.what());
      return false;
    }
  }
  // A new row is created when there is no row code yet and the reference changed, and for type 121
  // on every change of reference.
  if ((codArq_ <= 0 && mudou) || (tipo_ == 121 && mudou)) {
    if (!consulta("select GEN_ID(GEN_TALVOSOCIAL, 1) BDCODARQ from rdb$database"))
      throw Exception(std::string(kSemSequencia));
    const int64_t novo = q_.Fields(0).asInt64().value_or(0);
    q_.Close();
    // A non-positive code skips the line and forgets the current row.
    if (novo <= 0) {
      t_.SalvaLogInterno(kSemSequencia, "ArqErro_GENERATOR");
      t_.pLog(std::string(kSemSequencia));
      codArq_ = 0;
      arquivoConhecido_ = false;
      return false;
    }
    codArq_ = novo;
    try {
      criaArquivo(referencia, indice);
    } catch (const std::exception& e) {
      // Clearing the reference makes the next line with the same reference try to create the row
      // again.
      refAnterior_.clear();
      codArq_ = 0;
      arquivoConhecido_ = false;
      registraFalha("Erro ao inserir registro na tabela VRH_TALVO_TARQUIVO. " + std::string(e.what()),
                    "ArqErro_Linha_" + std::to_string(indice + 1),
                    "Erro ao inserir registro na tabela VRH_TALVO_TARQUIVO: " + std::string(e.what()),
                    e.what());
      return false;
    }
    arquivoConhecido_ = true;
    refAnterior_ = referencia;
    contador_ = 0;
  } else if (tipo_ == 121 && codArq_ > 0) {
    try {
      q_.Close();
      q_.setSQL("update VRH_TALVO_TARQUIVO set BDARQ = BDARQ || :prarqjson where (BDCODARQ = :prcodarq)");
      q_.ParamByName("prarqjson").setBytes(toWin1252(linhas_[indice]));
      q_.ParamByName("prcodarq").setInt64(codArq_);
      q_.ExecSQL();
    } catch (const std::exception& e) {
      // After this failure the remaining lines of the same reference are not stored, since neither
      // branch above runs until the reference changes.
      codArq_ = 0;
      arquivoConhecido_ = false;
      registraFalha("Erro ao atualizar registro na tabela VRH_TALVO_TARQUIVO. " + std::string(e.what()),
                    "ArqErro_Linha_" + std::to_string(indice + 1),
                    "Erro ao atualizar registro na tabela VRH_TALVO_TARQUIVO: " + std::string(e.what()),
                    e.what());
      return false;
    }
  }
  return true;
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::criaArquivo(const std::string& referencia, size_t indice) {
  q_.Close();
  // The column list and the placeholders are built with the same condition so they stay in step;
  // BDCODTIPO is written only for a positive type.
  q_.setSQL(std::string("insert into VRH_TALVO_TARQUIVO (BDCODARQ, ") + (tipo_ > 0 ? "BDCODTIPO, " : "") +
            "BDNOMEARQ, BDJSON, BDARQ) values (:prcodarq, " + (tipo_ > 0 ? ":prcodtipo, " : "") +
            ":prnomearq, :prjson, :prarqjson)");
  q_.ParamByName("prcodarq").setInt64(codArq_);
  if (tipo_ > 0) q_.ParamByName("prcodtipo").setInt64(tipo_);
  q_.ParamByName("prnomearq").setString(upperAscii(nome_) + (referencia.empty() ? "" : "_" + referencia));
  q_.ParamByName("prjson").setString("TRUE");
  // Type 121 starts BDARQ with this line only; other types store the whole download as its raw
  // bytes.
  q_.ParamByName("prarqjson").setBytes(tipo_ == 121 ? toWin1252(linhas_[indice]) : arq_);
  q_.ExecSQL();
}

std::string TClasseTalvo_Social_BuscaDaWEB::Gravacao::chaveDoRegistro(JsonValue& registro,
                                                                      const std::string& empresa,
                                                                      int empresaWeb, int& efetivo,
                                                                      const JsonValue& imagens) {
  // Keys are their parts joined with ".": type 5 with company "12" and ids 34, 2, 56 and 1 gives
  // "DEP.12.34.2.56.1".
  const auto m = [&](std::string_view nome) { return GetJSonPropertyToString(registro, nome); };
  const auto partes = [](std::initializer_list<std::string> lista) {
    return join(std::vector<std::string>(lista), ".");
  };
  const std::string web = std::to_string(empresaWeb);
  std::string chave;
  switch (tipo_) {
    case 3:
    case 4: {
      // A record whose tipo is not "funcionario" gets the CONTR prefix, effective type 4 and a
      // contribuinteId pair.
      const bool funcionario = m("tipo") == "funcionario";
      if (!funcionario) efetivo = 4;
      chave = partes({funcionario ? "COL" : "CONTR", empresa, m("funcionarioContribuinteId"),
                      m("vFuncionarioContribuinteId")});
      AddMudaStatus("empresaId", web);
      AddMudaStatus(funcionario ? "colaboradorId" : "contribuinteId", m("funcionarioContribuinteId"));
      // Done before the record is stored, so the stored JSON carries image keys instead of portal
      // addresses.
      GravaImagensParaImportacacao(registro, imagens, empresa);
      break;
    }
    case 5:
      chave = partes({"DEP", empresa, m("funcionarioContribuinteId"), m("vFuncionarioContribuinteId"),
                      m("dependenteId"), m("vDependenteId")});
      AddMudaStatus("empresaId", web);
      AddMudaStatus("colaboradorId", m("funcionarioContribuinteId"));
      AddMudaStatus("dependenteId", m("dependenteId"));
      break;
    case 6:
      chave = partes({"MED", m("medicoId"), m("vMedicoId")});
      AddMudaStatus("medicoId", m("medicoId"));
      break;
    case 7:
      chave = partes({"INSTENS", m("estagioInstituicaoEnsinoId"), m("vEstagioInstituicaoEnsinoId")});
      AddMudaStatus("estagioInstituicaoEnsinoId", m("estagioInstituicaoEnsinoId"));
      break;
    case 8:
      chave = partes({"AGINTEG", m("estagioAgenteIntegracaoId"), m("vEstagioAgenteIntegracaoId")});
      AddMudaStatus("estagioAgenteIntegracaoId", m("estagioAgenteIntegracaoId"));
      break;
    case 9:
      chave = partes({"EST", empresa, m("estagioId"), m("vEstagioId"), m("funcionarioContribuinteId"),
                      m("vFuncionarioContribuinteId")});
      AddMudaStatus("empresaId", web);
      AddMudaStatus("colaboradorId", m("funcionarioContribuinteId"));
      AddMudaStatus("estagioId", m("estagioId"));
      break;
    case 30: chave = partes({"ADMPREL", empresa, m("id"), m("vId")}); break;
    case 118: chave = partes({"EXA", empresa, m("vFuncionarioContribuinteId"), m("lancamentoId")}); break;
    case 138:
      chave = partes(
          {"PLAN", empresa, m("vFuncionarioContribuinteId"), m("verbaId"), m("vContratoIntermitenteId")});
      break;
    case 140:
      chave = partes({"INTER", empresa, m("vFuncionarioContribuinteId"), m("vContratoIntermitenteId")});
      break;
    default: {
      std::string prefixo = "GENERIC.";
      // The prefix is the type's BDAPELIDOINTERNO from VRH_BASE_TLISTAJSONTALVO, or "GENERIC."
      // when the type has no row there.
      if (consulta("select first 1 BDAPELIDOINTERNO from VRH_BASE_TLISTAJSONTALVO where BDCODTIPO = " +
                   std::to_string(tipo_)))
        prefixo = q_.Fields(0).asString().value_or("") + ".";
      q_.Close();
      chave = prefixo + partes({empresa, m("funcionarioContribuinteId"), m("vFuncionarioContribuinteId")});
      if (tipo_ == 108 || tipo_ == 109) chave += "." + m("verbaId");
      if (tipo_ == 109) chave += "." + m("centroCustoId");
      // The date makes each day of type 121 its own key.
      if (tipo_ == 121) chave += "." + m("data");
    }
  }
  // geraEvento2221 is "1" only when the company's phase-in date is set, is not after the exam date
  // and the company flag reads true; an unparseable exam date becomes the empty date and so gives
  // "0".
  if (tipo_ == 118) {
    bool geraEvento = false;
    if (consulta(
            "SELECT FAS.BDDATAETOXIC, EMP.BDGERAREVENTOTOXICOLOGICO FROM VRH_ESOCIAL_TFASEAMENTO FAS JOIN "
            "TEMPRESAS EMP ON (EMP.BDCODEMP = FAS.BDCODEMP) WHERE FAS.BDCODEMP =" +
            empresa)) {
      const std::optional<LocalDateTime> inicio = q_.Fields(0).asDateTime();
      const LocalDateTime exame = dataDoPortal(m("dataExame")).value_or(LocalDateTime{});
      geraEvento = inicio && *inicio > LocalDateTime{} && *inicio <= exame &&
                   textoParaBooleano(q_.Fields(1).asString().value_or(""));
    }
    q_.Close();
    registro.add("geraEvento2221", JsonValue::string(geraEvento ? "1" : "0"));
  }
  // Record fields can move the effective type: 56 with tipo 1 becomes 57, and 116 with a dependent
  // becomes 117.
  if (tipo_ == 56 && GetJSonPropertyToInt(registro, "tipo") == 1) efetivo = 57;
  if (tipo_ == 116 && (GetJSonPropertyToInt(registro, "dependenteId") > 0 ||
                       GetJSonPropertyToInt(registro, "vDependenteId") > 0))
    efetivo = 117;
  return chave;
}

bool TClasseTalvo_Social_BuscaDaWEB::Gravacao::temDadosMaisNovos(const std::string& chave) {
  // A pending record (status 0) with the same key and a stamp later than this list's moment.
  const bool existe = consulta("select * from VRH_TALVO_TREGISTRO where BDCHAVEARQIND = " + quotedSql(chave) +
                               " and BDSTATUS = 0 and " + "BDDHINTEGRA > " + stamp("mm-dd-yyyy hh"));
  q_.Close();
  return existe;
}

bool TClasseTalvo_Social_BuscaDaWEB::Gravacao::gravaRegistro(const JsonValue& registro,
                                                             const std::string& chave, int efetivo,
                                                             const std::string& empresa,
                                                             const std::string& referencia, size_t indice) {
  bool gravou = false;
  try {
    // Pending rows of this key stamped before this list's moment.
    const std::string anteriores = "where BDCHAVEARQIND = " + quotedSql(chave) + " and BDSTATUS = 0 and " +
                                   "BDDHINTEGRA < " + stamp("mm-dd-yyyy hh");
    // Types 3, 4 and 30 delete the older pending rows; the others, except 54, 55 and 56, mark them
    // status 1 with BDLINHA set to the effective type.
    if (efetivo == 3 || efetivo == 4 || efetivo == 30) {
      executaSQL("delete from VRH_TALVO_TREGISTRO " + anteriores);
    } else if (efetivo != 54 && efetivo != 55 && efetivo != 56 &&
               (tipo_ != 121 || !t_.FListaControleLimpaPonto.contains(chave))) {
      executaSQL("update VRH_TALVO_TREGISTRO set BDSTATUS = 1 , BDLINHA = " + std::to_string(efetivo) + " " +
                 anteriores);
      t_.FListaControleLimpaPonto.insert(chave);
    }

    int64_t status = 0;
    // An admission whose contract is already complete is stored with status 19.
    if (efetivo == 30 && admissaoJaCompleta(registro, linhas_[indice], empresa)) status = 19;
    const int64_t codEmp = inteiroOuZero(empresa);
    // Runs once per row, with the key of the row's first stored line and the stamp in year-first
    // form.
    if (tipo_ == 121 && codArq_ != ultimoCodArqLimpo_) {
      executaSQL("delete from VRH_TALVO_TREGISTRO where BDCODARQ = " + std::to_string(codArq_) +
                 " and BDCODTIPO = " + std::to_string(efetivo) +
                 " and BDSTATUS = 0 and BDCHAVEARQIND = " + quotedSql(chave) + " and BDDHINTEGRA < " +
                 stamp("yyyy-mm-dd hh") + (codEmp >= 1 ? "and BDCODEMP = " + empresa : ""));
      ultimoCodArqLimpo_ = codArq_;
    }
    q_.Close();
    // BDCODREG is written only for type 121, BDCODEMP only for a positive company code and
    // BDCODTIPO only for a positive effective type; the values follow in the same order.
    q_.setSQL(std::string(tipo_ == 121 ? "insert into VRH_TALVO_TREGISTRO(BDCODARQ,BDCODREG, "
                                       : "insert into VRH_TALVO_TREGISTRO(BDCODARQ, ") +
              (codEmp > 0 ? "BDCODEMP, " : "") + "BDSTATUS, " + (efetivo > 0 ? "BDCODTIPO, " : "") +
              "BDCHAVEARQIND, BDDHINTEGRA, BDJSONVALUE) " +
              (tipo_ == 121 ? "values(:prcodarq,:PRCODREG, " : "values(:prcodarq, ") +
              (codEmp > 0 ? ":prcodemp, " : "") + ":prstatus, " + (efetivo > 0 ? ":prcodtipo, " : "") +
              ":prchavearqind, :prhdintegra, :prjsonvalue)");
    q_.ParamByName("prcodarq").setInt64(codArq_);
    if (tipo_ == 121) q_.ParamByName("PRCODREG").setInt64(++contador_);
    if (codEmp > 0) q_.ParamByName("prcodemp").setInt64(codEmp);
    // A pending check of the period overrides any status with 3.
    q_.ParamByName("prstatus").setInt64(confPonto_ ? 3 : status);
    if (efetivo > 0) q_.ParamByName("prcodtipo").setInt64(efetivo);
    q_.ParamByName("prchavearqind").setString(chave);
    q_.ParamByName("prhdintegra").setDateTime(instante_);
    // The record as rewritten by the company and image steps, encoded to Windows-1252.
    q_.ParamByName("prjsonvalue").setBytes(jsonToWin1252(registro.toJson()));
    q_.ExecSQL();
    // Set before the automation step, so a failure there still returns true and the portal is
    // still told.
    gravou = true;

    // The user is read only when a request or notice can be written.
    if (confPonto_ || !t_.FMsgConfPonto.empty()) {
      if (!usuario_) usuario_ = t_.GetCodigoUsuario(q_, kUsuarioAutomatizacao);
      // The period is the reference's first six characters reduced to digits: "202403_7" gives
      // "202403".
      t_.GravaAutomatizacaoPonto(q_, empresa, "54", digitsOnly(copia(referencia, 0, 6)),
                                 GetJSonPropertyToString(registro, "vFuncionarioContribuinteId"), *usuario_,
                                 confPonto_);
    }
  } catch (const std::exception& e) {
    // A failed insert is logged and returns false, so no status change is sent; the list goes on
    // with the next line.
    registraFalha("Erro ao inserir registro na tabela VRH_TALVO_TREGISTRO. " + std::string(e.what()),
                  "ArqErroREG_Linha_" + std::to_string(indice + 1),
                  "Erro ao inserir registro na tabela VRH_TALVO_TREGISTRO: " + std::string(e.what()),
                  e.what());
  }
  return gravou;
}

bool TClasseTalvo_Social_BuscaDaWEB::Gravacao::admissaoJaCompleta(const JsonValue& registro,
                                                                  const std::string& linha,
                                                                  const std::string& empresa) {
  const int vId = GetJSonPropertyToInt(registro, "vId");
  const int id = GetJSonPropertyToInt(registro, "id");
  // Without either id no query is made.
  if (vId <= 0 && id <= 0) return false;
  // Closes the query on every return below.
  CloseOnExit fecha(q_);
  // The contract is matched by the local collaborator code in vId or by the portal admission id,
  // joined with the first TPERSONALIZACAO row for BDCODIGO.
  if (!consulta("select C.*, P.BDCODIGO from VRH_EMP_TCOLCON C join (select first 1 BDCODIGO from "
                "TPERSONALIZACAO ) P on (True) where BDCODEMP = " +
                empresa + " and ((BDCODCOL = " + std::to_string(vId) +
                ") or (BDADMPRELIDTALVO = " + std::to_string(id) + "))"))
    return false;
  const ContratoCompleto contrato = leContrato(q_);
  if (!contrato.completa) return false;
  const int64_t codPerson = q_.FieldByName("BDCODIGO").asInt64().value_or(0);
  std::string t = emendaVId(linha, contrato.codCol);
  // Unescaping first and escaping after leaves each slash escaped exactly once: "a\/b/c" becomes
  // "a\/b\/c".
  t = replaceAll(replaceAll(t, "\\/", "/"), "/", "\\/");
  gravaExportacaoAdmissao(q_, "ADMPREL." + empresa + "." + std::to_string(id) + "." + contrato.codCol,
                          codPerson, t, empresa);
  return true;
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::enviaMudancaStatus() {
  const std::string pares = GetMudaStatus();
  // Types 30, 118, 138, 140 and those handled by the default case add no pairs, so they send no
  // request.
  if (pares.empty()) return;
  try {
    http_.setCustomHeader(TIdHTTPTalvo::kSistemaIdHeader, std::string(TIdHTTPTalvo::kSistemaId));
    // Each pair starts with "&" and so follows clienteId, as in
    // "?clienteId=5&empresaId=3&colaboradorId=10".
    http_.Get(t_.ambiente_.endereco(TTipoArquivoTalvo::tsEndAltStatusFTP) +
              "?clienteId=" + std::to_string(t_.GetPersonalizacao()) + pares);
  } catch (const std::exception& e) {
    // A failed request is logged and the stored record stays stored.
    registraFalha("Erro ao alterar status na WEB: " + std::string(e.what()) + "; " + pares,
                  "ArqErro_StatusWeb", "Erro ao alterar status na WEB: " + std::string(e.what()), e.what());
  }
}

int64_t TClasseTalvo_Social_BuscaDaWEB::Gravacao::GetCodEmpNivra(JsonValue& registro) {
  const JsonValue* membro = registro.find("empresaId");
  // A null id matches no company, as a missing one.
  if (membro == nullptr || membro->isNull()) return 0;
  const std::string valor = textoOuNull(*membro);
  int64_t empresa = 0;
  // The portal's company id goes through exigeInteiro before it is placed in the SQL text.
  if (consulta("select BDCODEMP from TEMPRESAS where BDCODWEB = " + exigeInteiro(valor, "empresaId")))
    empresa = q_.Fields(0).asInt64().value_or(0);
  q_.Close();
  // With no local company the portal id itself is returned and the member is left as it was.
  if (empresa <= 0) return inteiroOuZero(valor);
  const JsonValue codigo = JsonValue::string(std::to_string(empresa));
  // The record now carries the local code as a string: portal id 77 on company 12 gives "12" and
  // returns 12.
  trocaMembro(registro, "empresaId", &codigo);
  return empresa;
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::AddMudaStatus(std::string_view prChave,
                                                             std::string_view prValor) {
  // Both sides are trimmed, so spaces around portal ids never reach the query string.
  pares_.emplace_back(std::string(trim(prChave)), std::string(trim(prValor)));
}

std::string TClasseTalvo_Social_BuscaDaWEB::Gravacao::GetMudaStatus() const {
  // The values are the portal's own and go into a query string: an "&" or
  // "=" in one must not add or change a parameter.
  std::string texto;
  // Names are written as given and only values are encoded.
  for (const auto& [nome, valor] : pares_) texto += "&" + nome + "=" + percentEncode(valor);
  return texto;
}

// ---- Photos and document images --------------------------------------------

JsonValue TClasseTalvo_Social_BuscaDaWEB::Gravacao::subconjuntoImagens(const JsonValue& registro) {
  JsonValue imagens = JsonValue::object();
  // Kinds whose name member is absent are left out; a null name gives both members as empty texts.
  for (const EntradaImagem& entrada : c_Array_Imagens) {
    const JsonValue* nome = registro.find(entrada.nome);
    if (nome == nullptr) continue;
    const JsonValue* endereco = registro.find(entrada.endereco);
    if (textoOuNull(*nome) == "null") {
      imagens.add(std::string(entrada.nome), JsonValue::string(""));
      imagens.add(std::string(entrada.endereco), JsonValue::string(""));
      continue;
    }
    imagens.add(std::string(entrada.nome), JsonValue::string(textoOuNull(*nome)));
    // The address is copied only when its member exists, and a null address becomes empty.
    if (endereco != nullptr)
      imagens.add(std::string(entrada.endereco),
                  JsonValue::string(endereco->isNull() ? std::string() : textoOuNull(*endereco)));
  }
  return imagens;
}

void TClasseTalvo_Social_BuscaDaWEB::Gravacao::GravaImagensParaImportacacao(
    JsonValue& prJSONObject, const JsonValue& prImagens, const std::string& prCodEmpNivra) {
  // Personalisation 5, company "12" and ids 34 and 56 give "000005_000012_000034_000056"; the
  // prefix makes "COL_000005_000012_000034_000056".
  const std::string inicioChave =
      zeros6(std::to_string(t_.GetPersonalizacao())) + "_" + zeros6(prCodEmpNivra) + "_" +
      zeros6(GetJSonPropertyToString(prJSONObject, "vFuncionarioContribuinteId")) + "_" +
      zeros6(GetJSonPropertyToString(prJSONObject, "funcionarioContribuinteId"));
  for (const EntradaImagem& entrada : c_Array_Imagens) {
    const std::string nome = GetJSonPropertyToString(prImagens, entrada.nome);
    // Backslashes are removed so the portal's escaped slashes become plain ones.
    const std::string endereco = replaceAll(GetJSonPropertyToString(prImagens, entrada.endereco), "\\", "");
    const std::string ext = extensao(nome);
    std::string chave = std::string(entrada.prefixo) + "_" + inicioChave;
    // The key is cut so that key plus extension fit kMaxChaveImagem, trimmed, and only then given
    // the extension.
    if (chave.size() + ext.size() > kMaxChaveImagem)
      chave =
          std::string(trim(chave.substr(0, kMaxChaveImagem > ext.size() ? kMaxChaveImagem - ext.size() : 0)));
    chave += ext;

    // A download that comes back empty leaves the stored image of this key as it was, but the key
    // is still put into the record.
    if (!nome.empty() && !endereco.empty()) {
      std::string imagem = BaixaImagemStream(endereco);
      if (!imagem.empty()) {
        const std::string tipo = upperAscii(ext);
        // An image refused for its decoded size is stored as it came, as
        // one that does not convert.
        const uint64_t limite = static_cast<uint64_t>(t_.ambiente_.config().read(settings::kImagemLimiteMb))
                                << 20;
        // Conversion works in place; a failure is logged and the original bytes are stored, and
        // the key keeps the original extension either way.
        if (tipo == ".GIF") {
          try {
            GetConvertGifToJpeg(imagem, kQualidadeGif, limite);
          } catch (const std::exception& e) {
            t_.pLog("Erro ao converter imagem GIF para JPEG");
            t_.pLog(e.what());
          }
        } else if (tipo == ".PNG") {
          try {
            GetConvertPNGToJPG(imagem, limite);
          } catch (const std::exception& e) {
            t_.pLog("Erro ao converter imagem PNG para JPEG");
            t_.pLog(e.what());
          }
        }
        try {
          // Delete then insert keeps one stored image per key.
          executaSQL("delete from VRH_TALVO_TFOTOS where BDNOMEIMG = " + quotedSql(chave));
          q_.setSQL("insert into VRH_TALVO_TFOTOS(BDNOMEIMG, BDIMAGEM) values (:prnomeimg, :primg)");
          q_.ParamByName("prnomeimg").setString(chave);
          q_.ParamByName("primg").setBytes(imagem);
          q_.ExecSQL();
        } catch (const std::exception& e) {
          const std::string texto =
              "Erro ao gravar a imagem (" + chave + "/" + std::string(entrada.nome) + "): " + e.what();
          t_.pLogErro_TLOG_ERRO_Talvo(kOrigem, e.what());
          t_.pLog(texto);
          t_.SalvaLogInterno(texto, "ArqErro_IMG");
        }
      }
      const JsonValue valor = JsonValue::string(chave);
      trocaMembro(prJSONObject, entrada.nome, &valor);
    } else {
      // Without a name or an address the stored image of this key is deleted and the record's name
      // member is blanked.
      executaSQL("delete from VRH_TALVO_TFOTOS where BDNOMEIMG = " + quotedSql(chave));
      const JsonValue vazio = JsonValue::string("");
      trocaMembro(prJSONObject, entrada.nome, &vazio);
    }
    // The address member is always removed from the stored record.
    trocaMembro(prJSONObject, entrada.endereco, nullptr);
  }
}

std::string TClasseTalvo_Social_BuscaDaWEB::Gravacao::BaixaImagemStream(const std::string& prURL) {
  std::string bytes;
  try {
    // A new HTTP object per image; only protocol errors are caught here, so any other failure
    // rises through chaveDoRegistro and ends the list.
    t_.NewHTTP(TTipoHTTPMethod::tthGet)->Get(prURL, bytes);
  } catch (const EIdHTTPProtocolException& e) {
    t_.pLog("Erro ao baixar a imagem: (Código: " + std::to_string(e.ErrorCode()) + ") " + e.what());
    bytes.clear();
  }
  return bytes;
}

// ---- Normalisation of the portal's answer ----------------------------------

std::vector<std::string> TClasseTalvo_Social_BuscaDaWEB::TrataNuanciasArquivo(
    const std::vector<std::string>& prArquivo) {
  // The lines are joined into one text and trimmed before the wrapper is cut away.
  std::string s(trim(join(prArquivo, "\r\n")));
  constexpr std::string_view kMessage = "\"Message\":";
  // Cuts everything up to the "Message" member and one character more; without it, only a leading
  // "[" is cut.
  if (const size_t pos = s.find(kMessage); pos != std::string::npos)
    s.erase(0, std::min(s.size(), pos + kMessage.size() + 1));
  else if (s.starts_with('['))
    s.erase(0, 1);

  // The tail is cut on a reversed copy: `{"a":1},{"b":2}]}` loses "}" and then "]", leaving
  // `{"a":1},{"b":2}`; a text ending in ",]" loses its last three characters.
  std::string r(s.rbegin(), s.rend());
  r.erase(0, std::min<size_t>(r.size(), r.starts_with("],") ? 3 : 1));
  if (r.starts_with("]}")) r.erase(0, 1);
  s.assign(r.rbegin(), r.rend());

  std::string saida;
  saida.reserve(s.size());
  int profundidade = 0;
  bool emTexto = false;
  bool escape = false;
  // Depth counts braces outside strings; each "}," that closes a top-level object becomes "}" and
  // a line break, dropping the comma.
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (emTexto) {
      // A brace inside a string value is data, not structure.
      if (escape)
        escape = false;
      else if (c == '\\')
        escape = true;
      else if (c == '"')
        emTexto = false;
      saida += c;
      continue;
    }
    if (c == '"') {
      emTexto = true;
    } else if (c == '{') {
      ++profundidade;
    } else if (c == '}') {
      --profundidade;
      if (profundidade == 0 && i + 1 < s.size() && s[i + 1] == ',') {
        saida += "}\r\n";
        ++i;
        continue;
      }
    }
    saida += c;
  }
  // Every escaped quote becomes an apostrophe, inside values too: "a \"b\"" becomes "a 'b'".
  return splitLines(replaceAll(saida, "\\\"", "'"));
}

}  // namespace zyn::hr_payroll
