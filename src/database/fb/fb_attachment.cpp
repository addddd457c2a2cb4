#include "common/text/text.h"
#include "database/fb/fb_internal.h"
#include "database/fb/parameter_block.h"

namespace zyn::fb {
namespace {

using detail::checked;
using detail::ParameterBlock;
using detail::quietly;

Firebird::IAttachment* attach(const ConnectionOptions& options) {
  ParameterBlock dpb(Firebird::IXpbBuilder::DPB);
  // Names, paths and credentials are UTF-8 on this side; the tag tells the
  // engine so rather than letting it guess from the process locale.
  dpb.tag(isc_dpb_utf8_filename);
  dpb.optionalText(isc_dpb_user_name, options.user);
  dpb.optionalText(isc_dpb_password, options.password);
  dpb.optionalText(isc_dpb_sql_role_name, options.role);
  dpb.optionalText(isc_dpb_lc_ctype, options.charset);
  dpb.integer(isc_dpb_sql_dialect, options.dialect);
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

Attachment::Attachment(ConnectionOptions options)
    : options_(std::move(options)),
      utf8_(equalsIgnoreCase(options_.charset, "UTF8") || equalsIgnoreCase(options_.charset, "UNICODE_FSS")),
      handle_(attach(options_)) {}

Attachment::~Attachment() {
  if (handle_ && !quietly([&](auto* st) { handle_->detach(st); })) handle_->release();
}

void Attachment::close() {
  if (!handle_) return;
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
  if (handle_ && !quietly([&](auto* st) { handle_->rollback(st); })) handle_->release();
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
