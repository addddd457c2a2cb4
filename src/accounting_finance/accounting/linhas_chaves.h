#pragma once
// Key services bound, one row each, to the server's key generator. A row
// names the table, the parent columns with the argument that gives each
// value (in the order the generator receives them, which may differ from
// the arguments'), the key column, the count argument and the
// requested-key argument. Every argument is a 32-bit integer; parent values
// reach the generator as decimal texts, and no trash table, test insert or
// key to ignore is ever passed. What a client may call is exactly the rows:
// the registration publishes each one, and a row that does not resolve
// stops it.

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote_methods/metodos_padrao.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

struct LinhaChave {
  std::string_view metodo;
  std::string_view argumentos;  // blank-separated, in the published order
  std::string_view tabela;
  std::string_view pais;  // "COLUNA=argumento" pairs, blank-separated
  std::string_view campoChave;
  std::string_view quantidade = {};   // the count argument; empty: one key
  std::string_view chavePedida = {};  // the requested-key argument; empty: none (-1)
};

// The row's arguments, resolved to positions once.
struct LinhaResolvida {
  const LinhaChave* linha = nullptr;
  std::vector<std::string> nomes;
  std::vector<std::string> colunasPais;
  std::vector<size_t> argumentosPais;
  std::string tabela;
  std::string campoChave;
  int quantidade = -1;   // position, -1: one key
  int chavePedida = -1;  // position, -1: none
};

// Raises std::logic_error naming the row when it does not resolve.
LinhaResolvida resolve(const LinhaChave& linha);

// One generator call for the row, the values in its published order: the
// last key of the reserved block, or the requested key.
int32_t geraChave(remote_methods::TMetodosPadrao& m, const LinhaResolvida& linha,
                  std::span<const int32_t> valores);

// The resolved row of that method among the rows; std::logic_error when none.
LinhaResolvida linhaDe(std::span<const LinhaChave> linhas, std::string_view metodo);

namespace detail {

inline constexpr size_t kMaximoArgumentos = 6;

template <size_t>
using Inteiro = int32_t;

template <class C, size_t... I>
void publicaComAridade(rpc::ClassDefinition<C>& definicao, LinhaResolvida linha, std::index_sequence<I...>) {
  std::vector<std::string> nomes = linha.nomes;
  const std::string metodo(linha.linha->metodo);
  std::function<int32_t(C&, Inteiro<I>...)> fn = [linha = std::move(linha)](C& m, Inteiro<I>... a) {
    const int32_t valores[] = {a..., 0};  // the 0 keeps a method without arguments well-formed
    return geraChave(m, linha, std::span<const int32_t>(valores, sizeof...(I)));
  };
  definicao.method(metodo, std::move(fn), std::move(nomes));
}

template <class C, size_t N = 0>
void publicaLinha(rpc::ClassDefinition<C>& definicao, LinhaResolvida linha) {
  if constexpr (N > kMaximoArgumentos) {
    throw std::logic_error("key service " + std::string(linha.linha->metodo) + ": too many arguments");
  } else {
    if (linha.nomes.size() == N)
      return publicaComAridade(definicao, std::move(linha), std::make_index_sequence<N>{});
    publicaLinha<C, N + 1>(definicao, std::move(linha));
  }
}

}  // namespace detail

// Publishes every row on the class, each as a method of its arguments.
template <class C>
void publicaLinhas(rpc::ClassDefinition<C>& definicao, std::span<const LinhaChave> linhas) {
  for (const LinhaChave& linha : linhas) detail::publicaLinha(definicao, resolve(linha));
}

}  // namespace zyn::accounting_finance
