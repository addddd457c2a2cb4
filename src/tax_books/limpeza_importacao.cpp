// The clean-up of a desktop-systems import: the tables the import named to
// the server (the drop queue) are dropped once the importing session has
// gone. One thread per import, registered so that the stop ends and joins
// it. Each pass opens its own connection; a table in use survives its DROP
// and is tried again on the next pass, until a pass finds none of the queued
// tables and the notice is written.

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "database/connection_factory.h"
#include "platform/thread_registry.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/unit_globals.h"
#include "tax_books/tax_books.h"

namespace zyn::tax_books {

namespace {

using remote_methods::RecursosExternos;
using remote_methods::TServidorMetodosGlobais;

constexpr std::string_view kAvisoFim =
    "O servidor eliminou as tabelas temporárias da importação de sistemas orvel.";

class TThreadDropTablesImport final : public platform::WorkerThread {
 public:
  explicit TThreadDropTablesImport(TServidorMetodosGlobais& globais) : globais_(globais) {}
  std::string className() const override { return "TThreadDropTablesImport"; }

 protected:
  void execute(std::stop_token stop) override {
    RecursosExternos& recursos = globais_.recursosExternos();
    const auto pausa = std::chrono::milliseconds(recursos.ler(settings::kLimpezaImportacaoPausaMs));
    const int64_t esperaMaxima =
        int64_t{recursos.ler(settings::kLimpezaImportacaoEsperaSegundos)} * 1000 / pausa.count();
    int64_t esperas = 0;
    while (!stop.stop_requested()) {
      const std::vector<std::string> nomes = recursos.dropTablesImport();
      if (nomes.empty()) {
        if (esperas++ >= esperaMaxima) return;
        recursos.sleeper().sleepFor(pausa);
        continue;
      }
      if (passo(nomes)) {
        // Only the names looked up leave the queue: one queued meanwhile
        // waits for the next import's thread.
        recursos.removeDropTablesImport(nomes);
        recursos.logMensagemErro(kAvisoFim);
        return;
      }
      recursos.sleeper().sleepFor(pausa);
    }
  }

 private:
  // True when none of the names is a table any longer; otherwise drops the
  // ones that are, each alone, ignoring the failures.
  bool passo(const std::vector<std::string>& nomes) {
    TSQLConnectionZYN conexao;
    globais_.deps().connectDb.ConnectDB(conexao);
    TSQLQueryZYN query(&conexao);
    std::string sql = "SELECT trim(RDB$RELATION_NAME) TABELA FROM RDB$RELATIONS ";
    sql += "WHERE(trim(RDB$RELATION_NAME)=" + quotedSql(nomes.front()) + ")";
    for (size_t i = 1; i < nomes.size(); ++i)
      sql += "OR(trim(RDB$RELATION_NAME)=UPPER(" + quotedSql(nomes[i]) + "))";
    query.setSQL(sql);
    query.openOrRaise();
    std::vector<std::string> comandos;
    for (query.First(); !query.Eof(); query.Next())
      comandos.push_back("DROP TABLE " + query.FieldByName("TABELA").asString().value_or(""));
    query.Close();
    if (comandos.empty()) return true;
    for (const std::string& comando : comandos) {
      try {
        query.setSQL(comando);
        query.ExecSQL();
      } catch (const std::exception&) {
        // In use or already gone: the next pass tries it again while it exists.
      }
    }
    return false;
  }

  TServidorMetodosGlobais& globais_;
};

}  // namespace

std::shared_ptr<platform::WorkerThread> iniciaLimpezaImportacao(TServidorMetodosGlobais& globais) {
  auto thread = std::make_shared<TThreadDropTablesImport>(globais);
  if (platform::ThreadRegistry* registro = globais.scripts().ganchos().threads)
    registro->adicionarThread(thread);
  thread->start();
  return thread;
}

}  // namespace zyn::tax_books
