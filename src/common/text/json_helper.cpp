/*
 * Reads JSON text into JsonValue trees or streams it into any JsonWriter, writes values back as
 * text, and reads object members by kind. NumberTextStream feeds rapidjson's iterative reader,
 * hiding each number behind a "0" and queuing its own text. EventForwarder turns the reader's
 * events into JsonWriter calls, takes the queued text for each number, limits nesting and, for
 * parse, charges a JsonTreeCost so reading stops at the tree budget. JsonTreeWriter builds the
 * tree, TextWriter writes text, and JsonWriter::value walks a tree or a streamed source back into
 * any writer. The tree budget lives in an atomic that each JsonTreeCost reads when it is built.
 */
#include "common/text/json_helper.h"

#include <fcntl.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// Nesting beyond this is refused as malformed: the value tree is walked
// recursively, and texts from outside must not exhaust the stack.
constexpr size_t kMaxDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every character a number's text may hold, in any order, so that "1e+5" or "1-2" is taken whole
// and the grammar is left to isJsonNumberText.
bool isNumberCharacter(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Checks the whole text against the JSON number grammar: an optional "-", then a lone "0" or a run
// of digits, then an optional fraction and exponent, each with at least one digit. "-0.5e+3"
// passes; "01", "1.", ".5", "+1" and an empty text fail.
bool isJsonNumberText(std::string_view t) {
  size_t i = 0;
  // Consumes a run of digits from i and tells whether there was at least one.
  auto digits = [&] {
    const size_t start = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero stands alone: in "01" the "1" is left over, and the final check refuses it.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The reader checks that a number fits a double (it refuses 1e309 and a
// 310-digit integer) even when it hands numbers over as text, and the tree
// never converts them. So the reader is shown a "0" in place of each number,
// and the number's own text waits here until the builder takes it.
class NumberTextStream {
 public:
  using Ch = char;

  // A text that opens with a number has it hidden before the reader's first Peek.
  explicit NumberTextStream(std::string_view text) : text_(text) { hideNumber(); }

  // The text of the earliest number the reader has not reported yet.
  std::optional<std::string_view> takeNumber() {
    // Numbers are queued in the order the stream meets them, which is the order the reader reports
    // them, so the front is always the one being reported.
    if (numbers_.empty()) return std::nullopt;
    const std::string_view text = numbers_.front();
    numbers_.pop_front();
    return text;
  }

  Ch Peek() const {
    if (!standIn_.empty()) return standIn_.front();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  Ch Take() {
    ++taken_;
    if (!standIn_.empty()) {
      const Ch c = standIn_.front();
      standIn_.remove_prefix(1);
      return c;
    }
    if (pos_ >= text_.size()) return '\0';
    const Ch c = text_[pos_++];
    followStrings(c);
    hideNumber();
    return c;
  }
  size_t Tell() const { return taken_; }

  // Read-only stream.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

 private:
  // Digits inside strings are no number; the quotes and escapes of a text
  // the reader accepts mark the strings exactly.
  void followStrings(Ch c) {
    // Outside a string only a quote matters; inside one, a backslash makes the next character
    // plain, so an escaped quote does not close the string.
    if (!inString_) {
      inString_ = c == '"';
    } else if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
    }
  }

  // A number runs over every character that a number may hold; the builder
  // checks the grammar of what was taken, so "1-2" is refused there.
  void hideNumber() {
    // Only a "-" or a digit outside a string starts a number; "+1" and ".5" stay in place for the
    // reader to refuse. In [12,3], once "[" is taken, "12" is queued, pos_ moves to the "," and
    // the reader reads "0" and then ",".
    if (inString_ || pos_ >= text_.size()) return;
    const Ch first = text_[pos_];
    if (first != '-' && !isDigit(first)) return;
    size_t end = pos_;
    while (end < text_.size() && isNumberCharacter(text_[end])) ++end;
    numbers_.push_back(text_.substr(pos_, end - pos_));
    pos_ = end;
    // A lone "0" is a number the reader accepts, and it ends at the next real character, which
    // cannot be a number character. A lone "-" is hidden too and is refused when RawNumber checks
    // its text.
    standIn_ = "0";
  }

  std::string_view text_;
  std::deque<std::string_view> numbers_;
  size_t pos_ = 0;
  size_t taken_ = 0;
  std::string_view standIn_;
  bool inString_ = false;
  bool escaped_ = false;
};

// Hands the reader's events to a writer; numbers take their text from the
// stream. With a cost, the tree the events build is counted and the reading
// stops once it would pass its budget. What the writer raises waits in
// `raised` so that no exception crosses the reader.
class EventForwarder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EventForwarder> {
 public:
  EventForwarder(NumberTextStream& stream, JsonWriter& out, JsonTreeCost* cost)
      : stream_(stream), out_(out), cost_(cost) {}

  // Set by call() when a writer method throws; readEvents rethrows it once Parse has returned.
  std::exception_ptr raised;
  // True only when the cost refused a value, which makes parse raise EJsonTooLarge rather than
  // answer none.
  bool overBudget = false;

  bool Null() {
    return event(0, [&] { out_.null(); });
  }
  bool Bool(bool b) {
    return event(0, [&] { out_.boolean(b); });
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    const std::optional<std::string_view> text = stream_.takeNumber();
    if (!text || !isJsonNumberText(*text)) return false;
    return event(text->size(), [&] { out_.number(*text); });
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return event(n, [&] { out_.string(std::string_view(s, n)); });
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // A key is not charged by itself: its length waits in keyBytes_ and is charged with the
    // member's value, whose event takes and clears it.
    keyBytes_ = n;
    return call([&] { out_.key(std::string_view(s, n)); });
  }
  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(rapidjson::SizeType) {
    return end([&] { out_.endObject(); });
  }
  bool EndArray(rapidjson::SizeType) {
    return end([&] { out_.endArray(); });
  }

 private:
  template <class F>
  bool call(F f) {
    try {
      f();
      return true;
    } catch (...) {
      raised = std::current_exception();
      return false;
    }
  }
  template <class F>
  bool event(size_t textBytes, F f) {
    // The budget is checked before the writer sees the value, so a tree never holds a value beyond
    // it.
    if (cost_ != nullptr && !cost_->add(textBytes, std::exchange(keyBytes_, 0))) {
      overBudget = true;
      return false;
    }
    return call(f);
  }
  bool start(bool isObject) {
    // At kMaxDepth open containers, the next one is refused as malformed text, before the writer
    // or the cost sees it.
    if (depth_ >= kMaxDepth) return false;
    ++depth_;
    const bool ok = event(0, [&] { isObject ? out_.startObject() : out_.startArray(); });
    // The container is charged in its parent by event's add, and only then opened in the cost, so
    // its own values are charged to it.
    if (ok && cost_ != nullptr) cost_->open(isObject);
    return ok;
  }
  template <class F>
  bool end(F f) {
    // Ending a container charges nothing: its cost was taken when it started and as its values
    // were added.
    --depth_;
    if (cost_ != nullptr) cost_->close();
    return call(f);
  }

  NumberTextStream& stream_;
  JsonWriter& out_;
  JsonTreeCost* cost_;
  size_t depth_ = 0;
  size_t keyBytes_ = 0;
};

// Reads `text` into `forwarder`; false when it is not JSON.
bool readEvents(NumberTextStream& stream, EventForwarder& forwarder) {
  // With kParseNumbersAsStringsFlag the reader calls RawNumber instead of converting numbers. With
  // kParseIterativeFlag it reads without recursion, so kMaxDepth only has to bound the recursive
  // walks of the finished tree.
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  const bool ok = !reader.Parse<kFlags>(stream, forwarder).IsError();
  // A writer's exception wins over the reader's error result, so the caller sees the writer's
  // failure and not "not JSON".
  if (forwarder.raised) std::rethrow_exception(forwarder.raised);
  return ok;
}

// Read by JsonTreeCost's default argument each time one is built, so a new budget applies to trees
// started after setJsonTreeBudget.
std::atomic<size_t> treeBudget{kDefaultJsonTreeBudget};

// Heap bytes of a text: none while it fits the string itself.
size_t heapBytes(size_t n) { return n < sizeof(std::string) / 2 ? 0 : n + 1 + 2 * sizeof(void*); }

// JSON text through the reader's own writer.
class TextWriter final : public JsonWriter {
 public:
  void null() override { w_.Null(); }
  void boolean(bool value) override { w_.Bool(value); }
  void string(std::string_view text) override {
    w_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  void key(std::string_view name) override {
    w_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  void startArray() override { w_.StartArray(); }
  void endArray() override { w_.EndArray(); }
  void startObject() override { w_.StartObject(); }
  void endObject() override { w_.EndObject(); }

  // Copies what has been written so far; the writer is not reset.
  std::string text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

 protected:
  // The writer would quote a text; the number goes out exactly as read.
  void rawNumber(std::string_view text) override {
    w_.RawValue(text.data(), text.size(), rapidjson::kNumberType);
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> w_{buffer_};
};

// As the Windows programs' integer conversion reads: leading blanks, an
// optional sign, decimal digits, nothing after them.
std::optional<int32_t> parseInt32(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // One "+" is stripped here because from_chars takes a "-" but no "+"; a second "+", or nothing
  // left, is refused. " +12" gives 12; "12 ", "1.5" and a value past 32 bits give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A JSON number's text: plain decimals exactly, exponent forms through a double.
std::optional<Money> moneyFromJsonNumber(std::string_view text) {
  // Money::parse is tried first; only a text it refuses, such as "1e3", goes through a double.
  if (auto exact = Money::parse(text)) return exact;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Values outside the open range (-9.2e14, 9.2e14) are refused before Money::fromDouble sees
  // them.
  if (!(value > -9.2e14 && value < 9.2e14)) return std::nullopt;
  return Money::fromDouble(value);
}

// A string read as the Windows programs' currency conversion reads it under
// the Brazilian regional settings: optional sign, digits, decimal comma, no
// thousands separator.
std::optional<Money> moneyFromRegionalText(std::string_view text) {
  // Any "." refuses the text, so "1.000,50" gives none. Only the first comma becomes the decimal
  // point: "1,10" is parsed as "1.10".
  text = trim(text);
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  std::string plain(text);
  const size_t comma = plain.find(',');
  if (comma != std::string::npos) plain[comma] = '.';
  return Money::parse(plain);
}

void appendEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

[[noreturn]] void throwFileError(std::string_view action, const fs::path& file, int error) {
  throw EInOutError("Não foi possível " + std::string(action) + " o arquivo \"" + file.string() +
                    "\": " + std::generic_category().message(error));
}

// Written beside the target and renamed over it, so a reader never sees half
// a file.
void replaceFile(const fs::path& file, std::string_view bytes) {
  // mkostemp replaces the six X's and creates the file exclusively in the target's folder, so the
  // rename stays within one file system.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throwFileError("criar", file, errno);
  // mkostemp creates the file readable by its owner only, so the mode is widened before anything
  // is written. A failure here skips the writes but still reaches the cleanup.
  int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
  // Short writes continue from where they stopped; an EINTR retries without recording an error.
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  // A close error counts only when no earlier one was recorded, so the first failure is the one
  // reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  // On any failure the temporary is removed and the target is left as it was.
  if (error != 0) {
    ::unlink(temporary.c_str());
    throwFileError("gravar", file, error);
  }
}

}  // namespace

std::string jsonToWin1252(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  size_t pos = 0;
  while (pos < json.size()) {
    const size_t start = pos;
    const char32_t cp = decodeUtf8(json, pos);
    const std::string_view character = json.substr(start, pos - start);
    if (cp != 0xFFFD && fitsWin1252(character)) {
      out += toWin1252(character);
    } else if (cp >= 0x10000) {
      appendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      appendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      appendEscape(out, cp);
    }
  }
  return out;
}

void setJsonTreeBudget(size_t bytes) { treeBudget = bytes; }
size_t jsonTreeBudget() { return treeBudget; }

// --- JsonTreeCost ------------------------------------------------------------

// Containers start with room for a few values: most hold a handful (a
// row's values, a change's fields), which then take one allocation, not
// one per doubling.
constexpr size_t kFirstRoom = 4;

// Where std::string is 32 bytes on a 64-bit platform, a 15-byte text adds nothing to the charge
// and a 20-byte text adds 20 + 1 + 16 = 37.
bool JsonTreeCost::add(size_t textBytes, size_t nameBytes) {
  size_t more = heapBytes(textBytes);
  // A value with no open container is the root, whose own JsonValue is charged here; inside a
  // container, the value's slot is charged through the container's growth.
  if (open_.empty()) {
    more += sizeof(JsonValue);
  } else {
    Open& parent = open_.back();
    if (parent.isObject) more += heapBytes(nameBytes);
    const size_t slot = parent.isObject ? sizeof(JsonMember) : sizeof(JsonValue);
    // What the vector takes as it grows: the first room, then each doubling.
    if (parent.count == 0) {
      more += kFirstRoom * slot + 2 * sizeof(void*);
    } else if (parent.count >= kFirstRoom && (parent.count & (parent.count - 1)) == 0) {
      more += parent.count * slot;
    }
    ++parent.count;
  }
  used_ += more;
  if (used_ > budget_) return false;
  // Without a shared hold, or while used_ stays within what was already taken from it, the hold is
  // not asked again.
  if (shared_ == nullptr || used_ <= sharedTaken_) return true;
  // Taken in steps: one atomic take per step, not one per value.
  constexpr size_t kSharedStep = size_t{64} << 10;
  // At least 64 KiB is taken at once. A tree at 100 bytes takes 65536 and asks again only when
  // used_ passes that; a jump larger than the step is taken whole.
  const size_t step = std::max(used_ - sharedTaken_, kSharedStep);
  // A refusal by the shared hold stops the tree too; sharedRefused_ lets the caller tell it apart
  // from the tree's own budget.
  if (!shared_->grow(step)) {
    sharedRefused_ = true;
    return false;
  }
  sharedTaken_ += step;
  return true;
}

std::string JsonTreeCost::budgetText() const {
  // Rounds up to whole MiB: the default 256 << 20 gives "256 MB", and a budget of one byte gives
  // "1 MB".
  return std::to_string((budget_ + (1 << 20) - 1) >> 20) + " MB";
}

// --- JsonValue ---------------------------------------------------------------

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = Kind::Boolean;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::number(std::string text) {
  // Checked here because toJson writes the text unquoted; an unchecked text could make the output
  // invalid JSON.
  if (!isJsonNumberText(text)) throw EConvertError("'" + text + "' não é um número JSON");
  JsonValue v;
  v.kind_ = Kind::Number;
  v.data_ = std::move(text);
  return v;
}

JsonValue JsonValue::number(int64_t value) { return number(std::to_string(value)); }

JsonValue JsonValue::string(std::string text) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.data_ = std::move(text);
  return v;
}

JsonValue JsonValue::array() {
  JsonValue v;
  v.kind_ = Kind::Array;
  // The empty vector keeps the kind and the variant in agreement; append and elements() go by the
  // variant.
  v.data_ = Elements();
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.data_ = Members();
  return v;
}

JsonValue JsonValue::streamed(std::shared_ptr<JsonSource> source) {
  JsonValue v;
  v.kind_ = Kind::Streamed;
  v.data_ = std::move(source);
  return v;
}

// A shared empty text, so that text() can answer a reference for any kind; noElements and
// noMembers do the same for containers.
const std::string& JsonValue::noText() {
  static const std::string none;
  return none;
}

const JsonValue::Elements& JsonValue::noElements() {
  static const Elements none;
  return none;
}

const JsonValue::Members& JsonValue::noMembers() {
  static const Members none;
  return none;
}

JsonValue& JsonValue::append(JsonValue value) {
  auto* elements = std::get_if<Elements>(&data_);
  if (elements == nullptr) throw Exception("O valor JSON não é um array");
  // The first element reserves kFirstRoom at once, as JsonTreeCost charges it. The answered
  // reference points into the vector, so a later append that grows it moves the element.
  if (elements->capacity() == 0) elements->reserve(kFirstRoom);
  return elements->emplace_back(std::move(value));
}

JsonValue& JsonValue::add(std::string name, JsonValue value) {
  auto* members = std::get_if<Members>(&data_);
  if (members == nullptr) throw Exception("O valor JSON não é um objeto");
  if (members->capacity() == 0) members->reserve(kFirstRoom);
  return members->emplace_back(JsonMember{std::move(name), std::move(value)}).value;
}

const JsonValue* JsonValue::find(std::string_view name) const {
  // A linear scan from the front, so among duplicate names the first wins. members() is empty for
  // other kinds, which answers none.
  for (const JsonMember& m : members())
    if (m.name == name) return &m.value;
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view name) {
  // Shares the const scan; the result points into this object's own members.
  return const_cast<JsonValue*>(std::as_const(*this).find(name));
}

bool JsonValue::remove(std::string_view name) {
  auto* members = std::get_if<Members>(&data_);
  if (members == nullptr) return false;
  const auto found =
      std::find_if(members->begin(), members->end(), [&](const JsonMember& m) { return m.name == name; });
  if (found == members->end()) return false;
  // Erasing keeps the remaining members in their order.
  members->erase(found);
  return true;
}

std::optional<JsonValue> JsonValue::parse(std::string_view text) {
  // The reader takes a NUL byte for the end of the text; a text holding one
  // is not JSON in any case.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The tree is charged against a JsonTreeCost at the current budget. The forwarder takes numbers
  // from the stream, so the stream is built first and outlives it.
  NumberTextStream stream(text);
  JsonTreeWriter tree;
  JsonTreeCost cost;
  EventForwarder forwarder(stream, tree, &cost);
  if (!readEvents(stream, forwarder)) {
    // Only a budget refusal raises; refusals for depth, grammar or a number's text all answer
    // none.
    if (forwarder.overBudget)
      throw EJsonTooLarge("O JSON lido passa do limite de memória de " + cost.budgetText() +
                          " ([SERVER] JSON_ARVORE_LIMITE_MB).");
    return std::nullopt;
  }
  // take hands over the root and leaves the writer empty.
  return tree.take();
}

bool JsonValue::read(std::string_view text, JsonWriter& out) {
  if (text.find('\0') != std::string_view::npos) return false;
  NumberTextStream stream(text);
  // No cost is given, so a read has no memory budget; the depth limit and the number checks still
  // hold.
  EventForwarder forwarder(stream, out, nullptr);
  return readEvents(stream, forwarder);
}

std::string JsonValue::toJson() const {
  TextWriter writer;
  writer.value(*this);
  return writer.text();
}

// --- JsonWriter ----------------------------------------------------------------

void JsonWriter::number(std::string_view text) {
  // Refused before rawNumber, so a writer never receives text that is not a number.
  if (!isJsonNumberText(text)) throw EConvertError("'" + std::string(text) + "' não é um número JSON");
  rawNumber(text);
}

void JsonWriter::number(int64_t value) {
  // 24 bytes hold any int64_t; its longest text, the minimum, is 20 characters. No check is
  // needed, since to_chars writes only digits and a leading "-".
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  rawNumber(std::string_view(text, static_cast<size_t>(end - text)));
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: null(); break;
    case JsonValue::Kind::Boolean: boolean(v.asBool()); break;
    // A stored number was checked when it was made, so it goes straight to rawNumber.
    case JsonValue::Kind::Number: rawNumber(v.text()); break;
    case JsonValue::Kind::String: string(v.text()); break;
    case JsonValue::Kind::Array:
      startArray();
      for (const JsonValue& e : v.elements()) value(e);
      endArray();
      break;
    case JsonValue::Kind::Object:
      startObject();
      for (const JsonMember& m : v.members()) {
        key(m.name);
        value(m.value);
      }
      endObject();
      break;
    // The source writes exactly one value into this same writer, so a streamed value nested in a
    // container lands in its place.
    case JsonValue::Kind::Streamed: v.source()->writeTo(*this); break;
  }
}

// --- JsonTreeWriter --------------------------------------------------------------

void JsonTreeWriter::value(const JsonValue& value) {
  // Containers are walked, so that a streamed value inside one is written
  // out too; anything else is copied whole.
  if (value.isStreamed() || value.isArray() || value.isObject()) {
    JsonWriter::value(value);
    return;
  }
  put(value);
}

// JsonValue::number checks the text again, although text from JsonWriter::number has already
// passed that check.
void JsonTreeWriter::rawNumber(std::string_view text) { put(JsonValue::number(std::string(text))); }

JsonValue* JsonTreeWriter::put(JsonValue value) {
  // With no container open, the value becomes the root and replaces any earlier root.
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  JsonValue& parent = *open_.back();
  if (parent.isArray()) return &parent.append(std::move(value));
  // key_ is moved into the member; the next key event assigns it afresh.
  return &parent.add(std::move(key_), std::move(value));
}

JsonValue JsonTreeWriter::take() {
  open_.clear();
  return std::exchange(root_, JsonValue());
}

bool isJSONBool(const JsonValue* value) { return value != nullptr && value->isBoolean(); }

// --- One member of an object, by kind -------------------------------------------

namespace {

// from_chars takes no blanks and no "+", stops at "." or "e", and reports a value past 32 bits as
// out of range. So "5.0", "1e3", " 5" and "2147483648" all give none.
std::optional<int32_t> wholeInt32(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Strings and numbers both keep their text in the variant, so text() reads either one.
bool isText(const JsonValue& value) { return value.isString() || value.isNumber(); }

[[noreturn]] void raiseMemberError(const JsonMemberError& error, std::string_view name,
                                   JsonMemberFault fault) {
  // The caller's error is expected to throw its own exception; this Exception is raised only if it
  // returns.
  error(name, fault);
  throw Exception("O membro \"" + std::string(name) + "\" do JSON não pôde ser lido.");
}

}  // namespace

const JsonValue* jsonMember(const JsonValue* object, std::string_view name) {
  return object != nullptr ? object->find(name) : nullptr;
}

const JsonValue* jsonAtPath(const JsonValue& object, std::string_view path) {
  const JsonValue* current = &object;
  // Each name steps one member deeper. find on a value that is not an object answers none, so
  // "a.b" fails when "a" is a string.
  for (const std::string& name : splitAll(path, '.'))
    if ((current = current->find(name)) == nullptr) return nullptr;
  return current;
}

std::optional<std::string> jsonString(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr || !value->isString()) return std::nullopt;
  return value->text();
}

std::optional<std::string> jsonText(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr || !isText(*value)) return std::nullopt;
  return value->text();
}

std::string jsonAsText(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr || value->isNull()) return {};
  // Booleans, arrays and objects go out as their compact JSON, such as true or {"a":1}.
  return isText(*value) ? value->text() : value->toJson();
}

std::optional<bool> jsonBool(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr || !value->isBoolean()) return std::nullopt;
  return value->asBool();
}

std::optional<int32_t> jsonInt(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  return wholeInt32(value->text());
}

std::optional<int32_t> jsonIntFromText(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value != nullptr ? jsonIntFromText(*value) : std::nullopt;
}

std::optional<int32_t> jsonIntFromText(const JsonValue& value) {
  if (!isText(value)) return std::nullopt;
  // trim allows blanks around a string's digits; a number's text has none. " 12 " gives 12, and
  // "12a" gives none.
  return wholeInt32(trim(value.text()));
}

const JsonValue* jsonArray(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value != nullptr && value->isArray() ? value : nullptr;
}

const JsonValue* jsonObject(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value != nullptr && value->isObject() ? value : nullptr;
}

const JsonValue& jsonRequired(const JsonValue& object, std::string_view name, const JsonMemberError& error) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) raiseMemberError(error, name, JsonMemberFault::Missing);
  return *value;
}

const JsonValue& jsonRequiredAtPath(const JsonValue& object, std::string_view path,
                                    const JsonMemberError& error) {
  const JsonValue* value = jsonAtPath(object, path);
  if (value == nullptr) raiseMemberError(error, path, JsonMemberFault::Missing);
  return *value;
}

const JsonValue& jsonRequiredNotNull(const JsonValue& object, std::string_view name,
                                     const JsonMemberError& error) {
  const JsonValue& value = jsonRequired(object, name, error);
  if (value.isNull()) raiseMemberError(error, name, JsonMemberFault::Null);
  return value;
}

std::string jsonRequiredText(const JsonValue& object, std::string_view name, const JsonMemberError& error) {
  const JsonValue& value = jsonRequired(object, name, error);
  if (!isText(value)) raiseMemberError(error, name, JsonMemberFault::NotText);
  return value.text();
}

bool jsonRequiredBool(const JsonValue& object, std::string_view name, const JsonMemberError& error) {
  const JsonValue& value = jsonRequired(object, name, error);
  if (!value.isBoolean()) raiseMemberError(error, name, JsonMemberFault::NotBoolean);
  return value.asBool();
}

int32_t jsonRequiredInt(const JsonValue& object, std::string_view name, const JsonMemberError& error) {
  const JsonValue& value = jsonRequired(object, name, error);
  // A string holding digits does not count here: only a number whose whole text fits 32 bits does.
  const std::optional<int32_t> number = value.isNumber() ? wholeInt32(value.text()) : std::nullopt;
  if (!number) raiseMemberError(error, name, JsonMemberFault::NotInteger);
  return *number;
}

const JsonValue& jsonRequiredArray(const JsonValue& object, std::string_view name,
                                   const JsonMemberError& error) {
  const JsonValue& value = jsonRequired(object, name, error);
  if (!value.isArray()) raiseMemberError(error, name, JsonMemberFault::NotArray);
  return value;
}

// --- TJSONHelper_ZYN -----------------------------------------------------------

TJSONHelper_ZYN::TJSONHelper_ZYN(std::string_view stringJson) {
  auto parsed = JsonValue::parse(stringJson);
  // EJsonTooLarge from parse passes through unchanged; only text that is not JSON gets this
  // message.
  if (!parsed) throw Exception("String JSON em formato incorreto!");
  json_ = std::move(*parsed);
}

const JsonValue* TJSONHelper_ZYN::lookUp(std::string_view path) const {
  if (path.empty()) return nullptr;
  if (!json_.isObject()) throw Exception("Objeto JSON é um array!");
  return jsonAtPath(json_, path);
}

std::string TJSONHelper_ZYN::AsString(std::string_view path) const {
  const JsonValue* v = lookUp(path);
  if (v == nullptr || !(v->isString() || v->isNumber())) return {};
  return v->text();
}

int32_t TJSONHelper_ZYN::AsInteger(std::string_view path) const {
  // Missing, null or non-text values give an empty text, which parseInt32 refuses, so the answer
  // is 0. A number member such as 1.5 is refused at its "." and also gives 0.
  return parseInt32(AsString(path)).value_or(0);
}

Money TJSONHelper_ZYN::AsCurrency(std::string_view path) const {
  const JsonValue* v = lookUp(path);
  if (v == nullptr) return Money();
  // A number is read by its JSON text and a string by the regional form with a decimal comma. A
  // refused text, a boolean, null or a container gives zero.
  if (v->isNumber()) return moneyFromJsonNumber(v->text()).value_or(Money());
  if (v->isString()) return moneyFromRegionalText(v->text()).value_or(Money());
  return Money();
}

std::string TJSONHelper_ZYN::escapeJSON(std::string_view original) {
  // The backslash doubling comes last, so the backslashes added by the first three steps are
  // doubled too: a CR ends as \\n and a quote as \\".
  std::string result = replaceAll(original, "\r", "\\n");
  result = replaceAll(result, "\n", "\\r");
  result = replaceAll(result, "\"", "\\\"");
  return replaceAll(result, "\\", "\\\\");
}

std::optional<JsonValue> TJSONHelper_ZYN::tryParseJSONValue(std::string_view stringJson) {
  return JsonValue::parse(stringJson);
}

JsonValue TJSONHelper_ZYN::tryParseAsJSONObject(std::string_view stringJson) {
  auto parsed = JsonValue::parse(stringJson);
  if (!parsed || !parsed->isObject())
    throw Exception("TJSONHelper_ZYN.tryParseAsJSONObject: Objeto resultante não é um JSONObject!");
  return std::move(*parsed);
}

void TJSONHelper_ZYN::LoadFromFile(const fs::path& file, std::optional<JsonValue>& value) {
  std::error_code ec;
  // An error while checking existence counts as absent and leaves value unchanged.
  if (!fs::exists(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) throwFileError("abrir", file, errno);
  // The whole file is read as raw bytes; decodeTextFile settles the encoding before parsing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throwFileError("ler", file, errno);
  // A text that is not JSON sets value to none; EJsonTooLarge goes on to the caller.
  value = JsonValue::parse(decodeTextFile(bytes));
}

void TJSONHelper_ZYN::SaveToFile(const JsonValue& value, const fs::path& file) {
  // The UTF-8 text goes through jsonToWin1252 and gets a CR LF ending. It then replaces the file
  // through a temporary beside it.
  replaceFile(file, jsonToWin1252(value.toJson()) + "\r\n");
}

}  // namespace zyn
