#pragma once
// What the import methods share: the kinds' dedicated connections and
// locks, the session counters, the session registry, the staging SQL
// consoles and the invalid-argument error. Internal to the library.
//
// Lock order: FMutexSessao, then a kind's lock (or FMutexCommandText), then
// the product-code lock and the key-allocation section.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text/json_helper.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/registry.h"

namespace zyn::tax_books {

using remote_methods::TCriticalSection;
using remote_methods::TServidorMetodosGlobais;

enum class TipoImportacao { Participantes, Produtos, InformacaoComplementar };

// A kind's connection and lock. The connection is shared: a restart that
// renews the slot leaves it to whoever still holds it.
struct ConexaoImportacao {
  std::shared_ptr<TSQLConnectionZYN> conexao;
  TCriticalSection* trava = nullptr;
};

// Participants read the restart's slot (EInvalidOperation before the first
// restart); products and complementary information connect on first use.
ConexaoImportacao conexaoImportacao(TServidorMetodosGlobais& globais, TipoImportacao tipo);

// A lock the service start makes; a clear error before it.
TCriticalSection& travaCriada(TCriticalSection* trava);

// EAssertionFailed "Argumento enviado ao servidor está inválido!" with what
// was wrong.
[[noreturn]] void argumentoInvalido(std::string_view detalhe);

// The text of a JSON value as it would be written unquoted into SQL: a
// number's digits, a string's text; empty for other kinds.
std::string textoDoValor(const JsonValue& valor);

// A quoted SQL literal, inner quotes doubled.
std::string quotado(std::string_view texto);

// The next session number of the kind (participants or products).
int32_t GetSessao(remote_methods::TMetodosPadrao& m, TipoImportacao tipo);

// The staging console: "select ..." saved as a file whose path is answered,
// anything else executed. `respostaExecucao` is what an execution answers.
std::string ExecutarSql(remote_methods::TMetodosPadrao& m, TipoImportacao tipo, std::string_view prSql,
                        const std::string& respostaExecucao);

void registraSessoesImportacao(rpc::ClassRegistry& registry);
void registraImportacaoParticipantes(rpc::ClassRegistry& registry);
void registraConsultasEF(rpc::ClassRegistry& registry);

}  // namespace zyn::tax_books
