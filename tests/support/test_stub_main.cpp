// zyn_test_stub: one small program that stands for the outside programs the
// server starts (console workers, job programs, push processes). Installed
// under the name a test needs, as a copy or a hard link (never a symlink:
// /proc/<pid>/exe would name the link's target), it reads what to do from
// the file "<its own path>.stub" beside it, one "key=value" a line, and does
// it in this order:
//   record=FILE       appends its arguments and environment to FILE
//   lock_dir=DIR      the run folder of the named locks (with lock=)
//   lock=NAME         takes that named lock and holds it until it ends
//   lock_arg=PREFIX   the same with the lock PREFIX + its first argument
//                     (a job program's "Global\" + job name)
//   attach=DATABASE   attaches that database and keeps the attachment
//   descriptors=N     opens N more descriptors (on /dev/null), its soft
//                     descriptor limit raised to the hard one first
//   ready=FILE        creates FILE once all of the above is in place
//   mailbox=DATABASE  a console worker's exchange: reads the TTHREAD row of
//                     the argument after "/ID", records its arguments and
//                     the row (NAME 'mailbox', ARGS "<args>|<BDVALORINT>|
//                     <BDVALORBLOB>") in TEST_CALLS, and writes the reply
//   reply_file=FILE   the reply (UTF-8), written into BDVALORBLOB; without
//                     it the row stays as it is
//   usuario=, senha=  with mailbox: the user and password of its attachments
//                     (a database behind a Firebird server; default SYSDBA)
//   caixa_imediata=1  with mailbox: looks for its row once, at its start,
//                     instead of waiting for a row written after it
//   description=1     with mailbox: also waits (up to 10 s) for its own
//                     description row of TZORIRIZEVUDEREZAZER and records
//                     it (NAME 'description', ARGS the text)
//   manter_empresa=1  a company deletion (code 19) leaves the TEMPRESAS row
//                     of its "empresa"; without it the row is deleted
//   migrar_certificado=1  a certificate migration (code 27) sets
//                     MIGROUCERTIFICADO 'TRUE' in TPARAMETRO
//   sleep=MS          sleeps MS milliseconds, or "signal": until SIGTERM or
//                     SIGINT (at most 10 minutes, so a forgotten copy ends)
//   exit=CODE         the exit code (0 when absent)
// A missing file means: exit 0 at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text/datetime.h"
#include "database/fb/fb.h"
#include "platform/current_process.h"
#include "platform/named_lock.h"

extern char** environ;

namespace {

std::map<std::string, std::string> lerModos(const std::filesystem::path& arquivo) {
  std::map<std::string, std::string> modos;
  std::ifstream in(arquivo);
  for (std::string linha; std::getline(in, linha);) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const auto igual = linha.find('=');
    if (igual != std::string::npos) modos[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return modos;
}

zyn::fb::ConnectionOptions opcoesBanco(const std::string& banco, std::map<std::string, std::string>& modos) {
  zyn::fb::ConnectionOptions o{banco};
  // SYSDBA by default, as the workers attach: the tables are its own, and
  // the OS user (the embedded engine's default) may not read them.
  o.user = modos["usuario"].empty() ? "SYSDBA" : modos["usuario"];
  o.password = modos["senha"];
  return o;
}

// The launcher writes the worker's description row after starting it.
void descricao(const zyn::fb::ConnectionOptions& banco) {
  zyn::fb::Attachment anexo(banco);
  for (int tentativa = 0; tentativa < 200; ++tentativa) {
    zyn::fb::Transaction tr(anexo);
    zyn::fb::Statement ler(anexo, tr, "select BDDESCRICAO from TZORIRIZEVUDEREZAZER where BDPID = :PID");
    ler.setInt64("PID", ::getpid());
    auto linha = ler.openCursor(tr);
    if (linha.fetch()) {
      const std::string texto = linha.getString(0).value_or("");
      zyn::fb::Statement gravar(anexo, tr,
                                "insert into TEST_CALLS (NAME, ARGS) values ('description', :ARGS)");
      gravar.setString("ARGS", texto);
      gravar.execute(tr);
      tr.commit();
      return;
    }
    tr.commit();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The console worker's side of the mailbox exchange.
void caixaPostal(const std::string& banco, std::map<std::string, std::string>& modos, int argc, char** argv) {
  std::string id;
  std::string argumentos;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) argumentos += " ";
    argumentos += argv[i];
    if (std::string_view(argv[i]) == "/ID" && i + 1 < argc) id = argv[i + 1];
  }
  zyn::fb::Attachment anexo(opcoesBanco(banco, modos));
  std::string codigo;
  std::string parametros;
  // A worker started before its parameters are handed over (the method
  // units' starter) finds its row only later: each look is a fresh snapshot.
  const int tentativas = modos.contains("caixa_imediata") ? 1 : 200;
  for (int tentativa = 0; tentativa < tentativas && codigo.empty(); ++tentativa) {
    if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zyn::fb::Transaction leitura(anexo);
    zyn::fb::Statement ler(anexo, leitura, "select BDVALORINT, BDVALORBLOB from TTHREAD where BDPARAM = :ID");
    ler.setString("ID", id);
    auto linha = ler.openCursor(leitura);
    if (linha.fetch()) {
      if (auto c = linha.getInt64(0)) codigo = std::to_string(*c);
      parametros = linha.getBlob(1).value_or("");
    }
    leitura.commit();
  }
  zyn::fb::Transaction tr(anexo);
  zyn::fb::Statement gravar(anexo, tr, "insert into TEST_CALLS (NAME, ARGS) values ('mailbox', :ARGS)");
  gravar.setString("ARGS", (argumentos + "|" + codigo + "|" + parametros).substr(0, 4000));
  gravar.execute(tr);
  if (codigo == "19" && !modos.contains("manter_empresa")) {
    // {"empresa":N}: the digits after the colon.
    const auto dois = parametros.find(':');
    const std::string empresa =
        dois == std::string::npos ? "" : parametros.substr(dois + 1, parametros.find('}') - dois - 1);
    zyn::fb::Statement excluir(anexo, tr, "delete from TEMPRESAS where BDCODEMP = :E");
    excluir.setString("E", empresa);
    excluir.execute(tr);
  }
  if (codigo == "27" && modos.contains("migrar_certificado")) {
    zyn::fb::Statement migrar(
        anexo, tr,
        "update or insert into TPARAMETRO (BDPARAM, BDVALORSTR) values ('MIGROUCERTIFICADO', "
        "'TRUE') matching (BDPARAM)");
    migrar.execute(tr);
  }
  if (auto it = modos.find("reply_file"); it != modos.end()) {
    std::ifstream in(it->second, std::ios::binary);
    const std::string resposta((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zyn::fb::Statement responder(anexo, tr, "update TTHREAD set BDVALORBLOB = :R where BDPARAM = :ID");
    responder.setString("R", resposta).setString("ID", id);
    responder.execute(tr);
  }
  tr.commit();
  if (modos.contains("description")) descricao(opcoesBanco(banco, modos));
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path eu = zyn::platform::executablePath();
  auto modos = lerModos(eu.string() + ".stub");
  try {
    if (auto it = modos.find("record"); it != modos.end()) {
      std::ofstream out(it->second, std::ios::app);
      out << "pid " << ::getpid() << "\n";
      for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
      for (char** e = environ; *e != nullptr; ++e) out << "env " << *e << "\n";
      out << "end\n";
    }
    zyn::SystemClock relogio;
    zyn::SystemSleeper dorminhoco;
    std::unique_ptr<zyn::platform::NamedLocks> travas;
    std::optional<zyn::platform::NamedLock> trava;
    if (auto it = modos.find("lock_arg"); it != modos.end() && argc > 1) modos["lock"] = it->second + argv[1];
    if (modos.contains("lock")) {
      travas = std::make_unique<zyn::platform::NamedLocks>(modos["lock_dir"], relogio, dorminhoco);
      trava = travas->acquire(modos["lock"], std::chrono::seconds(10));
      if (!trava) {
        std::cerr << "zyn_test_stub: lock not taken: " << modos["lock"] << "\n";
        return 97;
      }
    }
    std::unique_ptr<zyn::fb::Attachment> anexo;
    if (modos.contains("attach"))
      anexo = std::make_unique<zyn::fb::Attachment>(zyn::fb::ConnectionOptions{modos["attach"]});
    if (modos.contains("descriptors")) {
      rlimit limite{};
      if (::getrlimit(RLIMIT_NOFILE, &limite) == 0) {
        limite.rlim_cur = limite.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limite);
      }
    }
    if (modos.contains("descriptors"))
      for (int i = std::stoi(modos["descriptors"]); i > 0; --i) ::open("/dev/null", O_RDONLY);
    if (modos.contains("ready")) std::ofstream(modos["ready"]) << ::getpid() << "\n";
    if (modos.contains("mailbox")) caixaPostal(modos["mailbox"], modos, argc, argv);
    if (auto it = modos.find("sleep"); it != modos.end()) {
      if (it->second == "signal") {
        sigset_t sinais;
        sigemptyset(&sinais);
        sigaddset(&sinais, SIGTERM);
        sigaddset(&sinais, SIGINT);
        sigprocmask(SIG_BLOCK, &sinais, nullptr);
        timespec limite{600, 0};
        sigtimedwait(&sinais, nullptr, &limite);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(it->second)));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "zyn_test_stub: " << e.what() << "\n";
    return 98;
  }
  return modos.contains("exit") ? std::stoi(modos["exit"]) : 0;
}
