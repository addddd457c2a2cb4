#include "database/sql_connection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "common/core/scope_exit.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/fb/attachment_cut.h"
#include "database/sql_query.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// The attachment's own row: without the condition the first row may belong
// to another attachment, whose engine process is not this one's.
constexpr std::string_view kAttachmentQuery =
    "SELECT CURRENT_CONNECTION attachment_ID, MON$SERVER_PID pidFB FROM MON$ATTACHMENTS "
    "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION";

constexpr size_t kFrameWidth = 176;

[[noreturn]] void throwFileError(std::string_view action, const fs::path& file, int error) {
  throw EInOutError("Não foi possível " + std::string(action) + " o arquivo \"" + file.string() +
                    "\": " + std::generic_category().message(error));
}

// Appends the bytes to the file under an exclusive flock, so the entries of
// the server and of its worker programs never interleave. A file whose last
// line has no break gets one first, as a load-and-save of the lines would.
void appendLocked(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) throwFileError("abrir", file, errno);
  const auto closer = makeScopeExit([fd] { ::close(fd); });
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) throwFileError("bloquear", file, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) throwFileError("ler", file, errno);
  std::string out;
  if (info.st_size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, info.st_size - 1) != 1) throwFileError("ler", file, errno);
    if (last != '\n' && last != '\r') out = "\r\n";
  }
  out.append(bytes);
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError("gravar", file, errno);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

DatabaseLogs::DatabaseLogs(fs::path baseDir, QueryLog* queryLog, const Clock& clock)
    : baseDir_(std::move(baseDir)), queryLog_(queryLog), clock_(clock) {}

bool DatabaseLogs::connectionLogActive() const {
  std::error_code ec;
  return fs::exists(baseDir_ / kConnectionLogSwitch, ec);
}

bool isLostConnection(const std::exception& error) {
  if (dynamic_cast<const EConnectionLost*>(&error) != nullptr) return true;
  const auto* engine = dynamic_cast<const fb::FbError*>(&error);
  return engine != nullptr && fb::isLostConnection(*engine);
}

fb::Transaction& TDBXTransaction::transaction() {
  if (lost_)
    throw EConnectionLost(
        "TSQLConnectionZYN: a conexão com o banco de dados caiu; a transação terminou sem efeito.");
  return transaction_;
}

TDBXError_ZYN::TDBXError_ZYN(const fb::FbError& error, const TSQLConnectionZYN& connection)
    : fb::FbError(error.what(), error.sqlCode(), error.errorCodes()),
      user_(connection.Params().userName),
      hasPassword_(!connection.Params().password.empty()),
      databasePath_(connection.Params().database) {}

std::string TDBXError_ZYN::retornaDetalheExcecao() const {
  return "Usuário: " + user_ + "\r\nSenha: " + (hasPassword_ ? "***" : "") +
         "\r\nCaminho do banco: " + databasePath_;
}

TSQLConnectionZYN::TSQLConnectionZYN(DatabaseLogs* logs, std::optional<std::string> ownerClassName)
    : logs_(logs), ownerClassName_(std::move(ownerClassName)) {}

TSQLConnectionZYN::~TSQLConnectionZYN() {
  Close();
  queries_.forEach("TSQLConnectionZYN.~TSQLConnectionZYN",
                   [](TSQLQueryZYN* query) { query->connectionGone(); });
}

void TSQLConnectionZYN::Open() {
  if (attachment_) return;
  forgetLost();
  fb::ConnectionOptions options;
  options.database = params_.database;
  options.user = params_.userName;
  options.password = params_.password;
  options.role = params_.roleName;
  options.charset = params_.serverCharSet;
  options.dialect = params_.sqlDialect;
  try {
    auto attachment = std::make_unique<fb::Attachment>(std::move(options));
    std::lock_guard lock(attachmentMutex_);
    attachment_ = std::move(attachment);
  } catch (const fb::FbError& error) {
    throw TDBXError_ZYN(error, *this);
  }
  if (!noLog_) GravarAttachmentID();
}

void TSQLConnectionZYN::Close() {
  if (!attachment_) {
    forgetLost();
    return;
  }
  // Cursors and statements go before their transactions, transactions
  // (rolled back) before the attachment.
  releaseQueryEngineObjects("TSQLConnectionZYN.Close");
  while (!transactions_.empty()) transactions_.pop_back();
  heldRead_.reset();
  std::unique_ptr<fb::Attachment> attachment;
  {
    std::lock_guard lock(attachmentMutex_);
    attachment = std::move(attachment_);
  }
}

void TSQLConnectionZYN::releaseQueryEngineObjects(std::string_view walk) {
  queries_.forEach(walk, [](TSQLQueryZYN* query) { query->releaseEngineObjects(); });
}

bool TSQLConnectionZYN::connectionLostOn(const std::exception& error) {
  const auto* engine = dynamic_cast<const fb::FbError*>(&error);
  if (engine == nullptr || !fb::isLostConnection(*engine)) return false;
  markLost();
  return true;
}

void TSQLConnectionZYN::markLost() {
  // Once per loss: the later errors of the same dead attachment find it
  // closed already.
  if (!attachment_) return;
  // Cut first: a rollback or free sent over a dead link may wait for an
  // answer that never comes (the client library polls without a bound),
  // and the caller may hold a lock every session needs. Cut, each of them
  // ends at once.
  fb::cut(*attachment_);
  releaseQueryEngineObjects("TSQLConnectionZYN.markLost");
  for (const auto& transaction : transactions_) transaction->markLost();
  heldRead_.reset();
  std::lock_guard lock(attachmentMutex_);
  lostAttachment_ = std::move(attachment_);
}

void TSQLConnectionZYN::forgetLost() {
  if (!lostAttachment_ && transactions_.empty()) return;
  while (!transactions_.empty()) transactions_.pop_back();
  heldRead_.reset();
  std::unique_ptr<fb::Attachment> attachment;
  {
    std::lock_guard lock(attachmentMutex_);
    attachment = std::move(lostAttachment_);
  }
}

void TSQLConnectionZYN::openForStatement() {
  if (attachment_) return;
  if (!transactions_.empty())
    throw EConnectionLost(
        "TSQLConnectionZYN: a conexão com o banco de dados caiu durante uma transação ainda não "
        "encerrada; ela não é reaberta até a transação terminar.");
  Open();
}

void TSQLConnectionZYN::cancelaOperacao() noexcept {
  std::lock_guard lock(attachmentMutex_);
  if (attachment_) attachment_->cancelOperation();
}

void TSQLConnectionZYN::CloseDataSets() {
  queries_.forEach("TSQLConnectionZYN.CloseDataSets", [](TSQLQueryZYN* query) { query->Close(); });
}

void TSQLConnectionZYN::GravarAttachmentID(std::string_view prComplemento) {
  if (!logs_) return;
  std::lock_guard lock(logs_->connectionLogMutex());
  if (!logs_->connectionLogActive()) return;
  if (upperAscii(params_.driverName) != "FIREBIRD") return;

  TSQLQueryZYN query(this, std::string("TSQLConnectionZYN"));
  query.setSQL(kAttachmentQuery);
  noLog_ = true;
  query.Open();
  noLog_ = false;
  // A failed open leaves the query closed: the read raises and the error
  // reaches the caller of the connect.
  const std::string attachmentId = query.FieldByName("attachment_ID").asString().value_or("");
  const std::string pidFirebird = query.FieldByName("pidFB").asString().value_or("");
  query.Close();

  const LocalDateTime now = logs_->clock().now();
  const std::string frame(kFrameWidth, '-');
  std::string entry;
  const auto line = [&entry](std::string_view a, std::string_view b = {}) {
    entry.append(a).append(b).append("\r\n");
  };
  line(frame);
  line("Data.........: ", br::formatDate(now));
  line("Hora.........: ", br::formatTime(now));
  if (ownerClassName_)
    line("Owner........:", *ownerClassName_);
  else
    line("Owner........: Não disponível");
  line("AttachmentID.: ", attachmentId);
  line("PID Firebird.: ", pidFirebird);
  line("ThreadID.: ", std::to_string(::gettid()));
  line("Pointer.: ", std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))));
  if (!prComplemento.empty()) line("Complemento..: ", prComplemento);
  line(frame);
  appendLocked(logs_->connectionLogFile(), toWin1252(entry));
}

fb::Attachment& TSQLConnectionZYN::attachment() const {
  if (lostAttachment_ && !attachment_)
    throw EConnectionLost("TSQLConnectionZYN: a conexão com o banco de dados caiu e está fechada.");
  if (!attachment_) throw EDatabaseError("TSQLConnectionZYN: a conexão com o banco de dados está fechada.");
  return *attachment_;
}

TDBXTransaction* TSQLConnectionZYN::BeginTransaction(const fb::TransactionOptions& options) {
  fb::Attachment& att = attachment();
  try {
    transactions_.push_back(std::make_unique<TDBXTransaction>(att, options));
  } catch (const std::exception& error) {
    connectionLostOn(error);
    throw;
  }
  return transactions_.back().get();
}

fb::Transaction& TSQLConnectionZYN::heldRead() {
  if (!heldRead_) {
    fb::TransactionOptions options;
    options.readOnly = true;  // read committed with record versions, the default
    fb::Attachment& att = attachment();
    try {
      heldRead_ = std::make_unique<fb::Transaction>(att, options);
    } catch (const std::exception& error) {
      connectionLostOn(error);
      throw;
    }
  }
  return *heldRead_;
}

TDBXTransaction* TSQLConnectionZYN::currentTransaction() const {
  return transactions_.empty() ? nullptr : transactions_.back().get();
}

void TSQLConnectionZYN::CommitFreeAndNil(TDBXTransaction*& transaction) { endTransaction(transaction, true); }

void TSQLConnectionZYN::RollbackFreeAndNil(TDBXTransaction*& transaction) {
  endTransaction(transaction, false);
}

void TSQLConnectionZYN::FreeTransaction(bool Commit) {
  TDBXTransaction* innermost = currentTransaction();
  if (innermost) endTransaction(innermost, Commit);
}

void TSQLConnectionZYN::endTransaction(TDBXTransaction*& transaction, bool commit) {
  if (!transaction) return;
  const auto it = std::find_if(transactions_.begin(), transactions_.end(),
                               [&](const auto& owned) { return owned.get() == transaction; });
  if (it == transactions_.end())
    throw EDatabaseError("TSQLConnectionZYN: a transação não pertence a esta conexão.");
  // The queries of one that died with the connection let go at the loss.
  if (!transaction->lost()) closeQueriesUsing(&transaction->transaction());
  // Removed from the list whatever the engine answers: a transaction whose
  // commit failed is rolled back by its destructor, as the framework's
  // commit-and-free left nothing behind either.
  std::unique_ptr<TDBXTransaction> owned = std::move(*it);
  transactions_.erase(it);
  transaction = nullptr;
  // One that died with the connection: its rollback has happened, its
  // commit cannot (transaction() raises EConnectionLost).
  if (owned->lost() && !commit) return;
  try {
    if (commit)
      owned->transaction().commit();
    else
      owned->transaction().rollback();
  } catch (const std::exception& error) {
    connectionLostOn(error);
    throw;
  }
}

void TSQLConnectionZYN::closeQueriesUsing(const fb::Transaction* transaction) {
  // Every commit and rollback walks here.
  queries_.forEach("TSQLConnectionZYN.closeQueriesUsing",
                   [transaction](TSQLQueryZYN* query) { query->closeIfReadingThrough(transaction); });
}

void TSQLConnectionZYN::ExecuteDirect(std::string_view sql) {
  fb::Attachment& att = attachment();
  notifyStatement(sql);
  // Outside the try: on a loss the attachment is cut before its rollback.
  std::optional<fb::Transaction> own;
  try {
    if (TDBXTransaction* current = currentTransaction()) {
      att.executeDirect(current->transaction(), sql);
      return;
    }
    own.emplace(att);
    att.executeDirect(*own, sql);
    own->commit();
  } catch (const std::exception& error) {
    connectionLostOn(error);
    throw;
  }
}

void TSQLConnectionZYN::execEmSQLConn(const TExecEmSQLConn& prExecEmSQLConn) {
  if (!prExecEmSQLConn)
    throw EAssertionFailed("TSQLConnectionHelper.execEmSQLConn: prExecEmSQLConn não atribuído!");
  TSQLQueryZYN query(this);
  prExecEmSQLConn(query);
}

void TSQLConnectionZYN::registerQuery(TSQLQueryZYN* query) {
  queries_.add(query, "TSQLConnectionZYN.registerQuery");
}

void TSQLConnectionZYN::unregisterQuery(TSQLQueryZYN* query) {
  queries_.remove(query, "TSQLConnectionZYN.unregisterQuery");
}

}  // namespace zyn
