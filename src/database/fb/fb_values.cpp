// Conversions at the engine's edge: text between UTF-8 and the connection's
// character set, the engine's dates and times, and blob contents.

#include <chrono>

#include "common/text/win1252.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb::detail {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;

// The engine counts days from 17/11/1858 (the modified Julian day) and the
// time of day in ten-thousandths of a second.
constexpr int kEngineDayOfUnixEpoch = 40587;
constexpr int kTimeUnitsPerMillisecond = 10;
constexpr unsigned kSegmentSize = 32768;

bool isUnicode(unsigned charSet) { return charSet == kCharSetUtf8 || charSet == kCharSetUnicodeFss; }

// An open blob, cancelled or closed by its owner and released if that fails.
class BlobHandle {
 public:
  explicit BlobHandle(Firebird::IBlob* blob) : blob_(blob) {}
  ~BlobHandle() {
    if (blob_ && !quietly([&](auto* st) { blob_->cancel(st); })) blob_->release();
  }
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;
  Firebird::IBlob* operator->() const { return blob_; }
  void close() {
    checked([&](auto* st) { blob_->close(st); });
    blob_ = nullptr;  // a closed blob is released by the engine
  }

 private:
  Firebird::IBlob* blob_;
};

}  // namespace

std::string statementText(std::string_view sql, bool utf8Connection) {
  if (sql.find('\0') != std::string_view::npos)
    throw FbError("The statement text holds a NUL character, where the engine would end it.");
  return toEngineText(sql, kCharSetNone, utf8Connection);
}

std::string toEngineText(std::string_view utf8, unsigned charSet, bool utf8Connection) {
  if (isUnicode(charSet) || (charSet == kCharSetNone && utf8Connection)) return std::string(utf8);
  return toWin1252(utf8);
}

std::string fromEngineText(std::string_view bytes, unsigned charSet, bool utf8Connection) {
  std::string out;
  assignFromEngineText(out, bytes, charSet, utf8Connection);
  return out;
}

void assignFromEngineText(std::string& out, std::string_view bytes, unsigned charSet, bool utf8Connection) {
  out.clear();
  if (charSet == kCharSetOctets || isUnicode(charSet) || (charSet == kCharSetNone && utf8Connection)) {
    out.assign(bytes);
    return;
  }
  appendFromWin1252(out, bytes);
}

std::string fromEngineMessage(std::string_view bytes) {
  // Windows-1252 text that happens to be valid UTF-8 needs two or more
  // accented characters in a row that read as one sequence; engine messages
  // do not have those.
  return fromUtf8OrWin1252(bytes);
}

ISC_TIMESTAMP toTimestamp(LocalDateTime moment) {
  const auto day = std::chrono::floor<days>(moment);
  const auto timeOfDay = std::chrono::duration_cast<milliseconds>(moment - day);
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(day.time_since_epoch().count() + kEngineDayOfUnixEpoch);
  stamp.timestamp_time = static_cast<ISC_TIME>(timeOfDay.count() * kTimeUnitsPerMillisecond);
  return stamp;
}

LocalDateTime fromDate(ISC_DATE date) {
  return LocalDateTime(days(static_cast<int64_t>(date) - kEngineDayOfUnixEpoch));
}

LocalDateTime fromTime(ISC_TIME time) {
  static constexpr std::chrono::local_days kDayZero{std::chrono::year(1899) / 12 / 30};
  return kDayZero + milliseconds(time / kTimeUnitsPerMillisecond);
}

LocalDateTime fromTimestamp(ISC_TIMESTAMP stamp) {
  return fromDate(stamp.timestamp_date) + milliseconds(stamp.timestamp_time / kTimeUnitsPerMillisecond);
}

ISC_QUAD writeBlob(Attachment& attachment, Transaction& transaction, std::string_view bytes, bool text,
                   unsigned charSet) {
  // A text blob says what it holds, so that the engine converts it when the
  // column's character set differs from the connection's.
  const unsigned char textBpb[] = {isc_bpb_version1,
                                   isc_bpb_source_type,
                                   1,
                                   1,
                                   isc_bpb_source_interp,
                                   1,
                                   static_cast<unsigned char>(charSet),
                                   isc_bpb_target_type,
                                   1,
                                   1,
                                   isc_bpb_target_interp,
                                   1,
                                   static_cast<unsigned char>(charSet)};
  ISC_QUAD id{};
  BlobHandle blob(checked([&](auto* st) {
    return attachment.handle()->createBlob(st, transaction.handle(), &id, text ? sizeof textBpb : 0,
                                           text ? textBpb : nullptr);
  }));
  for (size_t pos = 0; pos < bytes.size(); pos += kSegmentSize) {
    const std::string_view segment = bytes.substr(pos, kSegmentSize);
    checked([&](auto* st) { blob->putSegment(st, static_cast<unsigned>(segment.size()), segment.data()); });
  }
  blob.close();
  return id;
}

std::string readBlob(Attachment& attachment, Transaction& transaction, ISC_QUAD id) {
  BlobHandle blob(checked(
      [&](auto* st) { return attachment.handle()->openBlob(st, transaction.handle(), &id, 0, nullptr); }));
  std::string bytes;
  char segment[kSegmentSize];
  for (;;) {
    unsigned length = 0;
    const int result =
        checked([&](auto* st) { return blob->getSegment(st, sizeof segment, segment, &length); });
    if (result == Firebird::IStatus::RESULT_NO_DATA) break;
    bytes.append(segment, length);
  }
  blob.close();
  return bytes;
}

}  // namespace zyn::fb::detail
