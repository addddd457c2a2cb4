/*
 * Polls the configured folder once a second for bank return files and starts a console worker when
 * it finds any. A pass either reloads the folder configuration or inspects the folder, never both.
 * A reload happens when no folder is known yet, when the 240-minute mark is reached or when the
 * shared run-now flag is set. A folder marked missing or not a directory is skipped silently. A
 * folder where a test file cannot be written and removed is logged, with a 5-second pause. A
 * started worker is followed by a 31-second pause.
 */
#include "accounting_finance/threads/thread_recebimento_automatico.h"

#include <fstream>

#include "common/text/text.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

bool temArquivoRetorno(const fs::path& pasta) {
  std::error_code ec;
  // The error_code overloads keep an unreadable or vanished folder from throwing; any error ends
  // the scan as if no file were found.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string extensao = it->path().extension().string();
    // Only the extension is compared, ignoring case, so "x.ret" matches.
    for (std::string_view procurada : {".CRT", ".TXT", ".RET"})
      if (equalsIgnoreCase(extensao, procurada)) return true;
  }
  return false;
}

void TThreadRecebimentoAutomatico::AddParametros(JsonValue& prJson) {
  prJson.add("dir_arqret", JsonValue::string(FDirArqRet));
  prJson.add("dir_arqreceb", JsonValue::string(FDirArqReceb));
}

void TThreadRecebimentoAutomatico::Execute(std::stop_token stop) {
  // Setting the mark to now makes the first pass a reload.
  proximaRecarga_ = ambiente().clock().now();
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  while (!stop.stop_requested()) {
    executaPasso(stop);
    TThreadHelper::SleepThread(kPasso, stop, ambiente().sleeper());
  }
}

void TThreadRecebimentoAutomatico::executaPasso(std::stop_token stop) {
  std::atomic<bool>& executar = ambiente().financeiro().wpTThreadRecebimentoAutomatico_Executar;
  const LocalDateTime agora = ambiente().clock().now();
  // While no folder has been read, every pass reloads, once a second.
  if (FDirArqRet.empty() || agora >= proximaRecarga_ || executar) {
    proximaRecarga_ = agora + kIntervaloRecarga;
    // The request is answered by this reload: left set, it would reload
    // every second and start no worker until a restart.
    executar = false;
    recarrega();
    return;
  }
  const fs::path pasta = FDirArqRet;
  std::error_code ec;
  if (pastaInutilizavel_ || !fs::is_directory(pasta, ec)) return;
  if (!pastaGravavel(pasta)) {
    gravaLogArquivoTXT("A pasta \"" + FDirArqRet +
                       "\" não tem permissão de leitura. DÊ AS PERMISSÕES TOTAIS NESSA PASTA.");
    TThreadHelper::SleepThread(kPausaSemPermissao, stop, ambiente().sleeper());
    return;
  }
  if (!temArquivoRetorno(pasta)) return;
  // Starting a worker postpones the next timed reload to 240 minutes from now.
  proximaRecarga_ = ambiente().clock().now() + kIntervaloRecarga;
  gravaLogArquivoTXT("Iniciando a thread de recebimentos automáticos dos arquivos bancários");
  // This clears a request set after the check at the top of this pass, since the worker now
  // answers it.
  executar = false;
  IniciarServiceNivraConsole("Recebimento Automático de Arquivos", "");
  TThreadHelper::SleepThread(kPausaAposWorker, stop, ambiente().sleeper());
}

void TThreadRecebimentoAutomatico::recarrega() {
  try {
    TSQLQueryZYN q(&Connection());
    q.setSQL("select BDDIRARQRET, BDDIRARQRECEB from VFIN_BASE_TCONFIGARQRET");
    q.openOrRaise();
    // An empty table or a blank folder keeps the previous values, so a folder once read stays in
    // use.
    if (q.IsEmpty()) return;
    const std::string retorno = q.FieldByName("BDDIRARQRET").asString().value_or("");
    if (retorno.empty()) return;
    FDirArqRet = retorno;
    FDirArqReceb = q.FieldByName("BDDIRARQRECEB").asString().value_or("");
    std::error_code ec;
    pastaInutilizavel_ = !fs::exists(FDirArqRet, ec);
    if (pastaInutilizavel_)
      gravaLogArquivoTXT("A pasta \"" + FDirArqRet +
                         "\" não existe. CRIE A PASTA (Reinicie a thread ou o servidor, ou espere 4h).");
  } catch (const std::exception&) {
    // the thread stays idle until the next reload
  }
}

bool TThreadRecebimentoAutomatico::pastaGravavel(const fs::path& pasta) {
  const fs::path teste = pasta / "teste.tmp";
  std::error_code ec;
  // Removing a leftover first keeps the check from succeeding when the file cannot be created but
  // an old one is deleted.
  fs::remove(teste, ec);
  { std::ofstream(teste, std::ios::trunc); }
  // The result is true only when the file was created and then removed without error.
  return fs::remove(teste, ec) && !ec;
}

}  // namespace zyn::jobs
