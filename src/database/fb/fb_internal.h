#pragma once
// Private helpers of the Firebird layer: status checking, reference ownership,
// text and date conversions at the engine's edge. Not for use outside
// src/database.

#include <firebird/Interface.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/scope_exit.h"
#include "common/text/datetime.h"
#include "database/fb/fb.h"

namespace zyn::fb::detail {

// The client library's root object, asked for once.
Firebird::IMaster* master();
Firebird::IUtil* util();

// The status of an engine call as an FbError. A lost or shutdown answer
// starts the pause before the next attach (see setReattachPause).
FbError errorFromStatus(Firebird::IStatus* status);
// The engine answered lost or shutdown now.
void noteLostOrShutdown();
// Before an attach of the embedded engine: refuses it (FbError, the line
// naming the lock folder and `refused`) when the folder watched
// (watchEngineLockFolder) is no longer at its path.
void requireEngineLockFolder(std::string_view refused);

// Held while an object made from `attachment` (a cursor, a statement, a
// transaction) is freed: when the attachment is one the embedded engine
// opens and it was cut, the free takes the embedded engine's turn, as the
// attachment's own release does, so that no attach of the process runs while
// the engine lets go of a lost attachment's objects; the pause before a
// reattach counts from its end. Otherwise it holds nothing.
class LostObjectRelease {
 public:
  explicit LostObjectRelease(const Attachment* attachment) noexcept;
  ~LostObjectRelease();
  LostObjectRelease(const LostObjectRelease&) = delete;
  LostObjectRelease& operator=(const LostObjectRelease&) = delete;

 private:
  bool held_ = false;
};

// Runs engine calls with a fresh status and turns the first failure into an
// FbError; each call throws as it fails, so a lambda may make several:
//   auto* tr = checked([&](auto* st) { return att->startTransaction(st, n, tpb); });
template <typename Call>
auto checked(Call&& call) {
  Firebird::ThrowStatusWrapper status(master()->getStatus());
  const auto dispose = makeScopeExit([&status] { status.dispose(); });
  try {
    return call(&status);
  } catch (const Firebird::FbException& e) {
    throw errorFromStatus(e.getStatus());
  }
}

// Runs one engine call whose failure does not matter (clean-up in
// destructors); answers whether it succeeded.
template <typename Call>
bool quietly(Call&& call) noexcept {
  Firebird::CheckStatusWrapper status(master()->getStatus());
  call(&status);
  const bool ok = !(status.getState() & Firebird::IStatus::STATE_ERRORS);
  status.dispose();
  return ok;
}

// Owns one reference to a reference-counted engine object.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object = nullptr) {
    if (object_) object_->release();
    object_ = object;
  }

 private:
  T* object_ = nullptr;
};

template <typename T>
Ref<T> share(T* object) {
  object->addRef();
  return Ref<T>(object);
}

// Where and how one field lies in an engine message.
struct FieldLayout {
  unsigned type = 0;  // SQL_LONG, SQL_VARYING ... (without the nullable bit)
  int subType = 0;
  unsigned length = 0;
  int scale = 0;
  unsigned charSet = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

std::vector<FieldLayout> layoutOf(Firebird::IMessageMetadata* metadata);
std::vector<Column> describe(Firebird::IMessageMetadata* metadata, bool utf8Connection);

// Character set ids the layer tells apart.
constexpr unsigned kCharSetNone = 0;
constexpr unsigned kCharSetOctets = 1;
constexpr unsigned kCharSetUnicodeFss = 3;
constexpr unsigned kCharSetUtf8 = 4;

// The text of a statement as the engine takes it; FbError when it holds a
// NUL, where the engine would end the statement and run what came before.
std::string statementText(std::string_view sql, bool utf8Connection);

// Between the server's UTF-8 and the bytes of a column or parameter of the
// given character set over a connection that is UTF-8 or not.
std::string toEngineText(std::string_view utf8, unsigned charSet, bool utf8Connection);
std::string fromEngineText(std::string_view bytes, unsigned charSet, bool utf8Connection);
// The same into `out`, replacing what it held (its memory is reused).
void assignFromEngineText(std::string& out, std::string_view bytes, unsigned charSet, bool utf8Connection);
// Engine messages and names: the connection's character set, except where
// the engine wrote UTF-8 (messages raised before a connection exists).
std::string fromEngineMessage(std::string_view bytes);

ISC_TIMESTAMP toTimestamp(LocalDateTime moment);
LocalDateTime fromTimestamp(ISC_TIMESTAMP stamp);
LocalDateTime fromDate(ISC_DATE date);
LocalDateTime fromTime(ISC_TIME time);  // on 30/12/1899

// Blob contents, written in one go before a statement runs and read on demand.
ISC_QUAD writeBlob(Attachment& attachment, Transaction& transaction, std::string_view bytes, bool text,
                   unsigned charSet);
std::string readBlob(Attachment& attachment, Transaction& transaction, ISC_QUAD id);

}  // namespace zyn::fb::detail

namespace zyn::fb {

struct ResultSet::Impl {
  Attachment* attachment = nullptr;
  Transaction* transaction = nullptr;
  std::vector<Column> columns;
  std::vector<detail::FieldLayout> layout;
  detail::Ref<Firebird::IMessageMetadata> metadata;
  Firebird::IResultSet* cursor = nullptr;  // none for a statement's single output row
  std::vector<unsigned char> row;
  bool pendingRow = false;  // the single output row, not fetched yet
  bool onRow = false;

  ~Impl() {
    if (!cursor) return;
    const detail::LostObjectRelease turn(attachment);
    if (!detail::quietly([&](auto* st) { cursor->close(st); })) cursor->release();
  }
};

}  // namespace zyn::fb
