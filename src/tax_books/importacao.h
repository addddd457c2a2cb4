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
#include <vector>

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

// A named job on a kind's connection and lock for a scope: the name's
// TRANCOU in the mutex log, the lock and a transaction; at the end LIBEROU
// (while the lock is still held), the commit and the release.
class TrabalhoImportacao {
 public:
  TrabalhoImportacao(remote_methods::TMetodosPadrao& m, TipoImportacao tipo, std::string nome)
      : m_(m),
        importacao_(conexaoImportacao(m.globais(), tipo)),
        log_(m.globais().commandText(), std::move(nome)),
        transacao_(m.globais().commandText(), importacao_.conexao.get(), importacao_.trava) {}
  ~TrabalhoImportacao() { log_.encerra(); }
  TrabalhoImportacao(const TrabalhoImportacao&) = delete;
  TrabalhoImportacao& operator=(const TrabalhoImportacao&) = delete;

  // One statement through the runner: a select's query (not open when it
  // failed), none after an execution that succeeded.
  std::unique_ptr<TSQLQueryZYN> executa(const std::string& sql, bool execucao) {
    return m_.ExecuteCommandText(sql, execucao, false, importacao_.conexao.get(), importacao_.trava);
  }

 private:
  remote_methods::TMetodosPadrao& m_;
  ConexaoImportacao importacao_;
  remote_methods::EscopoLogMutex log_;
  remote_methods::TransacaoCommandText transacao_;
};

// A lock the service start makes; a clear error before it.
TCriticalSection& travaCriada(TCriticalSection* trava);

// EAssertionFailed "Argumento enviado ao servidor está inválido!" with what
// was wrong.
[[noreturn]] void argumentoInvalido(std::string_view detalhe);

// The text of a JSON value as it would be written unquoted into SQL: a
// number's digits, a string's text; empty for other kinds.
std::string textoDoValor(const JsonValue& valor);

// The invalid-argument error for a key of an import step's argument that is
// missing or not of its JSON type: the steps read their keys with the JSON
// member readers (jsonRequired, jsonRequiredInt, jsonRequiredBool) and this.
[[noreturn]] void argumentoSemChave(std::string_view nome, JsonMemberFault falta);

// Values read from their text, as "DADOS_AUXILIARES" members are; a text
// that does not convert raises EConvertError. A Boolean is true or false in
// any letter case, or a number (0 false).
int32_t inteiroAuxiliar(const JsonValue& valor);
bool booleanoAuxiliar(const JsonValue& valor);

// A Boolean as the import methods write it into SQL: 'True' or 'False'.
inline std::string sqlBool(bool valor) { return valor ? "'True'" : "'False'"; }

// The debug switch of the import procedures: 'TRUE' while
// "importacaodebug.zyn" lies in the base folder (looked at per call), else
// 'FALSE'.
std::string depuracaoImportacao(TServidorMetodosGlobais& globais);

// The next session number of the kind (participants or products).
int32_t GetSessao(remote_methods::TMetodosPadrao& m, TipoImportacao tipo);

// The staging console: "select ..." saved as a file whose path is answered,
// anything else executed. `respostaExecucao` is what an execution answers.
std::string ExecutarSql(remote_methods::TMetodosPadrao& m, TipoImportacao tipo, std::string_view prSql,
                        const std::string& respostaExecucao);

// A key service of TEFMetodos called on the server side, by its published
// name, with integer arguments (servicos_ef.cpp).
int32_t servicoChaveEF(remote_methods::TEFMetodos& m, std::string_view metodo,
                       const std::vector<int32_t>& argumentos);

void registraSessoesImportacao(rpc::ClassRegistry& registry);
void registraImportacaoParticipantes(rpc::ClassRegistry& registry);
void registraConsultasEF(rpc::ClassRegistry& registry);
void registraImportacaoProdutos(rpc::ClassRegistry& registry);
void registraImportacaoEF(rpc::ClassRegistry& registry);
void registraCodigosImportacao(rpc::ClassRegistry& registry);
void registraConsolidacaoEF(rpc::ClassRegistry& registry);
void registraVinculosEF(rpc::ClassRegistry& registry);
void registraVinculosImportacao(rpc::ClassRegistry& registry);
void registraConsultasImportacao(rpc::ClassRegistry& registry);

}  // namespace zyn::tax_books
