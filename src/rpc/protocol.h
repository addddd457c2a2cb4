#pragma once
// The TCP wire format (docs/protocol.md, section 3): an 8-byte preamble,
// then frames of a 4-byte big-endian length and one UTF-8 JSON object.
// Decoding never trusts the peer: lengths are checked before anything is
// allocated, and every malformed input raises EProtocolError.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text/json_helper.h"
#include "common/text/win1252.h"
#include "rpc/errors.h"
#include "rpc/session.h"

namespace zyn::rpc {

inline constexpr std::string_view kPreambleMagic = "ZYNRPC";
inline constexpr size_t kPreambleSize = 8;
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr size_t kFrameHeaderSize = 4;
inline constexpr size_t kDefaultMaxFrameSize = 64u << 20;
inline constexpr size_t kMaxFrameLength = 0xFFFFFFFF;  // what the length field holds
inline constexpr uint64_t kMaxMessageId = (uint64_t{1} << 53) - 1;

std::string encodePreamble(uint16_t version = kProtocolVersion);
// The 4-byte header followed by the body. Both raise EProtocolError for a
// length beyond kMaxFrameLength.
std::string encodeFrame(std::string_view json);
std::string encodeFrameHeader(size_t length);

inline constexpr size_t kDefaultMaxConnectSize = 64u << 10;
inline constexpr size_t kDefaultMaxBytesBeforeSession = 256u << 10;
inline constexpr size_t kDefaultMaxSessionQueueBytes = 128u << 20;
inline constexpr size_t kDefaultMaxUnwrittenAnswerBytes = 16u << 20;
inline constexpr size_t kDefaultMaxInputBytes = size_t{1} << 30;

// Splits a byte stream into the peer's preamble and frames.
class FrameDecoder {
 public:
  // `maxFirstFrameSize` (0: none beyond `maxFrameSize`) bounds the first
  // frame, a client's "connect", read before anyone has logged on.
  explicit FrameDecoder(size_t maxFrameSize = kDefaultMaxFrameSize, size_t maxFirstFrameSize = 0)
      : maxFrameSize_(maxFrameSize), maxFirstFrameSize_(maxFirstFrameSize) {}

  // Consumes the bytes and appends every completed frame body. Raises
  // EProtocolError on a wrong preamble, a length of 0 or beyond the maximum
  // (of the first frame, or of any), or bytes after an earlier error; the
  // decoder is then unusable.
  void feed(std::string_view bytes, std::vector<std::string>& frames);

  // The peer's version, once its preamble is complete.
  std::optional<uint16_t> peerVersion() const { return peerVersion_; }

  // The memory the frame being read holds so far; never more than the
  // length its header gave.
  size_t heldBytes() const { return body_.capacity(); }
  // A frame's header or body is being read: some of it came, not all.
  bool midFrame() const { return headerFilled_ > 0; }
  // The bytes of the frame being read that have arrived.
  size_t bodyBytes() const { return headerFilled_ == kFrameHeaderSize ? body_.size() : 0; }

  // Called with each frame's length once its header is read and checked,
  // before any of its bytes is kept. An EProtocolError it raises refuses
  // the frame as a bad length would (feed raises it; the decoder is then
  // unusable).
  void onFrameLength(std::function<void(size_t length)> check) { lengthCheck_ = std::move(check); }

  // From now on a frame's buffer takes the frame's whole length once its
  // header is read, rather than growing with its bytes (each growth copies
  // what came before): for a peer whose announced lengths the caller
  // counts. Its pages are still taken only as the bytes are written.
  void takeWholeFrames() { wholeFrames_ = true; }

 private:
  // Room for `more` bytes of the body, growing it no further than its length.
  void growBody(size_t more);

  size_t maxFrameSize_;
  size_t maxFirstFrameSize_;
  bool firstFrameDone_ = false;
  std::string preamble_;
  std::optional<uint16_t> peerVersion_;
  unsigned char header_[kFrameHeaderSize] = {};
  size_t headerFilled_ = 0;
  size_t bodyLength_ = 0;
  std::string body_;
  bool failed_ = false;
  bool wholeFrames_ = false;
  std::function<void(size_t)> lengthCheck_;
};

// Client to server.
struct ConnectMessage {
  std::string user;
  std::string password;
  Properties properties;
};
struct CallMessage {
  uint64_t id = 0;
  std::string className;
  std::string methodName;
  std::vector<zyn::JsonValue> params;
};
struct CallbackResultMessage {
  uint64_t id = 0;
  zyn::JsonValue result;
};
struct CallbackErrorMessage {
  uint64_t id = 0;
  std::string error;
  std::string errorClass;
};
using ClientMessage = std::variant<ConnectMessage, CallMessage, CallbackResultMessage, CallbackErrorMessage>;

// Server to client.
struct ConnectedMessage {
  std::string session;
  int32_t channel = 0;
  uint16_t version = kProtocolVersion;
};
struct ResultMessage {
  uint64_t id = 0;
  std::vector<zyn::JsonValue> result;
};
struct ErrorMessage {
  std::optional<uint64_t> id;  // none: the session or the connection failed
  std::string error;
  std::string errorClass;
};
struct CallbackMessage {
  uint64_t id = 0;
  std::string callback;
  zyn::JsonValue arg;
};
using ServerMessage = std::variant<ConnectedMessage, ResultMessage, ErrorMessage, CallbackMessage>;

// Both raise EProtocolError for anything that is not a valid message, or
// whose tree would pass the tree budget (zyn::jsonTreeBudget).
enum class Arguments { Read, Left };
// Arguments::Left reads a call without its arguments (its params stay
// empty; every other check is made), for a call that waits for its turn;
// other messages are read whole. With `hold` the tree also takes its bytes
// from the hold's budget, and keeps them there until the hold goes; past
// that budget it raises EInputBudgetFull.
ClientMessage decodeClientMessage(std::string_view frame, Arguments arguments = Arguments::Read,
                                  zyn::ByteHold* hold = nullptr);
// The first message of a connection, which must be "connect": read before
// anyone has logged on, so only its members become values (the others are
// read past, never kept) and the first value it may not hold (a property
// that is not a text) refuses it at once. Raises EProtocolError as
// decodeClientMessage does, and once what it keeps (connectKeptBytes)
// passes `maxKeptBytes` (0: no bound), at the member that passes it.
ConnectMessage decodeConnectMessage(std::string_view frame, size_t maxKeptBytes = 0);
// The memory a "connect" keeps while its key check waits: its texts'
// capacity and, for each property, two slots of the list that holds it (a
// list may be twice its size as it grows). Many small properties cost far
// more than their bytes in the frame.
size_t connectKeptBytes(const ConnectMessage& message);
ServerMessage decodeServerMessage(std::string_view frame);

// JSON texts (without the frame header).
std::string encodeMessage(const ClientMessage& message);
std::string encodeMessage(const ServerMessage& message);
// The text, or none when it would be longer than `limit` bytes; the writing
// stops once it passes the limit, so an answer far too large costs no more
// than the limit to refuse.
std::optional<std::string> encodeMessage(const ServerMessage& message, size_t limit);

// The arguments an HTTP POST body carries after those of the path: an
// array's elements, the elements of an object's "_parameters", else the body
// itself as one argument; none for an empty body. Raises EProtocolError when
// the body is not JSON in UTF-8; `hold` as decodeClientMessage takes it.
std::vector<zyn::JsonValue> decodeHttpArguments(std::string_view body, zyn::ByteHold* hold = nullptr);

// The message of what the server's memory for client input refuses
// (ServerOptions::maxInputBytes, `limit` bytes).
std::string inputBudgetRefusal(size_t limit);

// The JSON text of a value; invalid UTF-8 in strings becomes U+FFFD, so the
// peer always gets valid text.
std::string toJsonText(const zyn::JsonValue& value);
std::optional<std::string> toJsonText(const zyn::JsonValue& value, size_t limit);

}  // namespace zyn::rpc
