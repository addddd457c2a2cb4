#include "rpc/protocol.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zyn::rpc {

namespace {

constexpr size_t kMaxDepth = 512;

// The JSON reader takes "\udc00", a low surrogate with no high one before
// it, and writes it as the bytes ED B0 80, which are not UTF-8 (a lone high
// one it refuses itself). Everything else it hands over was validated, so
// such a sequence can only come from an escape.
bool holdsLoneSurrogate(const char* s, size_t n) {
  const std::string_view text(s, n);
  for (size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1))
    if (at + 1 < n && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  return false;
}

// Why a text was refused, in the words of a message or of an HTTP body.
// SharedFull: the server's memory for client input (not the tree's own
// budget) could not take the tree.
enum class JsonFault { Invalid, TooDeep, TooLarge, SharedFull };

std::string messageFault(JsonFault fault) {
  if (fault == JsonFault::TooLarge)
    return "o JSON passa do limite de memória de " + zyn::JsonTreeCost().budgetText();
  return fault == JsonFault::TooDeep
             ? "o JSON passa de " + std::to_string(kMaxDepth) + " níveis de aninhamento"
             : "não é um objeto JSON em UTF-8";
}

std::string repairedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    const size_t n = utf8SequenceLength(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

// The text as it is written, straight into the string its caller gets: an
// answer of tens of megabytes is not held twice on its way out.
struct StringOut {
  using Ch = char;
  std::string text;
  void Put(char c) { text.push_back(c); }
  void Flush() {}
};
using Writer = rapidjson::Writer<StringOut>;

// Raised inside the writing when the text would pass its limit; it never
// leaves this file.
struct TextTooLong {};

// A JSON writer that stops once its text would pass `limit` bytes, so that
// an answer far beyond the limit costs no more than the limit to refuse.
// The checks come before each string, key and number and after each
// scalar and container, which keeps the overshoot to a few bytes of
// punctuation; a streamed value is checked as it is written. Strings that
// are not valid UTF-8 go out with U+FFFD in place of the bad bytes.
class JsonOut final : public zyn::JsonWriter {
  StringOut buffer_;
  size_t limit_;

 public:
  explicit JsonOut(size_t limit = std::numeric_limits<size_t>::max()) : limit_(limit) {}

  // The message's own members, which need no checks.
  Writer w{buffer_};

  void room(size_t more) const {
    if (more > limit_ || buffer_.text.size() > limit_ - more) throw TextTooLong{};
  }
  std::string text() { return std::move(buffer_.text); }

  // Hands `put` the text, repaired when it is not valid UTF-8.
  template <class Put>
  void putValidUtf8(std::string_view text, Put put) {
    room(text.size());
    if (isValidUtf8(text)) return put(text);
    const std::string fixed = repairedUtf8(text);
    put(std::string_view(fixed));
  }

  void null() override {
    w.Null();
    room(0);
  }
  void boolean(bool value) override {
    w.Bool(value);
    room(0);
  }
  void string(std::string_view text) override {
    putValidUtf8(text,
                 [&](std::string_view t) { w.String(t.data(), static_cast<rapidjson::SizeType>(t.size())); });
    room(0);
  }
  void key(std::string_view name) override {
    putValidUtf8(name,
                 [&](std::string_view t) { w.Key(t.data(), static_cast<rapidjson::SizeType>(t.size())); });
  }
  void startArray() override { w.StartArray(); }
  void endArray() override {
    w.EndArray();
    room(0);
  }
  void startObject() override { w.StartObject(); }
  void endObject() override {
    w.EndObject();
    room(0);
  }

 protected:
  void rawNumber(std::string_view text) override {
    room(text.size());
    w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
  }
};

// The text `write` makes, or none when it passes `limit` bytes.
template <class Write>
std::optional<std::string> writeWithin(size_t limit, Write write) {
  JsonOut out(limit);
  try {
    write(out);
    out.room(0);
  } catch (const TextTooLong&) {
    return std::nullopt;
  }
  return out.text();
}

void writeArray(JsonOut& out, const std::vector<zyn::JsonValue>& values) {
  out.startArray();
  for (const zyn::JsonValue& e : values) out.value(e);
  out.endArray();
}

void writeId(Writer& w, uint64_t id) {
  w.Key("id");
  w.Uint64(id);
}

// A message's top-level members. Values of top-level arrays are kept as a
// vector of their own so that the arguments can be moved out, not copied.
struct Field {
  std::string name;
  zyn::JsonValue value;
  std::vector<zyn::JsonValue> elements;
  bool isArray = false;
};

enum class RootKind { None, Object, Array, Scalar };

// The tree of a message, counted against the tree budget as it is built.
// A shallow read keeps the top-level members and reads past what lies
// below them: a call that waits for its turn is checked and its target
// found, and its arguments become a tree only when it runs.
class MessageBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MessageBuilder> {
 public:
  // `shared`: the hold that the tree's bytes are also taken into.
  explicit MessageBuilder(bool anyRoot, bool shallow = false, zyn::ByteHold* shared = nullptr)
      : anyRoot_(anyRoot), shallow_(shallow), cost_(zyn::jsonTreeBudget(), shared), shared_(shared) {}

  // Raises EInputBudgetFull when the server's memory for client input
  // refused the tree.
  void refuseSharedFull() const {
    if (fault == JsonFault::SharedFull && shared_ != nullptr && shared_->budget() != nullptr)
      throw EInputBudgetFull(inputBudgetRefusal(shared_->budget()->limit()));
  }

  std::vector<Field> fields;
  RootKind root = RootKind::None;
  JsonFault fault = JsonFault::Invalid;

  bool Null() { return counted(0) && put(zyn::JsonValue()) != nullptr; }
  bool Bool(bool b) { return counted(0) && put(zyn::JsonValue::boolean(b)) != nullptr; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    if (!counted(n)) return false;
    try {
      return put(zyn::JsonValue::number(std::string(s, n))) != nullptr;
    } catch (const zyn::Exception&) {
      return false;
    }
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (holdsLoneSurrogate(s, n)) return false;
    return counted(n) && put(zyn::JsonValue::string(std::string(s, n))) != nullptr;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (holdsLoneSurrogate(s, n)) return false;
    if (!skipping()) key_.assign(s, n);
    return true;
  }
  bool StartObject() { return open(false); }
  bool StartArray() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  // Below the top-level members of a shallow read: read past, not kept.
  bool skipping() const { return shallow_ && depth_ >= 2; }

  // The value about to be added, against the budget; false past it.
  bool counted(size_t textBytes) {
    if (skipping() || cost_.add(textBytes, key_.size())) return true;
    fault = cost_.sharedRefused() ? JsonFault::SharedFull : JsonFault::TooLarge;
    return false;
  }

  // nullptr in open_ marks an array at the top (the root array or a member
  // of the root object), whose elements go to the field's own vector.
  zyn::JsonValue* put(zyn::JsonValue value) {
    if (skipping()) return &skipped_;
    if (depth_ == 0) {
      if (!anyRoot_) return nullptr;  // a message must be an object
      root = RootKind::Scalar;
      fields.push_back({std::string(), std::move(value), {}, false});
      return &fields.back().value;
    }
    if (open_.empty()) {
      fields.push_back({std::move(key_), std::move(value), {}, false});
      return &fields.back().value;
    }
    zyn::JsonValue* parent = open_.back();
    if (parent == nullptr) {
      auto& elements = fields.back().elements;
      elements.push_back(std::move(value));
      return &elements.back();
    }
    if (parent->isArray()) return &parent->append(std::move(value));
    return &parent->add(std::move(key_), std::move(value));
  }
  bool open(bool isArray) {
    if (depth_ >= kMaxDepth) {
      fault = JsonFault::TooDeep;
      return false;
    }
    if (skipping()) {
      ++depth_;
      return true;
    }
    if (!counted(0)) return false;
    cost_.open(!isArray);
    if (depth_ == 0 && !isArray) {
      root = RootKind::Object;
    } else if (depth_ == 0 || (depth_ == 1 && isArray && open_.empty())) {
      if (depth_ == 0) {
        if (!anyRoot_) return false;
        root = RootKind::Array;
      }
      fields.push_back({depth_ == 0 ? std::string() : std::move(key_), zyn::JsonValue(), {}, true});
      open_.push_back(nullptr);
    } else {
      zyn::JsonValue* container = put(isArray ? zyn::JsonValue::array() : zyn::JsonValue::object());
      if (container == nullptr) return false;
      open_.push_back(container);
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (skipping()) return true;
    cost_.close();
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  bool anyRoot_;
  bool shallow_;
  zyn::JsonTreeCost cost_;
  zyn::ByteHold* shared_;
  zyn::JsonValue skipped_;
  size_t depth_ = 0;
  std::vector<zyn::JsonValue*> open_;
  std::string key_;
};

// Parses a whole JSON text into `handler`: no NUL byte (the reader would
// take it for the end), valid UTF-8, nothing after the value.
template <class Handler>
bool parseJson(std::string_view text, Handler& handler) {
  if (text.find('\0') != std::string_view::npos) return false;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseValidateEncodingFlag;
  return !reader.Parse<kFlags>(stream, handler).IsError();
}

bool parseFields(std::string_view text, MessageBuilder& builder) { return parseJson(text, builder); }

// What a text kept costs: its buffer, its terminator included.
size_t keptBytes(const std::string& text) { return text.capacity() + 1; }
size_t keptBytes(const Properties::value_type& property) {
  return 2 * sizeof(Properties::value_type) + keptBytes(property.first) + keptBytes(property.second);
}

// The first message of a connection, read before anyone has logged on: the
// members of "connect" are kept and every other value is only read past,
// so a message costs what its frame's bytes cost and never becomes a tree.
// The first value the message may not hold ends the reading at once, and
// so does the first member whose memory passes the bound of what it keeps.
class ConnectReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ConnectReader> {
 public:
  explicit ConnectReader(size_t maxKept) : maxKept_(maxKept) {}

  std::optional<std::string> type, user, password;
  Properties properties;
  // Set when a value was refused for what it is; empty: the text itself.
  std::string why;
  JsonFault fault = JsonFault::Invalid;
  // What its members keep passed the bound.
  bool tooLarge = false;

  bool Null() { return scalar(nullptr, 0); }
  bool Bool(bool) { return scalar(nullptr, 0); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(nullptr, 0); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (holdsLoneSurrogate(s, n)) return false;
    return scalar(s, n);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (holdsLoneSurrogate(s, n)) return false;
    const std::string_view name(s, n);
    if (depth_ == 1) {
      member_ = Member::Skip;
      if (name == "type" && !type) member_ = Member::Type;
      if (name == "user" && !user) member_ = Member::User;
      if (name == "password" && !password) member_ = Member::Password;
      if (name == "properties" && !sawProperties_) member_ = Member::Properties;
    } else if (inProperties()) {
      property_.assign(s, n);
    }
    return true;
  }
  bool StartObject() { return open(false); }
  bool StartArray() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  enum class Member { Skip, Type, User, Password, Properties };

  bool inProperties() const { return depth_ == 2 && member_ == Member::Properties; }
  std::string memberName() const {
    switch (member_) {
      case Member::Type: return "type";
      case Member::User: return "user";
      case Member::Password: return "password";
      default: return "properties";
    }
  }
  bool refuse(std::string reason) {
    why = std::move(reason);
    return false;
  }
  // A value that is no container; `s` is null for anything but a string.
  bool scalar(const char* s, size_t n) {
    if (depth_ == 0) return false;  // not an object
    if (inProperties()) {
      if (s == nullptr) return refuse("a propriedade \"" + quoteArgument(property_) + "\" deve ser um texto");
      properties.emplace_back(std::move(property_), std::string(s, n));
      property_.clear();
      return keep(keptBytes(properties.back()));
    }
    if (depth_ > 1 || member_ == Member::Skip) return true;
    if (member_ == Member::Properties) return refuse("o membro \"properties\" deve ser um objeto");
    if (s == nullptr) return refuse("o membro \"" + memberName() + "\" deve ser um texto");
    std::string value(s, n);
    const size_t cost = keptBytes(value);
    if (member_ == Member::Type) type = std::move(value);
    if (member_ == Member::User) user = std::move(value);
    if (member_ == Member::Password) password = std::move(value);
    // "type" is read to be checked, not kept.
    return member_ == Member::Type || keep(cost);
  }
  bool keep(size_t bytes) {
    kept_ += bytes;
    if (maxKept_ != 0 && kept_ > maxKept_) tooLarge = true;
    return !tooLarge;
  }
  bool open(bool isArray) {
    if (depth_ >= kMaxDepth) {
      fault = JsonFault::TooDeep;
      return false;
    }
    if (depth_ == 0 && isArray) return false;  // a message is an object
    if (depth_ == 1 && member_ == Member::Properties) {
      sawProperties_ = true;
      if (isArray) return refuse("o membro \"properties\" deve ser um objeto");
    } else if (depth_ == 1 && member_ != Member::Skip) {
      return refuse("o membro \"" + memberName() + "\" deve ser um texto");
    } else if (inProperties()) {
      return refuse("a propriedade \"" + quoteArgument(property_) + "\" deve ser um texto");
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) member_ = Member::Skip;
    return true;
  }
  const size_t maxKept_;
  size_t kept_ = 0;
  size_t depth_ = 0;
  Member member_ = Member::Skip;
  bool sawProperties_ = false;
  std::string property_;
};

zyn::JsonValue fieldValue(Field& f) {
  if (!f.isArray) return std::move(f.value);
  zyn::JsonValue array = zyn::JsonValue::array();
  for (zyn::JsonValue& e : f.elements) array.append(std::move(e));
  return array;
}

class Message {
 public:
  explicit Message(std::string_view frame, bool shallow = false, zyn::ByteHold* hold = nullptr)
      : builder_(false, shallow, hold) {
    if (!parseFields(frame, builder_)) {
      builder_.refuseSharedFull();
      invalid(messageFault(builder_.fault));
    }
    type_ = &requiredString("type");
  }

  const std::string& type() const { return *type_; }

  Field* find(std::string_view name) {
    for (Field& f : builder_.fields)
      if (f.name == name) return &f;
    return nullptr;
  }

  const std::string& requiredString(std::string_view name) {
    Field* f = find(name);
    if (f == nullptr || f->isArray || !f->value.isString())
      invalid("o membro \"" + std::string(name) + "\" deve ser um texto");
    return f->value.text();
  }

  std::string optionalString(std::string_view name, std::string_view fallback) {
    Field* f = find(name);
    if (f == nullptr) return std::string(fallback);
    return requiredString(name);
  }

  uint64_t id() {
    Field* f = find("id");
    uint64_t value = 0;
    if (f != nullptr && !f->isArray && f->value.isNumber()) {
      const std::string& t = f->value.text();
      const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
      if (ec == std::errc{} && ptr == t.data() + t.size() && value <= kMaxMessageId) return value;
    }
    invalid("o membro \"id\" deve ser um inteiro de 0 a 2^53-1");
  }

  std::optional<uint64_t> optionalId() {
    if (find("id") == nullptr) return std::nullopt;
    return id();
  }

  // A top-level array, moved out; none when absent.
  std::optional<std::vector<zyn::JsonValue>> takeArray(std::string_view name) {
    Field* f = find(name);
    if (f == nullptr) return std::nullopt;
    if (!f->isArray) invalid("o membro \"" + std::string(name) + "\" deve ser um array");
    return std::move(f->elements);
  }

  // Any value; a top-level array comes back as a JSON array.
  zyn::JsonValue takeValue(std::string_view name) {
    Field* f = find(name);
    if (f == nullptr) invalid("falta o membro \"" + std::string(name) + "\"");
    return fieldValue(*f);
  }

  Properties properties() {
    Properties out;
    Field* f = find("properties");
    if (f == nullptr) return out;
    if (f->isArray || !f->value.isObject()) invalid("o membro \"properties\" deve ser um objeto");
    for (const zyn::JsonMember& m : f->value.members()) {
      if (!m.value.isString()) invalid("a propriedade \"" + quoteArgument(m.name) + "\" deve ser um texto");
      out.emplace_back(m.name, m.value.text());
    }
    return out;
  }

  [[noreturn]] static void invalid(const std::string& why) {
    throw EProtocolError("Mensagem inválida: " + why + ".");
  }

 private:
  MessageBuilder builder_;
  const std::string* type_ = nullptr;
};

}  // namespace

std::string encodePreamble(uint16_t version) {
  std::string out(kPreambleMagic);
  out += static_cast<char>(version >> 8);
  out += static_cast<char>(version & 0xFF);
  return out;
}

std::string encodeFrameHeader(size_t length) {
  // A length the field cannot hold would go out cut to its low 32 bits and
  // the peer would read the rest as frames.
  if (length > kMaxFrameLength)
    throw EProtocolError("Mensagem grande demais para um quadro: " + std::to_string(length) +
                         " bytes (máximo " + std::to_string(kMaxFrameLength) + ").");
  const auto n = static_cast<uint32_t>(length);
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>(n & 0xFF)};
}

std::string encodeFrame(std::string_view json) {
  std::string out = encodeFrameHeader(json.size());
  out.reserve(kFrameHeaderSize + json.size());
  out.append(json);
  return out;
}

void FrameDecoder::feed(std::string_view bytes, std::vector<std::string>& frames) {
  if (failed_) throw EProtocolError("A conexão já teve um erro de protocolo.");
  auto fail = [&](const std::string& why) {
    failed_ = true;
    throw EProtocolError(why);
  };
  while (!bytes.empty()) {
    if (!peerVersion_) {
      const size_t take = std::min(kPreambleSize - preamble_.size(), bytes.size());
      preamble_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      const size_t magic = std::min(preamble_.size(), kPreambleMagic.size());
      if (preamble_.compare(0, magic, kPreambleMagic.substr(0, magic)) != 0)
        fail("Preâmbulo inválido: a conexão não fala o protocolo do servidor.");
      if (preamble_.size() == kPreambleSize)
        peerVersion_ = static_cast<uint16_t>(static_cast<unsigned char>(preamble_[6]) << 8 |
                                             static_cast<unsigned char>(preamble_[7]));
      continue;
    }
    if (headerFilled_ < kFrameHeaderSize) {
      const size_t take = std::min(kFrameHeaderSize - headerFilled_, bytes.size());
      std::copy_n(bytes.data(), take, header_ + headerFilled_);
      headerFilled_ += take;
      bytes.remove_prefix(take);
      if (headerFilled_ < kFrameHeaderSize) continue;
      const uint32_t length = uint32_t{header_[0]} << 24 | uint32_t{header_[1]} << 16 |
                              uint32_t{header_[2]} << 8 | uint32_t{header_[3]};
      if (length == 0 || length > maxFrameSize_)
        fail("Tamanho de quadro inválido: " + std::to_string(length) + " bytes (máximo " +
             std::to_string(maxFrameSize_) + ").");
      // Refused from its length, before its bytes are read: before log-on
      // a message costs no more than this bound.
      if (!firstFrameDone_ && maxFirstFrameSize_ != 0 && length > maxFirstFrameSize_)
        fail("Mensagem \"connect\" grande demais: " + std::to_string(length) + " bytes (máximo " +
             std::to_string(maxFirstFrameSize_) + ").");
      firstFrameDone_ = true;
      if (lengthCheck_) {
        try {
          lengthCheck_(length);
        } catch (const EProtocolError&) {
          failed_ = true;
          throw;
        }
      }
      bodyLength_ = length;
      body_ = std::string();
      // Grown as the bytes arrive: a peer announcing a large frame does not
      // get the memory before it sends the bytes.
      growBody(std::min<size_t>(bodyLength_, 64 * 1024));
      continue;
    }
    const size_t take = std::min(bodyLength_ - body_.size(), bytes.size());
    growBody(take);
    body_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (body_.size() == bodyLength_) {
      frames.push_back(std::move(body_));
      body_ = std::string();
      headerFilled_ = 0;
    }
  }
}

void FrameDecoder::growBody(size_t more) {
  const size_t needed = body_.size() + more;
  if (needed <= body_.capacity()) return;
  // A string doubles as it grows and would hold up to twice the frame's
  // length; the last step stops at the length, which the memory accounts
  // of the transport count.
  std::string grown;
  grown.reserve(wholeFrames_ ? bodyLength_ : std::min(bodyLength_, std::max(needed, 2 * body_.capacity())));
  grown.append(body_);
  body_.swap(grown);
}

size_t connectKeptBytes(const ConnectMessage& message) {
  size_t bytes = keptBytes(message.user) + keptBytes(message.password);
  for (const auto& property : message.properties) bytes += keptBytes(property);
  return bytes;
}

ConnectMessage decodeConnectMessage(std::string_view frame, size_t maxKeptBytes) {
  ConnectReader reader(maxKeptBytes);
  if (!parseJson(frame, reader)) {
    if (reader.tooLarge)
      throw EProtocolError("Mensagem \"connect\" grande demais: seus membros ocupariam mais de " +
                           std::to_string(maxKeptBytes) + " bytes na memória.");
    Message::invalid(reader.why.empty() ? messageFault(reader.fault) : reader.why);
  }
  if (!reader.type) Message::invalid("o membro \"type\" deve ser um texto");
  const std::string& type = *reader.type;
  if (type != "connect") {
    if (type == "call" || type == "callbackResult" || type == "callbackError")
      Message::invalid("a primeira mensagem deve ser \"connect\"");
    Message::invalid("tipo desconhecido");
  }
  if (!reader.user) Message::invalid("o membro \"user\" deve ser um texto");
  if (!reader.password) Message::invalid("o membro \"password\" deve ser um texto");
  return ConnectMessage{std::move(*reader.user), std::move(*reader.password), std::move(reader.properties)};
}

ClientMessage decodeClientMessage(std::string_view frame, Arguments arguments, zyn::ByteHold* hold) {
  if (arguments == Arguments::Left) {
    Message m(frame, true);
    if (m.type() != "call") return decodeClientMessage(frame, Arguments::Read, hold);
    CallMessage call;
    call.id = m.id();
    call.className = m.requiredString("class");
    call.methodName = m.requiredString("method");
    m.takeArray("params");  // checks that it is an array
    return call;
  }
  Message m(frame, false, hold);
  const std::string& type = m.type();
  if (type == "call") {
    CallMessage call;
    call.id = m.id();
    call.className = m.requiredString("class");
    call.methodName = m.requiredString("method");
    if (auto params = m.takeArray("params")) call.params = std::move(*params);
    return call;
  }
  if (type == "connect") {
    ConnectMessage connect;
    connect.user = m.requiredString("user");
    connect.password = m.requiredString("password");
    connect.properties = m.properties();
    return connect;
  }
  if (type == "callbackResult") {
    CallbackResultMessage answer;
    answer.id = m.id();
    answer.result = m.takeValue("result");
    return answer;
  }
  if (type == "callbackError") {
    CallbackErrorMessage answer;
    answer.id = m.id();
    answer.error = m.requiredString("error");
    answer.errorClass = m.optionalString("class", "Exception");
    return answer;
  }
  Message::invalid("tipo desconhecido");
}

ServerMessage decodeServerMessage(std::string_view frame) {
  Message m(frame);
  const std::string& type = m.type();
  if (type == "result") {
    ResultMessage result;
    result.id = m.id();
    auto values = m.takeArray("result");
    if (!values) Message::invalid("falta o membro \"result\"");
    result.result = std::move(*values);
    return result;
  }
  if (type == "error") {
    ErrorMessage error;
    error.id = m.optionalId();
    error.error = m.requiredString("error");
    error.errorClass = m.optionalString("class", "Exception");
    return error;
  }
  if (type == "callback") {
    CallbackMessage callback;
    callback.id = m.id();
    callback.callback = m.requiredString("callback");
    Field* arg = m.find("arg");
    if (arg != nullptr) callback.arg = m.takeValue("arg");
    return callback;
  }
  if (type == "connected") {
    ConnectedMessage connected;
    connected.session = m.requiredString("session");
    const uint64_t channel = [&] {
      Field* f = m.find("channel");
      if (f == nullptr || f->isArray || !f->value.isNumber()) Message::invalid("falta o membro \"channel\"");
      uint64_t v = 0;
      const std::string& t = f->value.text();
      const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec != std::errc{} || ptr != t.data() + t.size() || v > 0x7FFFFFFF)
        Message::invalid("o membro \"channel\" deve ser um inteiro de 32 bits");
      return v;
    }();
    connected.channel = static_cast<int32_t>(channel);
    Field* version = m.find("version");
    if (version != nullptr && !version->isArray && version->value.isNumber()) {
      uint16_t v = 0;
      const std::string& t = version->value.text();
      const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc{} && ptr == t.data() + t.size()) connected.version = v;
    }
    return connected;
  }
  Message::invalid("tipo desconhecido");
}

std::string encodeMessage(const ClientMessage& message) {
  JsonOut out;
  Writer& w = out.w;
  w.StartObject();
  std::visit(
      [&](const auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, ConnectMessage>) {
          w.Key("type");
          w.String("connect");
          w.Key("user");
          out.string(msg.user);
          w.Key("password");
          out.string(msg.password);
          w.Key("properties");
          w.StartObject();
          for (const auto& [name, value] : msg.properties) {
            out.key(name);
            out.string(value);
          }
          w.EndObject();
        } else if constexpr (std::is_same_v<T, CallMessage>) {
          w.Key("type");
          w.String("call");
          writeId(w, msg.id);
          w.Key("class");
          out.string(msg.className);
          w.Key("method");
          out.string(msg.methodName);
          w.Key("params");
          writeArray(out, msg.params);
        } else if constexpr (std::is_same_v<T, CallbackResultMessage>) {
          w.Key("type");
          w.String("callbackResult");
          writeId(w, msg.id);
          w.Key("result");
          out.value(msg.result);
        } else {
          w.Key("type");
          w.String("callbackError");
          writeId(w, msg.id);
          w.Key("error");
          out.string(msg.error);
          w.Key("class");
          out.string(msg.errorClass);
        }
      },
      message);
  w.EndObject();
  return out.text();
}

namespace {

void writeMessage(JsonOut& out, const ServerMessage& message) {
  Writer& w = out.w;
  w.StartObject();
  std::visit(
      [&](const auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, ConnectedMessage>) {
          w.Key("type");
          w.String("connected");
          w.Key("session");
          out.string(msg.session);
          w.Key("channel");
          w.Int(msg.channel);
          w.Key("version");
          w.Uint(msg.version);
        } else if constexpr (std::is_same_v<T, ResultMessage>) {
          w.Key("type");
          w.String("result");
          writeId(w, msg.id);
          w.Key("result");
          writeArray(out, msg.result);
        } else if constexpr (std::is_same_v<T, ErrorMessage>) {
          w.Key("type");
          w.String("error");
          if (msg.id) writeId(w, *msg.id);
          w.Key("error");
          out.string(msg.error);
          w.Key("class");
          out.string(msg.errorClass);
        } else {
          w.Key("type");
          w.String("callback");
          writeId(w, msg.id);
          w.Key("callback");
          out.string(msg.callback);
          w.Key("arg");
          out.value(msg.arg);
        }
      },
      message);
  w.EndObject();
}

}  // namespace

std::optional<std::string> encodeMessage(const ServerMessage& message, size_t limit) {
  return writeWithin(limit, [&](JsonOut& out) { writeMessage(out, message); });
}

std::string encodeMessage(const ServerMessage& message) { return *encodeMessage(message, SIZE_MAX); }

std::string inputBudgetRefusal(size_t limit) {
  return "Mensagem recusada: as mensagens dos clientes em memória passariam do limite de " +
         std::to_string((limit + (1 << 20) - 1) >> 20) + " MB do servidor; tente de novo.";
}

std::vector<zyn::JsonValue> decodeHttpArguments(std::string_view body, zyn::ByteHold* hold) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
  MessageBuilder builder(true, false, hold);
  if (!parseFields(body, builder)) {
    builder.refuseSharedFull();
    if (builder.fault == JsonFault::TooDeep)
      throw EProtocolError("O corpo da requisição passa de " + std::to_string(kMaxDepth) +
                           " níveis de aninhamento de JSON.");
    if (builder.fault == JsonFault::TooLarge)
      throw EProtocolError("O JSON do corpo da requisição passa do limite de memória de " +
                           zyn::JsonTreeCost().budgetText() + ".");
    throw EProtocolError("O corpo da requisição não é JSON em UTF-8.");
  }
  std::vector<zyn::JsonValue> args;
  switch (builder.root) {
    case RootKind::Array: return std::move(builder.fields.front().elements);
    case RootKind::Scalar: args.push_back(std::move(builder.fields.front().value)); return args;
    case RootKind::Object: break;
    case RootKind::None: throw EProtocolError("O corpo da requisição não é JSON em UTF-8.");
  }
  for (Field& f : builder.fields) {
    if (f.name != "_parameters") continue;
    if (!f.isArray) throw EProtocolError("O membro \"_parameters\" deve ser um array.");
    return std::move(f.elements);
  }
  zyn::JsonValue object = zyn::JsonValue::object();
  for (Field& f : builder.fields) object.add(std::move(f.name), fieldValue(f));
  args.push_back(std::move(object));
  return args;
}

std::optional<std::string> toJsonText(const zyn::JsonValue& value, size_t limit) {
  return writeWithin(limit, [&](JsonOut& out) { out.value(value); });
}

std::string toJsonText(const zyn::JsonValue& value) { return *toJsonText(value, SIZE_MAX); }

}  // namespace zyn::rpc
