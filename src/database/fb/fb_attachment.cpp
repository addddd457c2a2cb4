#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "common/text/text.h"
#include "database/fb/attachment_cut.h"
#include "database/fb/fb_internal.h"
#include "database/fb/parameter_block.h"

namespace zyn::fb {
namespace {

using detail::checked;
using detail::ParameterBlock;
using detail::quietly;

// See setAttachTimeout.
std::atomic<int> connectTimeoutSeconds{10};

// The process's attachments and the clock of the pause before a reattach.
struct Attachments {
  struct Entry {
    // A reference of the registry's own, held until the attachment's end,
    // so that a cut from another thread never finds the engine's object
    // freed (a successful detach releases the attachment's own).
    Firebird::IAttachment* kept = nullptr;
    bool cut = false;
    bool embedded = false;  // a database the engine inside this process opens
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<const Attachment*, Entry> open;
  bool allCut = false;
  std::chrono::milliseconds pause{0};
  // The latest lost or shutdown answer, or the end of the release of a
  // lost attachment, whichever came last.
  std::chrono::steady_clock::time_point lostAt{};
  // An attach, detach or release of the embedded engine is under way: the
  // next one waits for it (see holdEmbeddedTurn).
  bool embeddedBusy = false;
};

// Never destroyed: threads the stop left behind may still end attachments
// while the process exits.
Attachments& attachments() {
  static Attachments* const instance = new Attachments;
  return *instance;
}

// Under the registry's lock. The engine is asked to end what runs on the
// attachment when `inEngine`, or always for a Firebird server's (that is
// what closes its link). An embedded attachment found lost was ended by the
// engine already, and that engine is asked nothing about it outside the
// embedded turn: it only is marked, and its release runs in the turn.
void cutEntry(Attachments::Entry& entry, bool inEngine) noexcept {
  if (entry.cut) return;
  entry.cut = true;
  if (entry.embedded && !inEngine) return;
  quietly([&](auto* st) { entry.kept->cancelOperation(st, fb_cancel_abort); });
}

// A database the engine inside this process opens: a bare path, with no
// host (host:path, host/port:path) and no protocol (inet://...).
bool openedInProcess(const std::string& database) { return database.find(':') == std::string::npos; }

// The embedded engine's turn, held while one attach, detach or release
// runs: the packaged engine has crashed inside an attach while other
// attaches ran beside it shortly after attachments were deleted under it,
// so the process starts them one at a time, and never while a lost one is
// being released. A Firebird server's attaches are not held back (one may
// wait out its connect time-out).
class EmbeddedTurn {
 public:
  EmbeddedTurn() = default;
  EmbeddedTurn(const EmbeddedTurn&) = delete;
  EmbeddedTurn& operator=(const EmbeddedTurn&) = delete;
  ~EmbeddedTurn() { leave(); }

  // Under the registry's lock: whether the turn is free, and takes it.
  bool tryTake(Attachments& all) {
    if (all.embeddedBusy) return false;
    all.embeddedBusy = true;
    all_ = &all;
    return true;
  }
  // Ends the turn; `lost`: what ran was the release of a lost attachment,
  // from which the pause before a reattach is counted.
  void leave(bool lost = false) noexcept {
    if (all_ == nullptr) return;
    {
      std::lock_guard lock(all_->mutex);
      all_->embeddedBusy = false;
      if (lost) all_->lostAt = std::max(all_->lostAt, std::chrono::steady_clock::now());
    }
    all_->changed.notify_all();
    all_ = nullptr;
  }

 private:
  Attachments* all_ = nullptr;
};

// Waits out the pause after the latest loss, and for the embedded engine's
// turn when `turn` is given; refuses once the stop cut every attachment.
void awaitReattach(EmbeddedTurn* turn) {
  Attachments& all = attachments();
  std::unique_lock lock(all.mutex);
  for (;;) {
    if (all.allCut)
      throw FbError("A parada do servidor cortou as conexões com o banco de dados; nenhuma nova é aberta.");
    const auto until = all.lostAt + all.pause;
    if (std::chrono::steady_clock::now() < until) {
      all.changed.wait_until(lock, until);
      continue;
    }
    if (turn == nullptr || turn->tryTake(all)) return;
    all.changed.wait(lock);
  }
}

// The embedded engine's turn for a detach or release: no pause, and taken
// after the stop's cut too (what is let go must go).
void awaitTurnToRelease(EmbeddedTurn& turn) noexcept {
  Attachments& all = attachments();
  std::unique_lock lock(all.mutex);
  all.changed.wait(lock, [&] { return turn.tryTake(all); });
}

Firebird::IAttachment* attach(const ConnectionOptions& options) {
  const bool embedded = openedInProcess(options.database);
  if (embedded)
    detail::requireEngineLockFolder("nenhuma conexão nova com o banco é aberta (" + options.database + ")");
  EmbeddedTurn turn;
  awaitReattach(embedded ? &turn : nullptr);
  ParameterBlock dpb(Firebird::IXpbBuilder::DPB);
  // Names, paths and credentials are UTF-8 on this side; the tag tells the
  // engine so rather than letting it guess from the process locale.
  dpb.tag(isc_dpb_utf8_filename);
  dpb.optionalText(isc_dpb_user_name, options.user);
  dpb.optionalText(isc_dpb_password, options.password);
  dpb.optionalText(isc_dpb_sql_role_name, options.role);
  dpb.optionalText(isc_dpb_lc_ctype, options.charset);
  dpb.integer(isc_dpb_sql_dialect, options.dialect);
  // A Firebird server that does not answer at all (frozen, or behind a
  // partition that keeps the socket open) must not hold an attach for the
  // client library's default of 180 s: past this the attach fails. An
  // attach in progress cannot be cut, so this bounds what the stop waits
  // for after its cut. The embedded engine takes no notice.
  dpb.integer(isc_dpb_connect_timeout, connectTimeoutSeconds.load());
  Firebird::IProvider* provider = detail::master()->getDispatcher();
  const auto release = makeScopeExit([provider] { provider->release(); });
  return checked([&](auto* st) {
    return provider->attachDatabase(st, options.database.c_str(), dpb.length(), dpb.bytes());
  });
}

void addIsolation(ParameterBlock& tpb, Isolation isolation) {
  switch (isolation) {
    case Isolation::ReadCommitted:
      tpb.tag(isc_tpb_read_committed);
      tpb.tag(isc_tpb_rec_version);
      return;
    case Isolation::Snapshot: tpb.tag(isc_tpb_concurrency); return;
    case Isolation::Consistency: tpb.tag(isc_tpb_consistency); return;
  }
}

Firebird::ITransaction* start(Attachment& attachment, const TransactionOptions& options) {
  ParameterBlock tpb(Firebird::IXpbBuilder::TPB);
  addIsolation(tpb, options.isolation);
  tpb.tag(options.readOnly ? isc_tpb_read : isc_tpb_write);
  tpb.tag(options.wait ? isc_tpb_wait : isc_tpb_nowait);
  if (options.wait && options.lockTimeoutSeconds > 0)
    tpb.integer(isc_tpb_lock_timeout, options.lockTimeoutSeconds);
  Firebird::IAttachment* handle = attachment.handle();
  return checked([&](auto* st) { return handle->startTransaction(st, tpb.length(), tpb.bytes()); });
}

}  // namespace

namespace detail {

LostObjectRelease::LostObjectRelease(const Attachment* attachment) noexcept {
  if (attachment == nullptr) return;
  Attachments& all = attachments();
  std::unique_lock lock(all.mutex);
  const auto it = all.open.find(attachment);
  if (it == all.open.end() || !it->second.embedded || !it->second.cut) return;
  all.changed.wait(lock, [&] { return !all.embeddedBusy; });
  all.embeddedBusy = true;
  held_ = true;
}

LostObjectRelease::~LostObjectRelease() {
  if (!held_) return;
  Attachments& all = attachments();
  {
    std::lock_guard lock(all.mutex);
    all.embeddedBusy = false;
    all.lostAt = std::max(all.lostAt, std::chrono::steady_clock::now());
  }
  all.changed.notify_all();
}

void noteLostOrShutdown() {
  Attachments& all = attachments();
  std::lock_guard lock(all.mutex);
  all.lostAt = std::chrono::steady_clock::now();
}

}  // namespace detail

void setReattachPause(std::chrono::milliseconds pause) {
  Attachments& all = attachments();
  {
    std::lock_guard lock(all.mutex);
    all.pause = std::max(pause, std::chrono::milliseconds(0));
  }
  all.changed.notify_all();
}

std::chrono::milliseconds reattachPause() {
  Attachments& all = attachments();
  std::lock_guard lock(all.mutex);
  return all.pause;
}

void setAttachTimeout(std::chrono::seconds timeout) {
  connectTimeoutSeconds.store(static_cast<int>(std::max<int64_t>(timeout.count(), 1)));
}

std::chrono::seconds attachTimeout() { return std::chrono::seconds(connectTimeoutSeconds.load()); }

size_t cutAllAttachments() {
  Attachments& all = attachments();
  size_t cut = 0;
  {
    std::lock_guard lock(all.mutex);
    all.allCut = true;
    for (auto& [attachment, entry] : all.open) {
      if (entry.cut) continue;
      cutEntry(entry, true);
      ++cut;
    }
  }
  all.changed.notify_all();
  return cut;
}

void cut(Attachment& attachment) noexcept {
  Attachments& all = attachments();
  std::lock_guard lock(all.mutex);
  if (auto it = all.open.find(&attachment); it != all.open.end()) cutEntry(it->second, false);
}

bool isCut(const Attachment& attachment) {
  Attachments& all = attachments();
  std::lock_guard lock(all.mutex);
  const auto it = all.open.find(&attachment);
  return it != all.open.end() && it->second.cut;
}

Attachment::Attachment(ConnectionOptions options)
    : options_(std::move(options)),
      utf8_(equalsIgnoreCase(options_.charset, "UTF8") || equalsIgnoreCase(options_.charset, "UNICODE_FSS")),
      handle_(attach(options_)) {
  handle_->addRef();
  Attachments& all = attachments();
  std::lock_guard lock(all.mutex);
  Attachments::Entry& entry = all.open[this];
  entry.kept = handle_;
  entry.embedded = openedInProcess(options_.database);
  // A stop that cut everything while this one attached: cut it too.
  if (all.allCut) cutEntry(entry, true);
}

Attachment::~Attachment() {
  Attachments& all = attachments();
  bool wasCut = false;
  bool stopCut = false;
  {
    std::lock_guard lock(all.mutex);
    Attachments::Entry& entry = all.open.at(this);
    stopCut = all.allCut;
    if (stopCut) cutEntry(entry, true);
    wasCut = entry.cut;
  }
  EmbeddedTurn turn;
  if (openedInProcess(options_.database)) awaitTurnToRelease(turn);
  // A cut attachment is only let go: its detach cannot succeed.
  bool lost = wasCut;
  if (handle_ && (wasCut || !quietly([&](auto* st) { handle_->detach(st); }))) {
    handle_->release();
    lost = true;
  }
  Firebird::IAttachment* kept = nullptr;
  {
    std::lock_guard lock(all.mutex);
    const auto it = all.open.find(this);
    kept = it->second.kept;
    all.open.erase(it);
  }
  kept->release();  // the engine lets the attachment go with its last reference
  // After the stop's cut nothing attaches again: no pause to count.
  turn.leave(lost && !stopCut);
}

void Attachment::close() {
  if (!handle_) return;
  EmbeddedTurn turn;
  if (openedInProcess(options_.database)) awaitTurnToRelease(turn);
  checked([&](auto* st) { handle_->detach(st); });
  handle_ = nullptr;  // a detached attachment is released by the engine
}

Firebird::IAttachment* Attachment::handle() const {
  if (!handle_) throw FbError("The database connection is closed.");
  return handle_;
}

void Attachment::ping() {
  Firebird::IAttachment* attachment = handle();
  checked([&](auto* st) { attachment->ping(st); });
}

void Attachment::cancelOperation() noexcept {
  if (handle_ == nullptr) return;
  quietly([&](auto* st) { handle_->cancelOperation(st, fb_cancel_raise); });
}

void Attachment::executeDirect(Transaction& transaction, std::string_view sql) {
  const std::string text = detail::statementText(sql, utf8_);
  Firebird::IAttachment* attachment = handle();
  Firebird::ITransaction* tra = transaction.handle();
  checked([&](auto* st) {
    return attachment->execute(st, tra, static_cast<unsigned>(text.size()), text.c_str(),
                               static_cast<unsigned>(options_.dialect), nullptr, nullptr, nullptr, nullptr);
  });
}

Transaction::Transaction(Attachment& attachment, const TransactionOptions& options)
    : attachment_(attachment), handle_(start(attachment, options)) {}

Transaction::~Transaction() {
  if (!handle_) return;
  const detail::LostObjectRelease turn(&attachment_);
  if (!quietly([&](auto* st) { handle_->rollback(st); })) handle_->release();
}

Firebird::ITransaction* Transaction::handle() const {
  if (!handle_) throw FbError("The transaction is not active.");
  return handle_;
}

void Transaction::commit() {
  Firebird::ITransaction* tra = handle();
  checked([&](auto* st) { tra->commit(st); });
  handle_ = nullptr;  // released by the engine with the commit
}

void Transaction::rollback() {
  Firebird::ITransaction* tra = handle();
  checked([&](auto* st) { tra->rollback(st); });
  handle_ = nullptr;
}

void Transaction::commitRetaining() {
  Firebird::ITransaction* tra = handle();
  checked([&](auto* st) { tra->commitRetaining(st); });
}

}  // namespace zyn::fb
