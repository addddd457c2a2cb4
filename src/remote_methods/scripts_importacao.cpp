// Bulk loads of the import tools and of the legal-table push.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>

#include "common/config/layout.h"
#include "common/diagnostics/exception_hook.h"
#include "common/text/base64_zip.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/data_packet.h"
#include "database/sql_query.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// The error text for a field type that has no parameter mapping.
constexpr std::string_view kNaoPreparado = "Não preparado";
// The part of the engine's message that sends a failed import insert to the repair. The constraint
// name is also read from the quotes after it.
constexpr std::string_view kViolacaoFK = "violation of FOREIGN KEY constraint";

// --- executaScriptInsertInto ---

struct CampoCarga {
  // Compared with the catalogue names, which are upper case, and used in the parameter and column
  // lists.
  std::string nome;  // upper-cased, as the catalogue has it
  std::string tipo;  // the protocol's type name
};

// The first character must be a letter and the rest letters, digits, "_" or "$". "CLIENTE_1"
// passes; "1A", "A B" and an empty name fail. The table and column names are pasted into SQL, so
// only such names are let through.
bool identificadorSimples(std::string_view nome) {
  if (nome.empty() || !(std::isalpha(static_cast<unsigned char>(nome[0])) != 0)) return false;
  return std::all_of(nome.begin(), nome.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
  });
}

// Whatever member lacks, the table as a whole is refused.
[[noreturn]] void datasetInvalido(std::string_view, zyn::JsonMemberFault) {
  // The member's name and its fault kind are ignored: every missing member gets the same refusal.
  throw EInvalidArgument("O conteúdo da tabela enviada não é um dataset válido.");
}

// A table load's dataset read as its text stands, row by row: a load at
// CARGA_TABELA_LIMITE_MB of small values would be a tree many times its
// size. "fields" becomes a tree (a few names), and each element of "rows"
// one small tree handed to `linha`; nothing holds all the rows. Each of
// those trees keeps the tree budget. Of members given twice, the first
// counts, as a look-up by name would read it.
class LeitorDataset final : public zyn::JsonWriter {
 public:
  // linha_ receives every element of the top-level "rows" array as its own tree.
  explicit LeitorDataset(std::function<void(zyn::JsonValue&&)> linha) : linha_(std::move(linha)) {}

  // Filled from the first top-level "fields" value only. temRows means a "rows" member was met,
  // and rowsArray means its value was an array.
  std::optional<zyn::JsonValue> fields;
  bool temRows = false;
  bool rowsArray = false;

  void null() override {
    escalar([&](zyn::JsonWriter& w) { w.null(); }, 0);
  }
  void boolean(bool v) override {
    escalar([&](zyn::JsonWriter& w) { w.boolean(v); }, 0);
  }
  void string(std::string_view t) override {
    escalar([&](zyn::JsonWriter& w) { w.string(t); }, t.size());
  }
  // Inside a tree the key is forwarded, and its length is kept so that the budget charges it with
  // the next value. At depth 1 the key chooses the member: only the first "fields" and the first
  // "rows" are read, and every other member is skipped.
  void key(std::string_view nome) override {
    if (alvo_ != nullptr) {
      alvo_->key(nome);
      chave_ = nome.size();
    } else if (profundidade_ == 1) {
      membro_ = Membro::Outro;
      if (nome == "fields" && !fields && !lendoFields_) membro_ = Membro::Fields;
      if (nome == "rows" && !temRows) membro_ = Membro::Rows;
    }
  }
  void startArray() override { abre(false); }
  void startObject() override { abre(true); }
  void endArray() override {
    fecha([](zyn::JsonWriter& w) { w.endArray(); });
  }
  void endObject() override {
    fecha([](zyn::JsonWriter& w) { w.endObject(); });
  }

 protected:
  void rawNumber(std::string_view t) override {
    escalar([&](zyn::JsonWriter& w) { w.number(t); }, t.size());
  }

 private:
  enum class Membro { Outro, Fields, Rows };

  // Where a value that begins at this depth goes: a tree of its own for
  // the value of "fields" and for each row, nowhere for the rest.
  bool comecaArvore() {
    // Depth 1 holds the root object's members, so a "fields" value starts a tree there. Depth 2 is
    // inside the rows array, so each of its elements starts a tree.
    if (profundidade_ == 1 && membro_ == Membro::Fields) {
      lendoFields_ = true;
      return true;
    }
    return profundidade_ == 2 && membro_ == Membro::Rows && rowsArray;
  }
  void custa(size_t texto) {
    // Charges the value's text plus the pending key length, and clears the key through exchange.
    // Past the budget it throws EJsonTooLarge.
    if (!custo_.add(texto, std::exchange(chave_, 0)))
      throw zyn::EJsonTooLarge("O JSON lido passa do limite de memória de " + custo_.budgetText() +
                               " ([SERVER] JSON_ARVORE_LIMITE_MB).");
  }
  template <class Escreve>
  void escalar(Escreve escreve, size_t texto) {
    // A scalar "rows" value sets temRows but leaves rowsArray false, so leDataset refuses it.
    if (alvo_ == nullptr && profundidade_ == 1 && membro_ == Membro::Rows) temRows = true;
    // A scalar that is a whole tree by itself (a scalar "fields" value or a scalar row) is written
    // with a fresh budget and delivered at once.
    if (alvo_ == nullptr && comecaArvore()) {
      custo_ = zyn::JsonTreeCost();
      custa(texto);
      escreve(arvore_);
      entrega();
      return;
    }
    // A scalar outside any tree, such as one in a skipped member, is dropped.
    if (alvo_ == nullptr) return;
    custa(texto);
    escreve(*alvo_);
  }
  void abre(bool objeto) {
    // The opening of the "rows" value decides rowsArray: true for an array, false for an object.
    if (alvo_ == nullptr && profundidade_ == 1 && membro_ == Membro::Rows) {
      temRows = true;
      rowsArray = !objeto;
    }
    // The tree begins at the depth before the increment, and fecha delivers it when the depth
    // returns there.
    if (alvo_ == nullptr && comecaArvore()) {
      custo_ = zyn::JsonTreeCost();
      alvo_ = &arvore_;
      inicio_ = profundidade_;
    }
    ++profundidade_;
    if (alvo_ == nullptr) return;
    custa(0);
    custo_.open(objeto);
    objeto ? alvo_->startObject() : alvo_->startArray();
  }
  template <class Escreve>
  void fecha(Escreve escreve) {
    --profundidade_;
    if (alvo_ == nullptr) return;
    custo_.close();
    escreve(*alvo_);
    // The container that began the tree has closed, so the tree is complete and goes on its way.
    if (profundidade_ == inicio_) {
      alvo_ = nullptr;
      entrega();
    }
  }
  void entrega() {
    // The first delivery made while "fields" is read fills `fields`; every other delivery is a row
    // for linha_.
    if (lendoFields_ && !fields) {
      fields = arvore_.take();
      lendoFields_ = false;
    } else {
      linha_(arvore_.take());
    }
  }

  std::function<void(zyn::JsonValue&&)> linha_;
  zyn::JsonTreeWriter arvore_;
  zyn::JsonWriter* alvo_ = nullptr;  // the tree being written, if any
  zyn::JsonTreeCost custo_;
  size_t inicio_ = 0;  // the depth at which that tree began
  size_t profundidade_ = 0;
  size_t chave_ = 0;
  Membro membro_ = Membro::Outro;
  bool lendoFields_ = false;
};

// Reads the load's dataset, handing each row to `linha`, and answers its
// fields; refuses what is not a dataset.
zyn::JsonValue leDataset(std::string_view conteudo, std::function<void(zyn::JsonValue&&)> linha) {
  LeitorDataset leitor(std::move(linha));
  // Refuses a failed parse, a missing or non-array "fields", and a "rows" that is absent or not an
  // array. An empty rows array passes, with no row delivered.
  if (!zyn::JsonValue::read(conteudo, leitor) || !leitor.fields || !leitor.fields->isArray() ||
      !leitor.rowsArray)
    throw EInvalidArgument("O conteúdo da tabela enviada não é um dataset válido.");
  return std::move(*leitor.fields);
}

// The columns of the table, upper-cased; none when the table does not exist.
std::vector<std::string> colunasDoCatalogo(TSQLConnectionZYN& conexao, const std::string& tabela) {
  // Views are excluded by the RDB$VIEW_BLR test. The table name is compared exactly, so the caller
  // must upper-case it; a null name reads as "".
  TSQLQueryZYN q(&conexao);
  q.setSQL(
      "select trim(f.RDB$FIELD_NAME) from RDB$RELATION_FIELDS f join RDB$RELATIONS r on r.RDB$RELATION_NAME "
      "= "
      "f.RDB$RELATION_NAME where r.RDB$RELATION_NAME = :TABELA and r.RDB$VIEW_BLR is null");
  q.ParamByName("TABELA").setString(tabela);
  q.openOrRaise();
  std::vector<std::string> colunas;
  for (; !q.Eof(); q.Next()) colunas.push_back(q.Fields(0).asString().value_or(""));
  return colunas;
}

// The only field types a load accepts, matched case-sensitively ("string" is lower case, "Integer"
// is not).
bool tipoPreparado(std::string_view tipo) {
  static constexpr std::string_view kTipos[] = {"Integer",   "Int64", "FMTBcd", "Double",
                                                "string",    "Bytes", "Date",   "Time",
                                                "TDateTime", "Memo",  "Blob",   "Boolean"};
  return std::find(std::begin(kTipos), std::end(kTipos), tipo) != std::end(kTipos);
}

// A string gives its text and any other value its JSON text: 12.5 gives "12.5" and true gives
// "true".
std::string textoDoValor(const zyn::JsonValue& v) { return v.isString() ? v.text() : v.toJson(); }

// A Date gets "T00:00:00.000" appended and a Time gets the date 1899-12-30 put before it, while a
// TDateTime is parsed as it stands. Text that does not parse throws EConvertError.
LocalDateTime dataHoraDoValor(const std::string& tipo, const std::string& t) {
  std::optional<LocalDateTime> valor;
  if (tipo == "Date")
    valor = br::parseIso(t + "T00:00:00.000");
  else if (tipo == "Time")
    valor = br::parseIso("1899-12-30T" + t);
  else
    valor = br::parseIso(t);
  if (!valor) throw EConvertError("'" + t + "' is not a valid date and time");
  return *valor;
}

// A JSON null binds a null whatever the type. Integers go through parseWholeInteger, Doubles
// through std::stod (which throws on non-numeric text), and Bytes and Blob are decoded from
// base64.
void defineParametro(TParam param, const std::string& tipo, const zyn::JsonValue& v) {
  if (v.isNull()) {
    param.setNull();
  } else if (tipo == "Integer" || tipo == "Int64") {
    param.setInt64(parseWholeInteger<int64_t>(textoDoValor(v)));
  } else if (tipo == "FMTBcd") {
    // The exact decimal with a point, which the engine reads into the column.
    param.setString(textoDoValor(v));
  } else if (tipo == "Double") {
    param.setDouble(std::stod(textoDoValor(v)));
  } else if (tipo == "string" || tipo == "Memo") {
    param.setString(textoDoValor(v));
  } else if (tipo == "Bytes" || tipo == "Blob") {
    param.setBytes(base64Decode(textoDoValor(v)));
  } else if (tipo == "Date" || tipo == "Time" || tipo == "TDateTime") {
    param.setDateTime(dataHoraDoValor(tipo, textoDoValor(v)));
  } else if (tipo == "Boolean") {
    // A JSON boolean is taken as is; any other value is true only when its text upper-cases to
    // "TRUE", so "1" gives false.
    param.setBool(v.isBoolean() ? v.asBool() : upperAscii(textoDoValor(v)) == "TRUE");
  } else {
    throw Exception(std::string(kNaoPreparado));
  }
}

// The packet type for each load type; "string" and any unlisted type fall back to a 255-character
// string field.
DataPacketXml::Field campoPacote(const CampoCarga& c) {
  if (c.tipo == "Integer") return {c.nome, "i4"};
  if (c.tipo == "Int64") return {c.nome, "i8"};
  if (c.tipo == "FMTBcd") return {c.nome, "fixedFMT", 32};
  if (c.tipo == "Double") return {c.nome, "r8"};
  if (c.tipo == "Boolean") return {c.nome, "boolean"};
  if (c.tipo == "Date") return {c.nome, "date"};
  if (c.tipo == "Time") return {c.nome, "time"};
  if (c.tipo == "TDateTime") return {c.nome, "dateTime"};
  if (c.tipo == "Memo") return {c.nome, "bin.hex", 0, 0, "Text"};
  if (c.tipo == "Bytes" || c.tipo == "Blob") return {c.nome, "bin.hex", 0, 0, "Binary"};
  return {c.nome, "string", 255};
}

// The loaded rows in the data packet, for the developers' diagnostics.
void salvaCopiaDepuracao(const fs::path& arquivo, const std::vector<CampoCarga>& campos,
                         std::string_view conteudo) {
  // Reads the content a third time and indexes each row without bounds checks. It relies on the
  // caller having checked that every row is an array with exactly as many values as there are
  // fields.
  std::vector<DataPacketXml::Field> fields;
  for (const CampoCarga& c : campos) fields.push_back(campoPacote(c));
  DataPacketXml pacote(std::move(fields));
  leDataset(conteudo, [&](zyn::JsonValue&& linha) {
    DataPacketXml::Row row;
    for (size_t i = 0; i < campos.size(); ++i) {
      const zyn::JsonValue& v = linha.elements()[i];
      if (v.isNull()) {
        row.emplace_back();
      } else if (campos[i].tipo == "Date" || campos[i].tipo == "TDateTime" || campos[i].tipo == "Time") {
        const LocalDateTime d = dataHoraDoValor(campos[i].tipo, textoDoValor(v));
        row.emplace_back(campos[i].tipo == "Date"   ? DataPacketXml::dateText(d)
                         : campos[i].tipo == "Time" ? DataPacketXml::timeText(d)
                                                    : DataPacketXml::dateTimeText(d));
      } else {
        row.emplace_back(textoDoValor(v));
      }
    }
    pacote.addRow(std::move(row));
  });
  // Creates the folders the copy needs and replaces any file of the same name.
  fs::create_directories(arquivo.parent_path());
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  const std::string texto = pacote.plainText();
  out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

// --- Executa_Script_ImportacaoConcorrentes ---

// Splits a parenthesised list that starts at `abre` (the "(") at its
// top-level commas, keeping quoted texts (`aspas`, doubled inside) and
// nested parentheses whole; `fim` gets the position of the closing ")".
std::optional<std::vector<std::string>> listaEntreParenteses(std::string_view sql, size_t abre, char aspas,
                                                             size_t& fim) {
  // Quote characters toggle the quoted state, so a doubled quote toggles twice and the text stays
  // quoted. Parentheses inside quotes are ignored. "(A,'x,y',f(1,2))" gives "A", "'x,y'" and
  // "f(1,2)", with `fim` at the last ")". Without a closing parenthesis it answers none.
  std::vector<std::string> itens;
  std::string atual;
  int profundidade = 0;
  bool citado = false;
  for (size_t i = abre + 1; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == aspas) citado = !citado;
    if (!citado) {
      if (c == '(') ++profundidade;
      if (c == ')') {
        if (profundidade == 0) {
          itens.emplace_back(trim(atual));
          fim = i;
          return itens;
        }
        --profundidade;
      }
      if (c == ',' && profundidade == 0) {
        itens.emplace_back(trim(atual));
        atual.clear();
        continue;
      }
    }
    atual += c;
  }
  return std::nullopt;
}

// upperAscii keeps the length, so the position found in the upper-cased copy is also valid in the
// original text.
size_t achaSemCaso(std::string_view texto, std::string_view parte, size_t desde = 0) {
  return upperAscii(texto).find(upperAscii(parte), desde);
}

// The text between the first two double quotes after `depois`.
std::string entreAspas(std::string_view texto, std::string_view depois) {
  // Empty when the marker or either quote is missing. From a message with constraint "FK_A" on
  // table "T", passing kViolacaoFK gives FK_A and passing "on table" gives T.
  const size_t at = texto.find(depois);
  if (at == std::string_view::npos) return {};
  const size_t a = texto.find('"', at + depois.size());
  if (a == std::string_view::npos) return {};
  const size_t b = texto.find('"', a + 1);
  if (b == std::string_view::npos) return {};
  return std::string(texto.substr(a + 1, b - a - 1));
}

// Trims the name and strips one surrounding pair of double quotes: ' "a" ' gives a.
std::string semAspas(std::string_view nome) {
  std::string_view t = trim(nome);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return std::string(t);
}

class RepararConcorrentes {
 public:
  RepararConcorrentes(TSQLConnectionZYN& conexao) : conexao_(conexao) {}

  // The insert again with the reference the failed constraint names set to
  // null; none when the catalogue has no such constraint (the statement is
  // then skipped). Sets `textoReparo` to what it built.
  void reparar(const std::string& sql, const std::string& mensagem, std::string& textoReparo) {
    // A name the message lacks reads as empty. The catalogue query then finds nothing and the
    // statement is skipped.
    const std::string constraint = entreAspas(mensagem, kViolacaoFK);
    const std::string tabela = entreAspas(mensagem, "on table");
    const std::string consulta =
        "select trim(s.rdb$field_name) bdCAMPO, s.rdb$field_position bdPOS from RDB$RELATION_CONSTRAINTS c "
        "join "
        "RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = c.RDB$INDEX_NAME where c.RDB$CONSTRAINT_NAME = "
        ":CONSTRAINT and "
        "c.RDB$RELATION_NAME = :TABELA order by s.rdb$field_position desc";
    // Set to the query first, so an error raised during the lookup reports the query it ran.
    textoReparo = consulta;
    TSQLQueryZYN q(&conexao_);
    q.setSQL(consulta);
    q.ParamByName("CONSTRAINT").setString(constraint);
    q.ParamByName("TABELA").setString(tabela);
    q.openOrRaise();
    // With no such constraint nothing is executed: the failed insert is dropped and the script
    // goes on.
    if (q.Eof()) return;
    // The segments come in descending position, so only the constraint's last segment column is
    // set to null.
    const std::string anulada = upperAscii(q.FieldByName("bdCAMPO").asString().value_or(""));
    q.Close();

    // The first "(" is taken as the column list, the values list is the first "(" after VALUES,
    // and quoted names and quoted values are kept whole.
    const size_t abreColunas = sql.find('(');
    size_t fimColunas = 0, fimValores = 0;
    const size_t values =
        abreColunas == std::string::npos ? std::string::npos : achaSemCaso(sql, "VALUES", abreColunas);
    const size_t abreValores = values == std::string::npos ? std::string::npos : sql.find('(', values);
    auto colunas = abreColunas == std::string::npos ? std::nullopt
                                                    : listaEntreParenteses(sql, abreColunas, '"', fimColunas);
    auto valores = abreValores == std::string::npos
                       ? std::nullopt
                       : listaEntreParenteses(sql, abreValores, '\'', fimValores);
    if (!colunas || !valores || colunas->size() != valores->size())
      throw Exception("Erro interno em Executa_Script_ImportacaoConcorrentes");

    // Everything up to the column list's "(" is kept. Every column is upper-cased, quoted names
    // included. The value of the named column becomes null. For example, "(\"a\",b)" with values
    // "(1,2)" and column A gives "(\"A\",B)values(null,2)".
    std::string novo = sql.substr(0, abreColunas + 1);
    for (size_t i = 0; i < colunas->size(); ++i) novo += (i ? "," : "") + upperAscii((*colunas)[i]);
    novo += ")values(";
    for (size_t i = 0; i < valores->size(); ++i)
      novo += (i ? "," : "") +
              (upperAscii(semAspas((*colunas)[i])) == anulada ? std::string("null") : (*valores)[i]);
    novo += ")";
    textoReparo = novo;
    // Runs on the same connection inside the caller's transaction; a failure here passes to the
    // caller.
    conexao_.ExecuteDirect(novo);
  }

 private:
  TSQLConnectionZYN& conexao_;
};

}  // namespace

void TZYNMetodos::executaScriptInsertInto(const std::string& prTabela, const std::string& prTabelaB64,
                                          const std::string& camposMatching) {
  // The decoded text is capped by the configured table-load limit.
  const std::string conteudo = TBase64ZipUtils::arquivoBase64ZipadoToStream(
      prTabelaB64, globais().recursosExternos().limiteCargaTabela());
  // Read once to check it, and again row by row as the rows are written:
  // the rows never stand as one tree.
  size_t linhas = 0;
  bool linhaSemLista = false;
  size_t menosValores = SIZE_MAX, maisValores = 0;
  // The first pass only counts rows, notes any row that is not an array, and tracks the smallest
  // and largest number of values; no row is kept.
  const zyn::JsonValue fields = leDataset(conteudo, [&](zyn::JsonValue&& linha) {
    ++linhas;
    if (!linha.isArray()) {
      linhaSemLista = true;
      return;
    }
    menosValores = std::min(menosValores, linha.elements().size());
    maisValores = std::max(maisValores, linha.elements().size());
  });
  // An empty load returns before connecting, so neither the table nor the fields are checked.
  if (linhas == 0) return;

  TSQLConnectionZYN conexao(globais().deps().databaseLogs);
  // The load runs on a connection of its own, not on the session's.
  globais().deps().connectDb.ConnectDB_Firedac(conexao);

  // Every name enters the statement and the copy's file name: each must be
  // the catalogue's, checked before anything runs.
  const std::string tabela = upperAscii(trim(prTabela));
  const std::vector<std::string> colunas = colunasDoCatalogo(conexao, tabela);
  // No columns means the table is missing or is a view; a name that is not a simple identifier is
  // refused the same way.
  if (colunas.empty() || !identificadorSimples(tabela))
    throw EInvalidArgument("A tabela " + prTabela + " não existe no banco de dados.");
  auto existe = [&](const std::string& nome) {
    if (!identificadorSimples(nome) || std::find(colunas.begin(), colunas.end(), nome) == colunas.end())
      throw EInvalidArgument("O campo " + nome + " não existe na tabela " + tabela + ".");
  };
  std::vector<CampoCarga> campos;
  for (const zyn::JsonValue& f : fields.elements()) {
    const zyn::JsonValue& nome = zyn::jsonRequired(f, "name", datasetInvalido);
    const zyn::JsonValue& tipo = zyn::jsonRequired(f, "type", datasetInvalido);
    // Field names are trimmed and upper-cased before the check, and the type text is kept as sent.
    campos.push_back({upperAscii(trim(nome.text())), tipo.text()});
    existe(campos.back().nome);
  }
  std::vector<std::string> chaves;
  for (const std::string& c : splitAll(camposMatching, ',')) {
    chaves.push_back(upperAscii(trim(c)));
    existe(chaves.back());
  }
  for (const CampoCarga& c : campos)
    if (!tipoPreparado(c.tipo)) throw Exception(std::string(kNaoPreparado));
  // The smallest and largest row width must both equal the field count. With 3 fields, a row of 2
  // values makes the smallest 2 and the load is refused.
  if (linhaSemLista || menosValores != campos.size() || maisValores != campos.size())
    throw EInvalidArgument("O conteúdo da tabela enviada não é um dataset válido.");

  const InstallationLayout layout(globais().deps().baseDir);
  std::error_code ec;
  // The diagnostic copy is written only while debug.zyn exists in the modules folder; an error of
  // the check counts as absent.
  if (fs::exists(layout.modulesDir() / "debug.zyn", ec)) {
    const LocalDateTime agora = globais().recursosExternos().clock().now();
    salvaCopiaDepuracao(
        globais().recursosExternos().pastaSqlProject() /
            ("ExecutaScriptInsertInto_" + tabela + "_" + br::formatDateTime(agora, "yyyy_mm_dd") + "_" +
             br::formatDateTime(agora, "hh_nn_ss") + ".xml"),
        campos, conteudo);
  }

  std::string nomes, parametros, matching;
  for (const CampoCarga& c : campos) {
    // Fields ID and NOME with key ID give ("ID","NOME") values (:_ID,:_NOME) matching ("ID"). The
    // "_" keeps the parameter names apart from the column names.
    nomes += (nomes.empty() ? "\"" : ",\"") + c.nome + "\"";
    parametros += (parametros.empty() ? ":_" : ",:_") + c.nome;
  }
  for (const std::string& c : chaves) matching += (matching.empty() ? "\"" : ",\"") + c + "\"";
  TSQLQueryZYN query(&conexao);
  query.setSQL("UPDATE OR INSERT INTO \"" + tabela + "\" (" + nomes + ") values (" + parametros +
               ") matching (" + matching + ")");

  // One statement per row, all in one transaction: a row that fails undoes
  // the load.
  EscopoTransacao transacao(conexao);
  // The second pass binds every field of the row by parameter name and runs the statement once per
  // row.
  leDataset(conteudo, [&](zyn::JsonValue&& linha) {
    for (size_t i = 0; i < campos.size(); ++i)
      defineParametro(query.ParamByName("_" + campos[i].nome), campos[i].tipo, linha.elements()[i]);
    query.ExecSQL();
  });
  // Reached only when every row ran, so the load is committed as a whole.
  transacao.commit();
}

void TZYNMetodos::ExecutaScriptImportacaoHugefile(rpc::JsonObject prLista) {
  constexpr std::string_view kNome = "ExecutaScriptImportacaoHugefile";
  TrabalhoCommandText trabalho(globais().commandText(), std::string(kNome));
  // The member names are ignored. Each value runs as command text: a string as its text, anything
  // else as its JSON text.
  for (const zyn::JsonMember& par : prLista.value.members())
    ExecuteCommandText(par.value.isString() ? par.value.text() : par.value.toJson(), true, false);
}

void TZYNMetodos::UpdateTemporaryTable(const std::string& prSql) {
  constexpr std::string_view kNome = "UpdateTemporaryTable";
  TrabalhoCommandText trabalho(globais().commandText(), std::string(kNome));
  // A blank statement runs nothing, though the work is still registered under kNome.
  if (!trim(prSql).empty()) ExecuteCommandText(prSql, true, false);
}

std::string TZYNMetodos::Executa_Script_ImportacaoConcorrentes(rpc::JsonArray prInserts) {
  TSQLConnectionZYN* conexao = getConexaoSessaoDataSnap("Executa_Script_ImportacaoConcorrentes");
  // The import needs the session's connection; without one it fails before running anything.
  if (conexao == nullptr)
    throw Exception("Erro interno em function TZYNMetodos.Executa_Script_Concorrentes. Connection=nil");
  EscopoTransacao transacao(*conexao, true);
  RepararConcorrentes reparo(*conexao);
  std::string textoReparo;
  std::string atual;
  try {
    size_t n = 0;
    for (const zyn::JsonValue& item : prInserts.value.elements()) {
      ++n;
      // Remembered outside the loop so that the error report can show the statement that failed.
      atual = item.isString() ? item.text() : item.toJson();
      try {
        conexao->ExecuteDirect(atual);
      } catch (const std::exception& e) {
        const std::string mensagem = e.what();
        // Only a foreign-key violation goes to the repair. Any other error ends the script with
        // its 1-based position and its text.
        if (mensagem.find(kViolacaoFK) == std::string::npos)
          throw Exception("Erro executando SQL: \r" + mensagem + "\r. Linha: " + std::to_string(n) + "\r" +
                          atual);
        // A repair that itself fails ends the script, and the outer handler reports it.
        reparo.reparar(atual, mensagem, textoReparo);
      }
    }
    transacao.commit();
  } catch (const std::exception& e) {
    // The script's error is the answer; an error of the rollback must not replace it.
    transacao.desfaz();
    // Without a repair the message passes alone. Otherwise textoReparo holds the last repair
    // built, which may belong to an earlier statement than `atual`.
    if (textoReparo.empty()) throw Exception(e.what());
    throw Exception(std::string(e.what()) + "\rSql MODIFICADO: \r" + textoReparo + "\r\rSql ORIGINAL: \r" +
                    atual);
  }
  // An empty answer means every statement ran or was repaired or skipped, and the whole script was
  // committed.
  return {};
}

void TZYNMetodos::SetDropTablesImport(const std::string& Values) {
  std::vector<std::string> tabelas;
  // Lines are trimmed, and blank lines are skipped.
  for (const std::string& linha : splitLines(Values))
    if (!trim(linha).empty()) tabelas.emplace_back(trim(linha));
  globais().recursosExternos().adicionaDropTablesImport(tabelas);
}

std::string TZYNMetodos::ExecutaAtualizacaoTabelasPeloPush(const std::string& prConteudoTabela) {
  static constexpr std::string_view kSucesso = "0;Integrado com sucesso!";
  TImportacaoTabelasPush_Servico& importador = globais().recursosExternos().importacaoPush();
  const std::vector<std::string> linhas = splitLines(prConteudoTabela);
  int falhas = 0;
  std::string resposta;
  // Seven runs: types 0 to 5, then type 0 again. Each answer other than the exact success text
  // counts as a failure.
  for (int32_t tipo : {0, 1, 2, 3, 4, 5, 0}) {
    resposta = importador.ExecutaAtualizacaoTabelasPeloPush(tipo, linhas);
    if (resposta != kSucesso) ++falhas;
  }
  // Only when all seven runs fail does it answer the fixed message.
  if (falhas == 7)
    return "Nenhuma tabela foi atualizada, verificar se o plano de índices está marcado como principal.";
  // Otherwise the answer is that of the final type-0 run, even when earlier runs failed.
  return resposta;
}

}  // namespace zyn::remote_methods
