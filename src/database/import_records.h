#pragma once
// The records the import services of the tax-books module stage in their
// temporary tables and exchange with the desktop clients, and the helpers of
// the same layer: random names under the base folder's "temp", SQL literals
// of dataset fields and the export of a query as a ";"-separated file.
//
// Each record is a table of columns on TBaseClienteServidor; the caller picks
// the table the record is written to. Columns are listed in visit order (the
// order of JSON keys and SQL lists); BDSESSAO and BDEDITCHAVE of the base
// follow them.

#include <string>
#include <string_view>

#include "database/record_base.h"
#include "database/record_fields.h"

namespace zyn {

class TSQLQueryZYN;

// The two accessors of one column of the class's kColunas; a name the table
// lacks does not compile.
#define ZYN_COLUNA_REGISTRO(CampoT, Nome)                                             \
  CampoT& Nome() { return campo<CampoT>(kDescricao, indiceColuna(kColunas, #Nome)); } \
  const CampoT& Nome() const { return campo<CampoT>(kDescricao, indiceColuna(kColunas, #Nome)); }

// A participant (supplier, customer) of imported documents.
class TParticipanteClientServidor final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODTER", TClasseCampo::Integer},         // participant code
      {"BDCGCTER", TClasseCampo::String},          // CNPJ or CPF
      {"BDIETER", TClasseCampo::String},           // state registration
      {"BDAPELIDOTER", TClasseCampo::String},      // short name
      {"BDNOMETER", TClasseCampo::String},         // name
      {"BDCODCID", TClasseCampo::Integer},         // city code
      {"BDCODPAIS", TClasseCampo::Integer},        // country code
      {"BDPARTEXIST", TClasseCampo::Boolean},      // the participant already exists
      {"BDPARTEXIST_FIS", TClasseCampo::Boolean},  // second existence flag of the import
  };
  static const TDescricaoRegistro kDescricao;

  TParticipanteClientServidor() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODTER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDCGCTER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDIETER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDAPELIDOTER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDNOMETER)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODCID)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPAIS)
  ZYN_COLUNA_REGISTRO(TCampoBoolean, BDPARTEXIST)
  ZYN_COLUNA_REGISTRO(TCampoBoolean, BDPARTEXIST_FIS)
};

// The product link of an item of an imported outgoing entry.
class TProdutoVinculoLancamentoSaida final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODSAIDA", TClasseCampo::String},     // outgoing entry code
      {"BDORDVINCPRO", TClasseCampo::Integer},  // order of the product link
      {"BDCODPROD", TClasseCampo::Integer},     // product code
      {"BDORIGEMPROD", TClasseCampo::Integer},  // product origin
      {"BDDESCPROD", TClasseCampo::String},     // product description
  };
  static const TDescricaoRegistro kDescricao;

  TProdutoVinculoLancamentoSaida() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoString, BDCODSAIDA)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORDVINCPRO)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPROD)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORIGEMPROD)
  ZYN_COLUNA_REGISTRO(TCampoString, BDDESCPROD)
};

// The product link of an item of an imported incoming entry.
class TProdutoVinculoLancamentoEntrada final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODPRODARQ", TClasseCampo::String},    // product code as the imported file has it
      {"BDCNPJTER", TClasseCampo::String},       // supplier's CNPJ
      {"BDIETER", TClasseCampo::String},         // supplier's state registration
      {"BDNOMETER", TClasseCampo::String},       // supplier's name
      {"BDCODTER", TClasseCampo::Integer},       // supplier's participant code
      {"BDCODPROD", TClasseCampo::Integer},      // product code
      {"BDDESCPROD", TClasseCampo::String},      // product description
      {"BDORDVINCPRO", TClasseCampo::Integer},   // order of the product link
      {"BDCODPRODVINC", TClasseCampo::Integer},  // code of the linked product
      {"BDORIGEMPROD", TClasseCampo::Integer},   // product origin
  };
  static const TDescricaoRegistro kDescricao;

  TProdutoVinculoLancamentoEntrada() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoString, BDCODPRODARQ)
  ZYN_COLUNA_REGISTRO(TCampoString, BDCNPJTER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDIETER)
  ZYN_COLUNA_REGISTRO(TCampoString, BDNOMETER)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODTER)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPROD)
  ZYN_COLUNA_REGISTRO(TCampoString, BDDESCPROD)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORDVINCPRO)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPRODVINC)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORIGEMPROD)
};

// The unit conversion factor linked to a product of an incoming entry.
class TFatorConversaoVinculoLancamentoProdutoEntrada final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODFATCON", TClasseCampo::Integer},     // conversion factor code
      {"BDALTCODFATCON", TClasseCampo::Integer},  // the factor code that replaces it
      {"BDCODPROD", TClasseCampo::Integer},       // product code
      {"BDCHAVE", TClasseCampo::Integer},        {"BDORDEM", TClasseCampo::Integer},
      {"BDORDEMPRO", TClasseCampo::Integer},  // order of the product
  };
  static const TDescricaoRegistro kDescricao;

  TFatorConversaoVinculoLancamentoProdutoEntrada() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODFATCON)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDALTCODFATCON)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPROD)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCHAVE)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORDEM)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORDEMPRO)
};

// An inconsistency mark of a product link.
class TInconsistenciaDepedenteProduto final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDORDVINCPRO", TClasseCampo::Integer},
      {"BDCODPROD", TClasseCampo::Integer},
      {"BDINCONSISTENTE", TClasseCampo::Integer},
  };
  static const TDescricaoRegistro kDescricao;

  TInconsistenciaDepedenteProduto() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoInteger, BDORDVINCPRO)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODPROD)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDINCONSISTENTE)
};

// An inconsistency mark of a participant.
class TInconsistenciaParticipante final : public TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODTER", TClasseCampo::Integer},
      {"BDINCONSISTENTE", TClasseCampo::Integer},
  };
  static const TDescricaoRegistro kDescricao;

  TInconsistenciaParticipante() : TBaseClienteServidor(kDescricao) {}

  ZYN_COLUNA_REGISTRO(TCampoInteger, BDCODTER)
  ZYN_COLUNA_REGISTRO(TCampoInteger, BDINCONSISTENTE)
};

#undef ZYN_COLUNA_REGISTRO

// Random names in the base folder's "temp".
class TArquivo {
 public:
  TArquivo() = delete;

  // A new random GUID as 36 characters (upper-case hexadecimal in groups of
  // 8-4-4-4-12, no braces), then "." and the extension when one is given.
  // Exception "Falha ao criar GUID!" when the system gives no random bytes.
  static std::string GetNomeAleatorio(std::string_view prExtensao);
  // `pastaBase` + "temp/" + the complement, ending in "/"; the folder is
  // created with its parents. A folder that cannot be created is not
  // reported here: writing into it fails.
  static std::string GetCaminho(std::string_view pastaBase, std::string_view prComplementoDiretorio);
  // GetCaminho + GetNomeAleatorio; the file is not created.
  static std::string GetCaminhoArquivoAleatorio(std::string_view pastaBase, std::string_view prComplementoDir,
                                                std::string_view prExtensao);
};

// The value of one dataset field as an SQL literal, by the field's type:
//   null of any type              null
//   ftString, ftFixedChar         the text quoted, quotes doubled
//   ftInteger                     the digits
//   ftBoolean                     'True' or 'False'
//   ftFloat, ftCurrency           "0.00####"
//   ftDate, ftDateTime            'yyyy-mm-dd', the time dropped
//   any other type                its regional text (AsString), quoted
// So from a query: DATE gives '2024-03-05'; TIMESTAMP '05/03/2024 14:30:00'
// (the date alone at midnight), TIME '14:30:00', NUMERIC and DECIMAL '12,34',
// SMALLINT '7', BIGINT '9000000000', text blobs their text, all quoted.
// Values are quoted for SQL only: a ";" inside a text is not escaped.
class THelperForField {
 public:
  THelperForField() = delete;
  static std::string ToString(const TDataSetField& prField);
};

class THelperForFields {
 public:
  THelperForFields() = delete;
  // The literals of the row's fields, in field order, joined by ";".
  static std::string ToString(const TDataSetRow& prFields);
};

class THelperForDataSet {
 public:
  THelperForDataSet() = delete;
  // The query's field names as it spells them, joined by ";".
  static std::string CSVHeader(const TSQLQueryZYN& prDataSet);
  // Writes the open query to <pastaBase>temp/TSQLQueryZYN/<GUID>.csv: the
  // header, then one line per row from the first (the query is left at its
  // end), in Windows-1252 with CR LF after each line. Answers the file's
  // path. A file that cannot be written raises EInOutError; nothing written
  // before is removed.
  static std::string Save(TSQLQueryZYN& prDataSet, std::string_view pastaBase);
};

}  // namespace zyn
