/*
 * Wraps a folder descriptor and reaches every name below it with *at calls relative to that
 * descriptor. Each subfolder step and each file open uses O_NOFOLLOW, and what gets opened is then
 * checked by fstat. A write goes to a new file under a random hidden name, which is renamed into
 * place. remove() and renomeia() first compare the name's device and inode with the one given. A
 * process-wide hook, kept under a mutex, is called with the full path before names are opened,
 * made, written or removed. Instances come only from abre() or from walking down from another
 * instance, and each owns its descriptor.
 */
#include "common/files/pasta_sem_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "common/files/bounded_read.h"

namespace zyn {

namespace fs = std::filesystem;

namespace {

std::mutex ganchoMutex;
// A function-local static is built on first use, so the hook exists before any call whatever the
// static initialisation order. ganchoMutex guards every read and write of it.
PastaSemLinks::Gancho& ganchoAtual() {
  static PastaSemLinks::Gancho gancho;
  return gancho;
}

std::string erroDoSistema(int erro) { return std::strerror(erro); }

[[noreturn]] void recusaLink(const fs::path& caminho) {
  throw ELinkRecusado("Link simbólico recusado: " + caminho.string() +
                      " (dentro da pasta dos módulos um link não é seguido)");
}

// A single name inside the folder: a separator or a step up would leave it.
void confereNome(std::string_view nome, const fs::path& pasta) {
  // A NUL would cut the C string passed to the *at calls, so it would name a different file than
  // the one checked.
  if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string_view::npos ||
      nome.find('\0') != std::string_view::npos)
    throw EInOutError("Nome inválido na pasta " + pasta.string() + ": " + std::string(nome));
}

bool ehLink(int pasta, const std::string& nome) {
  struct stat info {};
  // A failed fstatat counts as "not a link", so the caller reports the original errno instead.
  return ::fstatat(pasta, nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

PastaSemLinks::Identidade identidadeEm(const struct stat& info) { return {info.st_dev, info.st_ino}; }

std::string nomeTemporario(std::string_view nome) {
  std::random_device aleatorio;
  // Two 32-bit draws are combined into 64 bits. For example, draws 1 and 2 give 0x100000002, so
  // "a.txt" becomes ".a.txt.0000000100000002". Sixteen hex digits plus the NUL fill sufixo
  // exactly.
  const uint64_t marca = (static_cast<uint64_t>(aleatorio()) << 32) ^ aleatorio();
  char sufixo[17];
  std::snprintf(sufixo, sizeof sufixo, "%016llx", static_cast<unsigned long long>(marca));
  return "." + std::string(nome) + "." + sufixo;
}

}  // namespace

void escreveTudo(int descritor, std::string_view bytes, const fs::path& arquivo) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(descritor, bytes.data(), bytes.size());
    // An EINTR retries the same bytes. A short write removes what was written and loops. Any other
    // result of zero or less throws.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EInOutError("Não foi possível gravar o arquivo " + arquivo.string() + ": " +
                        erroDoSistema(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

PastaSemLinks::PastaSemLinks(UniqueFd pasta, fs::path caminho)
    : pasta_(std::move(pasta)), caminho_(std::move(caminho)) {}

void PastaSemLinks::defineGancho(Gancho gancho) {
  std::lock_guard lock(ganchoMutex);
  ganchoAtual() = std::move(gancho);
}

void PastaSemLinks::avisa(std::string_view nome) const {
  Gancho gancho;
  {
    std::lock_guard lock(ganchoMutex);
    // The hook is copied under the lock and called outside it, so a hook that calls defineGancho
    // does not deadlock on the non-recursive mutex.
    gancho = ganchoAtual();
  }
  if (gancho) gancho(caminho_ / nome);
}

PastaSemLinks PastaSemLinks::abre(const fs::path& caminho) {
  // Only the open uses "."; caminho_ keeps the empty path, so messages show bare names such as
  // "x".
  const fs::path aberto = caminho.empty() ? fs::path(".") : caminho;
  UniqueFd pasta(openRetrying(aberto.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!pasta.valid())
    throw EInOutError("Não foi possível abrir a pasta " + aberto.string() + ": " + erroDoSistema(errno));
  return PastaSemLinks(std::move(pasta), caminho);
}

PastaSemLinks::Identidade PastaSemLinks::identidade() const { return identidadeDe(pasta_.get(), caminho_); }

PastaSemLinks::Identidade PastaSemLinks::identidadeDe(int descritor, const fs::path& caminho) {
  struct stat info {};
  if (::fstat(descritor, &info) != 0)
    throw EInOutError("Não foi possível examinar " + caminho.string() + ": " + erroDoSistema(errno));
  return {info.st_dev, info.st_ino};
}

std::optional<PastaSemLinks> PastaSemLinks::subpastaSeExiste(const fs::path& relativo) const {
  bool ausente = false;
  auto pasta = caminha(relativo, false, &ausente);
  // On absence caminha returns the last folder it reached, which is dropped here.
  if (ausente) return std::nullopt;
  return pasta;
}

PastaSemLinks PastaSemLinks::subpasta(const fs::path& relativo, bool criar) const {
  return caminha(relativo, criar, nullptr);
}

PastaSemLinks PastaSemLinks::caminha(const fs::path& relativo, bool criar, bool* ausente) const {
  if (relativo.is_absolute())
    throw EInOutError("Caminho absoluto onde se espera um relativo: " + relativo.string());
  // The walk works on a duplicate, so replacing `atual` at each step never closes this instance's
  // descriptor. An empty `relativo` yields a new instance on the same folder.
  UniqueFd atual(::fcntl(pasta_.get(), F_DUPFD_CLOEXEC, 0));
  if (!atual.valid()) throw EInOutError("Não foi possível abrir a pasta " + caminho_.string());
  fs::path caminho = caminho_;
  for (const fs::path& parte : relativo) {
    const std::string nome = parte.string();
    if (nome.empty()) continue;  // a trailing separator
    confereNome(nome, caminho);
    caminho /= nome;
    // With O_NOFOLLOW a link at this step makes the open fail instead of being followed.
    UniqueFd proxima(::openat(atual.get(), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!proxima.valid() && errno == ENOENT && criar) {
      // EEXIST is tolerated because another process may make the folder between the failed open
      // and mkdirat. The reopen below then decides, link checks included.
      if (::mkdirat(atual.get(), nome.c_str(), 0777) != 0 && errno != EEXIST)
        throw EInOutError("Não foi possível criar a pasta " + caminho.string() + ": " + erroDoSistema(errno));
      proxima.reset(::openat(atual.get(), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!proxima.valid()) {
      // errno is saved first because ehLink's fstatat may overwrite it. The link test covers both
      // ELOOP and an entry that is a link but failed with another errno.
      const int erro = errno;
      if (erro == ELOOP || ehLink(atual.get(), nome)) recusaLink(caminho);
      // Only subpastaSeExiste passes `ausente`. For subpasta an absent step falls through to the
      // throw.
      if (erro == ENOENT && ausente != nullptr) {
        *ausente = true;
        return PastaSemLinks(std::move(atual), std::move(caminho));
      }
      throw EInOutError("Não foi possível abrir a pasta " + caminho.string() + ": " + erroDoSistema(erro));
    }
    atual = std::move(proxima);
  }
  return PastaSemLinks(std::move(atual), std::move(caminho));
}

std::vector<PastaSemLinks::Entrada> PastaSemLinks::lista() const {
  // A descriptor of its own: the listing moves and closes it.
  const int propria = ::openat(pasta_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success `propria` belongs to the DIR and closedir releases it, so it is closed by hand only
  // when fdopendir failed.
  DIR* dir = propria < 0 ? nullptr : ::fdopendir(propria);
  if (dir == nullptr) {
    const int erro = errno;
    if (propria >= 0) ::close(propria);
    throw EInOutError("Não foi possível listar a pasta " + caminho_.string() + ": " + erroDoSistema(erro));
  }
  std::vector<Entrada> entradas;
  while (const dirent* e = ::readdir(dir)) {
    const std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    struct stat info {};
    if (::fstatat(pasta_.get(), nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
    // Entries start as kOutro, and at most one of the S_IS tests below can hold.
    Entrada entrada{nome, Tipo::kOutro, identidadeEm(info)};
    if (S_ISREG(info.st_mode)) entrada.tipo = Tipo::kArquivo;
    if (S_ISDIR(info.st_mode)) entrada.tipo = Tipo::kPasta;
    if (S_ISLNK(info.st_mode)) entrada.tipo = Tipo::kLink;
    entradas.push_back(std::move(entrada));
  }
  ::closedir(dir);
  return entradas;
}

std::optional<PastaSemLinks::Arquivo> PastaSemLinks::abreArquivo(std::string_view nome) const {
  confereNome(nome, caminho_);
  const std::string n(nome);
  avisa(nome);
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal. An absent name is
  // checked first and answers none rather than an error.
  UniqueFd fd(::openat(pasta_.get(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int erro = errno;
    if (erro == ENOENT) return std::nullopt;
    if (erro == ELOOP || ehLink(pasta_.get(), n)) recusaLink(caminho_ / n);
    throw EInOutError("Não foi possível abrir o arquivo " + (caminho_ / n).string() + ": " +
                      erroDoSistema(erro));
  }
  struct stat info {};
  // fstat on the opened descriptor judges the object actually opened, not what the name holds now.
  // A FIFO or device opens, but it is refused here.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EInOutError("O caminho " + (caminho_ / n).string() + " não é um arquivo comum");
  return Arquivo{std::move(fd), identidadeEm(info), caminho_ / n};
}

std::optional<std::string> PastaSemLinks::le(std::string_view nome, size_t limite) const {
  const auto arquivo = abreArquivo(nome);
  if (!arquivo) return std::nullopt;
  return lerArquivoLimitado(arquivo->descritor.get(), arquivo->caminho, limite);
}

std::optional<std::string> PastaSemLinks::leOuRemove(std::string_view nome, size_t limite) const {
  const auto arquivo = abreArquivo(nome);
  if (!arquivo) return std::nullopt;
  try {
    return lerArquivoLimitado(arquivo->descritor.get(), arquivo->caminho, limite);
  } catch (const EArquivoGrandeDemais& e) {
    // Removal uses the identity of the file just measured, so a file that took its name meanwhile
    // stays.
    const bool removido = remove(nome, arquivo->identidade);
    throw EArquivoGrandeDemais(
        std::string(e.what()) +
        (removido ? " Foi removido." : " Não foi removido: o nome já leva a outro arquivo."));
  }
}

std::optional<UniqueFd> PastaSemLinks::criaNovo(std::string_view nome) const {
  confereNome(nome, caminho_);
  const std::string n(nome);
  avisa(nome);
  // O_CREAT with O_EXCL fails with EEXIST on any existing name, even a dangling link, so nothing
  // outside the folder is created. The mode is 0666 less the umask.
  UniqueFd fd(::openat(pasta_.get(), n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.valid()) return fd;
  if (errno == EEXIST) return std::nullopt;
  throw EInOutError("Não foi possível criar o arquivo " + (caminho_ / n).string() + ": " +
                    erroDoSistema(errno));
}

void PastaSemLinks::grava(std::string_view nome, std::string_view bytes) const {
  confereNome(nome, caminho_);
  const std::string n(nome);
  const fs::path caminho = caminho_ / n;
  avisa(nome);
  std::string temporario;
  std::optional<UniqueFd> fd;
  // The loop retries only when a random name is taken; any other failure throws before a temporary
  // exists.
  while (!fd) {
    temporario = nomeTemporario(nome);
    fd = criaNovo(temporario);
  }
  // From here any failure removes the temporary name before rethrowing, which leaves the file at
  // `nome` as it was.
  try {
    // A file that is replaced keeps its mode; a new one gets the umask's.
    struct stat antigo {};
    // The old mode is read from the name without following links, so a link or an absent name
    // leaves the new file with the umask's mode.
    if (::fstatat(pasta_.get(), n.c_str(), &antigo, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(antigo.st_mode))
      ::fchmod(fd->get(), antigo.st_mode & 07777);
    escreveTudo(fd->get(), bytes, caminho);
    // fsync before the rename means the name never leads to partly written bytes after a crash.
    // close is checked because it can report write errors, and release() keeps UniqueFd from
    // closing the descriptor again.
    if (::fsync(fd->get()) != 0 || ::close(fd->release()) != 0)
      throw EInOutError("Não foi possível gravar o arquivo " + caminho.string() + ": " +
                        erroDoSistema(errno));
    if (::renameat(pasta_.get(), temporario.c_str(), pasta_.get(), n.c_str()) != 0)
      throw EInOutError("Não foi possível gravar o arquivo " + caminho.string() + ": " +
                        erroDoSistema(errno));
  } catch (...) {
    ::unlinkat(pasta_.get(), temporario.c_str(), 0);
    throw;
  }
  // The new name must reach the disk as well.
  ::fsync(pasta_.get());
}

void PastaSemLinks::renomeia(std::string_view de, const Identidade& identidade, std::string_view para) const {
  confereNome(de, caminho_);
  confereNome(para, caminho_);
  const std::string origem(de), destino(para);
  struct stat info {};
  // A missing name or a name holding another file throws instead of renaming.
  if (::fstatat(pasta_.get(), origem.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      identidadeEm(info) != identidade)
    throw EInOutError("O arquivo " + (caminho_ / origem).string() + " mudou antes de ser renomeado");
  if (::renameat(pasta_.get(), origem.c_str(), pasta_.get(), destino.c_str()) != 0)
    throw EInOutError("Não foi possível renomear " + (caminho_ / origem).string() + " para " + destino +
                      ": " + erroDoSistema(errno));
}

bool PastaSemLinks::remove(std::string_view nome, const Identidade& identidade) const {
  confereNome(nome, caminho_);
  const std::string n(nome);
  avisa(nome);
  // The name may lead to another file by now: only the one looked at goes.
  struct stat info {};
  // A name that is already gone answers false, not an error.
  if (::fstatat(pasta_.get(), n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (identidadeEm(info) != identidade) return false;
  return ::unlinkat(pasta_.get(), n.c_str(), 0) == 0;
}

bool PastaSemLinks::removeEntrada(std::string_view nome) const {
  confereNome(nome, caminho_);
  const std::string n(nome);
  avisa(nome);
  struct stat info {};
  // Folders and missing names answer false. A link is unlinked itself, never its target.
  if (::fstatat(pasta_.get(), n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
    return false;
  return ::unlinkat(pasta_.get(), n.c_str(), 0) == 0;
}

}  // namespace zyn
