#pragma once
// The bindings of the generator-backed key and order services of TEFMetodos:
// one row per published service. A row names the table, the parent columns
// with the argument that gives each value, the key column, the count and the
// requested-key arguments; the registration builds every service from its
// row, so what a client may call is exactly this table.
//
// Texts of a row, resolved once at registration (a row that does not
// resolve stops the start):
//   argumentos  the published arguments in order, blank-separated; a name
//               ending in ":texto" is a text argument, every other one a
//               32-bit integer;
//   tabela      the table; with tipoLancamento, one table per launch type
//               from 0, blank-separated;
//   pais        "COLUNA=argumento" pairs, blank-separated, in the order the
//               generator receives them (the columns' order, which may differ
//               from the arguments');
//   quantidade  the count argument; empty: one key;
//   chavePedida the requested-key argument; empty: none (-1);
//   encaminha   "Servico(argumento, 1, ...)": the row answers as that
//               service with those arguments (names or integer constants).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::tax_books {

// Which group of services a row belongs to, so that each group can be
// counted and listed on its own.
enum class Familia {
  ChaveEmpresa,      // one key per company
  BlocoEmpresa,      // per-company blocks for the imports
  EmpresaComChave,   // per-company blocks with a requested key
  Compartilhada,     // tables without parent columns, with a requested key
  Outras,            // the other key services
  ParcelaPagamento,  // instalment payment codes, table by launch type
  EncaminhaChave,    // key services answering as another service
  OrdemDocumento,    // line numbers under a document, one at a time
  OrdemOutras,       // the other order services
  OrdemPorTipo,      // order services whose table follows the launch type
  EncaminhaOrdem,    // order services answering as another service
};

struct DescritorServico {
  Familia familia;
  std::string_view metodo;
  std::string_view argumentos;
  std::string_view tabela = {};
  std::string_view pais = {};
  std::string_view campoChave = {};
  std::string_view quantidade = {};
  std::string_view chavePedida = {};
  std::string_view insertDeTeste = {};   // the probe's statement: the generator tests its first keys
  std::string_view tipoLancamento = {};  // the argument that chooses the table
  std::string_view erroTipo = {};        // the message's start for a launch type without table
  std::string_view encaminha = {};
};

std::span<const DescritorServico> descritoresServicos();

// The blank-separated words of a row's text; runs of blanks separate one.
std::vector<std::string> palavras(std::string_view texto);

// The four services on the GIA key lists, which keep their counters in
// lists seeded by maxzyn rather than in the generator.
std::span<const std::string_view> servicosListasGIA();

}  // namespace zyn::tax_books
