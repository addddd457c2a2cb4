// The run of one statement list of Executa_Script_Asyncrono (TThreadExecSQL).
// The client is answered before the list runs, so the message log is the
// only place that learns how it went: a list that did not run whole leaves
// one line there, none when every statement succeeded.

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/scripts.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

namespace {

constexpr std::string_view kPrefixo = "Executa_Script_Asyncrono: lista de ";

// Why a list stops before its end. After either, every further statement
// would fail the same way (a lost attachment is not reopened while its
// transaction lives), only later.
enum class Interrupcao { kNenhuma, kConexaoPerdida, kBancoEmParada };

Interrupcao interrupcaoPor(const std::exception& erro) {
  if (isLostConnection(erro)) return Interrupcao::kConexaoPerdida;
  const auto* engine = dynamic_cast<const fb::FbError*>(&erro);
  if (engine != nullptr && fb::isShutdown(*engine)) return Interrupcao::kBancoEmParada;
  return Interrupcao::kNenhuma;
}

// The engine's messages span lines; the log's line stays one.
std::string umaLinha(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (const char ch : texto) {
    if (ch == '\r') continue;
    r += ch == '\n' ? ' ' : ch;
  }
  return r;
}

// How a list's run went, for its line in the message log.
struct Resultado {
  size_t total = 0;
  size_t tentados = 0;
  size_t falhas = 0;
  std::string primeiroErro;
  Interrupcao interrupcao = Interrupcao::kNenhuma;
  // The commit failed: nothing of the list was kept.
  std::optional<std::string> erroCommit;

  void falhou(std::string_view erro) {
    if (falhas++ == 0) primeiroErro = umaLinha(erro);
  }
  bool completo() const { return falhas == 0 && interrupcao == Interrupcao::kNenhuma && !erroCommit; }

  // "Executa_Script_Asyncrono: lista de 50 comando(s), 21 com erro;
  // primeiro erro: ...", with how it was interrupted and "nada foi gravado"
  // when the commit failed.
  std::string linha() const {
    std::string l = std::string(kPrefixo) + std::to_string(total) + " comando(s), " + std::to_string(falhas) +
                    " com erro";
    if (interrupcao != Interrupcao::kNenhuma)
      l += std::string(", interrompida ") +
           (interrupcao == Interrupcao::kConexaoPerdida ? "pela perda da conexão com o banco"
                                                        : "pela parada do banco") +
           " (" + std::to_string(total - tentados) + " não executado(s))";
    if (falhas > 0) l += "; primeiro erro: " + primeiroErro;
    if (erroCommit) l += "; nada foi gravado (" + *erroCommit + ")";
    return l;
  }
};

}  // namespace

void TThreadExecSQL::execute(std::stop_token stop) {
  const auto registra = [this](const std::string& linha) noexcept {
    try {
      globais_.recursosExternos().logMensagemErro(linha);
    } catch (...) {
      // a line that cannot be written changes nothing of the list
    }
  };
  TSQLConnectionZYN& conexao = globais_.scripts().conexaoSlot(wPosArrayThreads);
  // The slot goes back only after the stop's cancel can no longer reach
  // its connection, which may then serve another list.
  const auto executa = [&] {
    std::stop_callback cancela(stop, [&conexao] { conexao.cancelaOperacao(); });
    EscopoTransacao transacao;
    try {
      transacao.inicia(conexao, true);
    } catch (const std::exception& e) {
      registra(std::string(kPrefixo) + std::to_string(wSL.size()) +
               " comando(s) não executada: " + umaLinha(e.what()));
      return;
    }
    Resultado resultado;
    resultado.total = wSL.size();
    {
      TSQLQueryZYN query(&conexao);
      for (const std::string& sql : wSL) {
        if (stop.stop_requested()) break;
        ++resultado.tentados;
        try {
          query.setSQLLines({sql});
          query.ExecSQL(true);
        } catch (const std::exception& e) {
          // One statement's error leaves the others to run, unless the
          // attachment or the database is gone.
          resultado.falhou(e.what());
          resultado.interrupcao = interrupcaoPor(e);
          if (resultado.interrupcao != Interrupcao::kNenhuma) break;
        } catch (...) {
          resultado.falhou("erro desconhecido");
        }
      }
    }
    // The stop cancels the running statement, which is no error of its
    // own: committing what ran around it would leave half a list.
    if (stop.stop_requested()) {
      transacao.desfaz();
      registra(std::string(kPrefixo) + std::to_string(wSL.size()) +
               " comando(s) não executada (parada do serviço).");
    } else {
      // What succeeded is committed, also after an interruption (the
      // commit then fails on a lost attachment, and says so).
      try {
        transacao.commit();
      } catch (const std::exception& e) {
        resultado.erroCommit = umaLinha(e.what());
      }
      if (!resultado.completo()) registra(resultado.linha());
    }
  };
  try {
    executa();
  } catch (...) {
    // Nothing reaches the client of a fire-and-forget list.
  }
  devolveSlot();
}

}  // namespace zyn::remote_methods
