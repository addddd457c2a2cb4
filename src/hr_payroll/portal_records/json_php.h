#pragma once
// The HR portal's JSON record model (the unit uJSONClassTalvoSocial): one
// class per portal entity, whose fields are exactly the keys of the
// entity's JSON object, and around them the entity's endpoint, its export
// queries, its JSON text for the portal, its import line and the comparison
// of two records. Free of the database layer and the transport: queries are
// texts that callers run, JSON texts are what callers send and receive.
//
// No reflection: every class has one static description (TDescricaoJson):
// its name and parent, its fields in declaration order (each a text key, an
// owned object, a string list, or an extra it keeps without marshalling),
// and, for the record classes, the endpoint, the default export, the keys
// Clear leaves alone and the import line. The objects walk that chain: the
// class's own fields first, then each ancestor's. Hooks that change texts
// are virtual functions; export queries are static functions of the class.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/core/exceptions.h"
#include "platform/named_class_registry.h"

namespace zyn::hr_payroll::portal_records {

// The unit that qualifies the class names in the marshalled form.
inline constexpr std::string_view kUnidade = "uJSONClassTalvoSocial";

// An index outside a list.
ZYN_DECLARE_EXCEPTION(EListError, Exception);

class TObjetoJson;
struct TDescricaoJson;

enum class TipoCampo : uint8_t {
  Texto,        // a text, marshalled as a JSON string
  Objeto,       // an owned nested object, marshalled in its own form
  ListaTextos,  // a string list, marshalled as a JSON array of its texts
  Inteiro,      // an integer
};

struct CampoJson {
  std::string_view nome;  // the field's name, which is its JSON key
  TipoCampo tipo = TipoCampo::Texto;
  const TDescricaoJson* classe = nullptr;  // the class of an owned object
  // A field the class keeps for itself is never marshalled; it shows
  // through the property named here (none: no property). A marshalled
  // field shows through "_" + its name.
  bool marshalled = true;
  std::string_view propriedade = {};
};

// How an import line writes a value.
enum class RegraValor : uint8_t {
  Direto,  // as held
  Longa,   // through Tjson_php::GetStringLonga
};

struct ValorImportacao {
  std::string_view campo;
  RegraValor regra = RegraValor::Direto;
};

// An import line: the installation code (unless left out), then each value
// followed by ";". A class that keeps the debug list labels each value
// (its field's name and ": ") and checks the count against `esperados`.
struct LinhaImportacao {
  std::span<const ValorImportacao> valores = {};
  bool todasAsChaves = false;  // instead of `valores`: every text key in key order, as held
  bool comCodigo = true;
  bool mantemDebug = false;
  size_t esperados = 0;
  std::string_view mensagem = {};  // raised when the count differs
};

// The installation code, then every key in key order: the line of most
// record classes.
inline constexpr LinhaImportacao kLinhaTodasAsChaves{.todasAsChaves = true};

struct TDescricaoJson {
  std::string_view nomeClasse;
  const TDescricaoJson* ancestral;  // none: the persistent-object base
  std::span<const CampoJson> campos;
  std::unique_ptr<TObjetoJson> (*criar)();  // the virtual constructor
  // The record classes' part; an empty or absent item is the parent's.
  std::string_view jsonName = {};           // GetJSonName
  std::string (*GetSQLDadosR)() = nullptr;  // the default export
  const LinhaImportacao* importacao = nullptr;
  // Keys Clear leaves as they are; whether Clear also runs the base's
  // (which empties the debug list). Both of this class alone.
  std::span<const std::string_view> mantidosNoClear = {};
  bool clearComum = false;
};

// The family's class operations, on a description.
std::string GetJSonName(const TDescricaoJson& classe);
std::string GetSQLDadosR(const TDescricaoJson& classe);

// Every object of the model (the persistent-object base): its fields, made
// from its description, and its marshalled form.
class TObjetoJson : public platform::RegisteredObject {
 public:
  struct Campo {
    const CampoJson* descricao;
    std::variant<std::string, int32_t, std::unique_ptr<TObjetoJson>, std::vector<std::string>> valor;
  };

  ~TObjetoJson() override;
  TObjetoJson(const TObjetoJson&) = delete;
  TObjetoJson& operator=(const TObjetoJson&) = delete;

  const TDescricaoJson& descricao() const { return *descricao_; }
  std::string_view ClassName() const { return descricao_->nomeClasse; }

  // The field of that name, of this class or an ancestor; std::logic_error
  // when the class has none of that name and kind.
  std::string& texto(std::string_view campo);
  const std::string& texto(std::string_view campo) const;
  TObjetoJson& objeto(std::string_view campo);
  const TObjetoJson& objeto(std::string_view campo) const;
  std::vector<std::string>& lista(std::string_view campo);
  const std::vector<std::string>& lista(std::string_view campo) const;
  int32_t& inteiro(std::string_view campo);
  int32_t inteiro(std::string_view campo) const;

  // The fields in visit order: the class's own first, then each ancestor's.
  std::span<const Campo> campos() const { return campos_; }

  // The marshalled form: {"type":unit.class,"id":n,"fields":{...}}, compact,
  // a text in double quotes with only the double quote escaped (everything
  // else as it stands), nested objects numbered on from `id`.
  std::string marshalled() const;
  void marshal(std::string& out, int& id) const;

  // Empties every marshalled field (owned objects are cleared) except the
  // class's exceptions.
  virtual void Clear();

 protected:
  // Every field empty; owned objects made and cleared.
  explicit TObjetoJson(const TDescricaoJson& descricao);

 private:
  Campo& campo(std::string_view nome, TipoCampo tipo);
  const Campo& campo(std::string_view nome, TipoCampo tipo) const;

  const TDescricaoJson* descricao_;
  std::vector<Campo> campos_;
};

class tjson_php_listadiferencias;

// One difference of a comparison.
class Tjson_php_diferencas : public platform::RegisteredObject {
 public:
  Tjson_php_diferencas() = default;
  Tjson_php_diferencas(std::string campo, std::string conteudo1, std::string conteudo2)
      : NomeCampo(std::move(campo)),
        ConteudoClasse1(std::move(conteudo1)),
        ConteudoClasse2(std::move(conteudo2)) {}
  void Clear();

  std::string NomeCampo;
  std::string ConteudoClasse1;  // in the record compared
  std::string ConteudoClasse2;  // in the other record
};

// The differences of a comparison, in the order found; owns them.
class tjson_php_listadiferencias : public platform::RegisteredObject {
 public:
  Tjson_php_diferencas& Add(std::string prCampo, std::string prConteudo1, std::string prConteudo2);
  size_t Count() const { return itens_.size(); }
  // Counted from 0; EListError outside the list.
  Tjson_php_diferencas& GetItem(size_t prIndex) const;
  void SetItem(size_t prIndex, std::unique_ptr<Tjson_php_diferencas> prValue);
  void Clear() { itens_.clear(); }

 private:
  std::vector<std::unique_ptr<Tjson_php_diferencas>> itens_;
};

// The base of the record classes.
class Tjson_php : public TObjetoJson {
 public:
  static const TDescricaoJson kDescricao;

  Tjson_php() : Tjson_php(kDescricao) {}

  // The installation code that opens every import line; the caller sets it.
  int32_t CodigoPersonalizacao() const { return inteiro("FCodPersonalizacao"); }
  void setCodigoPersonalizacao(int32_t value) { inteiro("FCodPersonalizacao") = value; }
  // One label per value of the last import line built, in line order.
  std::vector<std::string>& StringDebug() { return lista("FStringDebug"); }
  const std::vector<std::string>& StringDebug() const { return lista("FStringDebug"); }

  // The class's keys emptied, as its description says.
  void Clear() override;
  std::string GetJSonName() const { return portal_records::GetJSonName(descricao()); }

  // The record's JSON text for the portal: the fields object of the
  // marshalled form, through TrataParticularidadesNoGetString.
  std::string GetString() const;
  // The import line; the empty text for a class that has none.
  virtual std::string GetStringImportacao();
  // The differences from a record of the same class, field by field;
  // another class raises "Comparação entre System.Classes diferentes: ...".
  std::unique_ptr<tjson_php_listadiferencias> CompareClasses(const Tjson_php& prClass) const;
  // Each debug label beside its value of an import line split at ";",
  // Windows-1252 with CR LF, replacing the file; a write failure raises.
  void SaveStringDegugToFile(const std::filesystem::path& prFileName,
                             std::span<const std::string> prArrayDados) const;

  // Text clean-up of the record classes.
  static std::string fTrataString(std::string_view prValue);  // ";" -> "§"
  static std::string GetStringLonga(std::string_view prString);
  static std::string RemoveCaracteresDeControle(std::string_view prString);

  // Hooks. The base's: the adjustment of a received portal text (backslashes
  // doubled where JSON would not read them) and the clean-up of the text
  // sent; its field comparison hook does nothing.
  virtual void TrataParticularidadesNoCreate(std::string& prJSONString);
  virtual void TrataParticularidadesNoGetString(std::string& prJSONString) const;
  virtual void TrataComparacaoDeCampos(tjson_php_listadiferencias& prListaDiferencas,
                                       std::string_view prPropertyName, const Tjson_php& prClass,
                                       bool& prContinuaComparacao) const;

 protected:
  explicit Tjson_php(const TDescricaoJson& descricao) : TObjetoJson(descricao) {}
};

// An export query's filter, a condition the in-process caller writes (no
// remote method reaches it): `ligacao` (" and (" or " where (") + the filter
// + ")", or nothing for an empty filter.
std::string filtroSql(std::string_view ligacao, std::string_view prFiltro);

// The common part of a record class: its description and its constructor.
#define ZYN_JSON_PHP_CLASSE(Nome)         \
 public:                                  \
  static const TDescricaoJson kDescricao; \
  Nome() : Tjson_php(kDescricao) {}

// The virtual constructor of a description's class.
template <class C>
std::unique_ptr<TObjetoJson> criarObjeto() {
  return std::make_unique<C>();
}

}  // namespace zyn::hr_payroll::portal_records
