#pragma once
// JSON values as the integration code exchanges them with Windows peers, and
// TJSONHelper_ZYN, which reads them by dotted paths.
//
// Objects keep their members in the order written, duplicate names included;
// a look-up by name answers the first. A number keeps the text it was written
// with ("1.10" stays "1.10"), so values pass through the server unchanged.
//
// A large value need not stand as a tree: a streamed value holds a source
// that writes it, event by event, into whatever JsonWriter writes the value
// (the answer of a remote call, JSON text, a tree).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/core/byte_budget.h"
#include "common/core/exceptions.h"
#include "common/text/money.h"

namespace zyn {

struct JsonMember;
class JsonWriter;

// A tree read from outside (a client's call, a peer's answer) may take no
// more than this many bytes of memory; [SERVER] JSON_ARVORE_LIMITE_MB sets
// it at the start. It is counted while the tree is built, so a text past it
// costs no more than the budget to refuse.
inline constexpr size_t kDefaultJsonTreeBudget = size_t{256} << 20;
void setJsonTreeBudget(size_t bytes);
size_t jsonTreeBudget();

// A JSON text whose tree would pass the budget; nothing of it is kept.
ZYN_DECLARE_EXCEPTION(EJsonTooLarge, Exception);

// What writes a streamed value. It is asked once: a second write, or one
// after the thing it reads from has moved on, raises.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  // Writes exactly one JSON value; whatever it raises stops the writing.
  virtual void writeTo(JsonWriter& out) = 0;
};

class JsonValue {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object, Streamed };

  JsonValue() = default;  // null
  static JsonValue boolean(bool value);
  // `text` must be a JSON number ("-0.5", "1e3"); anything else raises
  // EConvertError, since it is written back unquoted.
  static JsonValue number(std::string text);
  static JsonValue number(int64_t value);
  static JsonValue string(std::string text);
  static JsonValue array();
  static JsonValue object();
  // Written by `source` when the value is written; it has no elements,
  // members or text to read before that. Copies share the one source.
  static JsonValue streamed(std::shared_ptr<JsonSource> source);

  // None when the text is not one JSON value. Raises EJsonTooLarge once
  // its tree would pass the tree budget.
  static std::optional<JsonValue> parse(std::string_view text);
  // The text's values written into `out` as they are read, with the rules
  // of parse and no tree: false when it is not one JSON value (what `out`
  // got until then stands). What `out` raises stops the reading and goes
  // on to the caller.
  static bool read(std::string_view text, JsonWriter& out);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBoolean() const { return kind_ == Kind::Boolean; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool isStreamed() const { return kind_ == Kind::Streamed; }

  bool asBool() const { return bool_; }
  // A string's content or a number's text as written; empty for other kinds.
  const std::string& text() const {
    const auto* text = std::get_if<std::string>(&data_);
    return text != nullptr ? *text : noText();
  }

  // Empty for other kinds than arrays.
  const std::vector<JsonValue>& elements() const {
    const auto* elements = std::get_if<Elements>(&data_);
    return elements != nullptr ? *elements : noElements();
  }
  // Arrays only; answers the stored element.
  JsonValue& append(JsonValue value);

  // Empty for other kinds than objects.
  const std::vector<JsonMember>& members() const {
    const auto* members = std::get_if<Members>(&data_);
    return members != nullptr ? *members : noMembers();
  }
  // Objects only. Appends, even when the name is already there, and answers
  // the stored value.
  JsonValue& add(std::string name, JsonValue value);
  // The first member of that name; none when absent or not an object.
  const JsonValue* find(std::string_view name) const;
  JsonValue* find(std::string_view name);
  // Takes out the first member of that name; false when there was none.
  bool remove(std::string_view name);

  // The source of a streamed value, none for other kinds.
  JsonSource* source() const {
    const auto* source = std::get_if<std::shared_ptr<JsonSource>>(&data_);
    return source != nullptr ? source->get() : nullptr;
  }

  // Compact JSON text, UTF-8.
  std::string toJson() const;

 private:
  using Elements = std::vector<JsonValue>;
  using Members = std::vector<JsonMember>;
  static const std::string& noText();
  static const Elements& noElements();
  static const Members& noMembers();

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  // Only what the kind holds, so that a tree of many values stays small:
  // the text of a number or string, the elements, the members, the source.
  std::variant<std::monostate, std::string, Elements, Members, std::shared_ptr<JsonSource>> data_;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Writes JSON as it goes, one event at a time: what a large answer is written
// with, so that it never stands as a tree. The caller keeps the events well
// formed (a key before each member's value, containers closed in order).
class JsonWriter {
 public:
  virtual ~JsonWriter() = default;

  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  // `text` must be a JSON number, written as it stands; anything else raises
  // EConvertError as JsonValue::number does, and nothing is written.
  void number(std::string_view text);
  void number(int64_t value);
  virtual void string(std::string_view text) = 0;
  virtual void key(std::string_view name) = 0;
  virtual void startArray() = 0;
  virtual void endArray() = 0;
  virtual void startObject() = 0;
  virtual void endObject() = 0;
  // A whole value; a streamed one is written by its source.
  virtual void value(const JsonValue& value);

 protected:
  // A number whose text has been checked.
  virtual void rawNumber(std::string_view text) = 0;
};

// Builds the tree of what is written to it.
class JsonTreeWriter final : public JsonWriter {
 public:
  void null() override { put(JsonValue()); }
  void boolean(bool value) override { put(JsonValue::boolean(value)); }
  void string(std::string_view text) override { put(JsonValue::string(std::string(text))); }
  void key(std::string_view name) override { key_.assign(name); }
  void startArray() override { open_.push_back(put(JsonValue::array())); }
  void endArray() override { open_.pop_back(); }
  void startObject() override { open_.push_back(put(JsonValue::object())); }
  void endObject() override { open_.pop_back(); }
  void value(const JsonValue& value) override;

  // How deep the writing stands: the containers open.
  size_t depth() const { return open_.size(); }
  // The value written; the writer starts over.
  JsonValue take();

 protected:
  void rawNumber(std::string_view text) override;

 private:
  JsonValue* put(JsonValue value);

  JsonValue root_;
  // A container's place in its parent stays put while it is open: nothing
  // is added to the parent until it closes.
  std::vector<JsonValue*> open_;
  std::string key_;
};

// What a tree takes in memory, counted as it is built: each value's place
// in its container (the containers' growth included) and the heap bytes of
// its text and member name. With a `shared` hold the tree also takes its
// bytes from that hold's budget (the server's memory for what clients
// send), which keeps them until the hold goes: the tree of a call is
// counted there until the call ends.
class JsonTreeCost {
 public:
  explicit JsonTreeCost(size_t budget = jsonTreeBudget(), ByteHold* shared = nullptr)
      : budget_(budget), shared_(shared) {}

  // A value about to join the innermost open container (or be the root);
  // false once the tree would pass the budget, or the shared budget
  // refused it (sharedRefused()).
  bool add(size_t textBytes, size_t nameBytes = 0);
  bool sharedRefused() const { return sharedRefused_; }
  // A container whose add came just before; its values follow until close.
  void open(bool isObject) { open_.push_back({isObject, 0}); }
  void close() {
    if (!open_.empty()) open_.pop_back();
  }
  size_t budget() const { return budget_; }
  // "N MB", for the messages that name the budget.
  std::string budgetText() const;

 private:
  struct Open {
    bool isObject = false;
    size_t count = 0;
  };
  size_t budget_;
  size_t used_ = 0;
  std::vector<Open> open_;
  ByteHold* shared_;
  size_t sharedTaken_ = 0;  // of used_, what the shared hold took (in steps)
  bool sharedRefused_ = false;
};

// Windows-1252 bytes of a JSON text for the Windows peers. Only string
// contents can hold characters beyond ASCII, so a character the code page
// lacks becomes its \u escape and the JSON stays valid.
std::string jsonToWin1252(std::string_view json);

// TJSONValueHelper.isJSONBool: the value exists and is true or false.
bool isJSONBool(const JsonValue* value);

// --- One member of an object, by kind ----------------------------------------
//
// Requests and answers are read member by member. These readers are the one
// place that looks a member up and checks its kind; what differs between
// callers is only what a missing or mistyped member becomes: none or a
// default (the optional readers), or the caller's own exception (the
// required readers), whose message the clients show. A value that is not an
// object has no members. Numbers are read by their text as written.

// The member, none when absent or when there is no object.
const JsonValue* jsonMember(const JsonValue* object, std::string_view name);
// The member at a path of member names joined by "." ("data.payment.total"),
// none when any step is missing; arrays cannot be indexed.
const JsonValue* jsonAtPath(const JsonValue& object, std::string_view path);

// A string member's content; none for another kind.
std::optional<std::string> jsonString(const JsonValue& object, std::string_view name);
// A string member's content or a number member's text ("1.10" as written);
// none for another kind.
std::optional<std::string> jsonText(const JsonValue& object, std::string_view name);
// The member as text, never failing: absent or null reads as empty, a string
// as its content, anything else as its JSON (a number as written, true,
// an object's text).
std::string jsonAsText(const JsonValue& object, std::string_view name);
// A true or false member; none for another kind.
std::optional<bool> jsonBool(const JsonValue& object, std::string_view name);
// A number member whose whole text is a 32-bit integer; none otherwise ("5.0"
// and "1e3" are no integers, a value past 32 bits does not wrap).
std::optional<int32_t> jsonInt(const JsonValue& object, std::string_view name);
// The same read from a number or from a string that holds one ("12"), blanks
// around the digits allowed; none otherwise. The second form reads a value
// already in hand (a required member, an element).
std::optional<int32_t> jsonIntFromText(const JsonValue& object, std::string_view name);
std::optional<int32_t> jsonIntFromText(const JsonValue& value);
// An array or object member; none for another kind.
const JsonValue* jsonArray(const JsonValue& object, std::string_view name);
const JsonValue* jsonObject(const JsonValue& object, std::string_view name);

// The member read by `convert`, a caller's own conversion of one value that
// raises EConvertError on what it cannot read; `fallback` when the member is
// absent or the conversion raises.
template <class T, class Convert>
T jsonConvertedOr(const JsonValue& object, std::string_view name, T fallback, Convert&& convert) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) return fallback;
  try {
    return convert(*value);
  } catch (const EConvertError&) {
    return fallback;
  }
}

// Why a required member could not be read.
enum class JsonMemberFault {
  Missing,     // no member of that name (or no object)
  Null,        // present as null where a value is needed
  NotText,     // neither a string nor a number
  NotBoolean,  // neither true nor false
  NotInteger,  // not a number whose text is a 32-bit integer
  NotArray,
};

// Raises the caller's exception for a required member; it must throw. A
// reader whose error returns raises Exception naming the member instead.
using JsonMemberError = std::function<void(std::string_view name, JsonMemberFault fault)>;

// The member, of any kind, null included.
const JsonValue& jsonRequired(const JsonValue& object, std::string_view name, const JsonMemberError& error);
// The member at a dotted path (as jsonAtPath); the error is told the whole
// path.
const JsonValue& jsonRequiredAtPath(const JsonValue& object, std::string_view path,
                                    const JsonMemberError& error);
// The member, of any kind but null.
const JsonValue& jsonRequiredNotNull(const JsonValue& object, std::string_view name,
                                     const JsonMemberError& error);
// As jsonText.
std::string jsonRequiredText(const JsonValue& object, std::string_view name, const JsonMemberError& error);
// As jsonBool.
bool jsonRequiredBool(const JsonValue& object, std::string_view name, const JsonMemberError& error);
// As jsonInt.
int32_t jsonRequiredInt(const JsonValue& object, std::string_view name, const JsonMemberError& error);
const JsonValue& jsonRequiredArray(const JsonValue& object, std::string_view name,
                                   const JsonMemberError& error);

class TJSONHelper_ZYN {
 public:
  // Raises Exception "String JSON em formato incorreto!" when the text is not JSON.
  explicit TJSONHelper_ZYN(std::string_view stringJson);

  const JsonValue& json() const { return json_; }

  // Paths are member names joined by "."; arrays cannot be indexed. Each
  // raises Exception "Objeto JSON é um array!" when the parsed value is not an
  // object (an empty path finds nothing before that check).

  // A string's content or a number's text; empty otherwise or when missing.
  std::string AsString(std::string_view path) const;
  // The text read as a 32-bit integer; 0 when missing, null or not an integer.
  int32_t AsInteger(std::string_view path) const;
  // Four decimals. A number member is read as JSON writes it ("1.10"); a
  // string member with the Brazilian decimal comma ("1,10"). 0 when missing
  // or not convertible.
  Money AsCurrency(std::string_view path) const;

  // CR -> \n, LF -> \r, " -> \", then every backslash doubled. The bridge
  // service reads paths in exactly this doubled form, so the mapping (the
  // swapped CR/LF included) must not change.
  static std::string escapeJSON(std::string_view original);

  static std::optional<JsonValue> tryParseJSONValue(std::string_view stringJson);
  // Raises Exception when the text is not JSON or not a JSON object.
  static JsonValue tryParseAsJSONObject(std::string_view stringJson);

  // Reads the file (UTF-8 or UTF-16 by byte-order mark, else Windows-1252) and
  // sets `value` to its parsed value, none when it is not JSON. A missing file
  // leaves `value` as it was; an unreadable one raises EInOutError.
  static void LoadFromFile(const std::filesystem::path& file, std::optional<JsonValue>& value);
  // One line of JSON and CR LF in Windows-1252, replacing the file. Characters
  // the code page lacks are written as \u escapes so that nothing is lost.
  static void SaveToFile(const JsonValue& value, const std::filesystem::path& file);

 private:
  const JsonValue* lookUp(std::string_view path) const;

  JsonValue json_;
};

}  // namespace zyn
