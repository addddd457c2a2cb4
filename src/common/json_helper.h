#pragma once
// JSON values as the integration code exchanges them with Windows peers, and
// TJSONHelper_ZYN, which reads them by dotted paths.
//
// Objects keep their members in the order written, duplicate names included;
// a look-up by name answers the first. A number keeps the text it was written
// with ("1.10" stays "1.10"), so values pass through the server unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exceptions.h"
#include "common/money.h"

namespace zyn {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  JsonValue() = default;  // null
  static JsonValue boolean(bool value);
  // `text` must be a JSON number ("-0.5", "1e3"); anything else raises
  // EConvertError, since it is written back unquoted.
  static JsonValue number(std::string text);
  static JsonValue number(int64_t value);
  static JsonValue string(std::string text);
  static JsonValue array();
  static JsonValue object();

  // None when the text is not one JSON value.
  static std::optional<JsonValue> parse(std::string_view text);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBoolean() const { return kind_ == Kind::Boolean; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  bool asBool() const { return bool_; }
  // A string's content or a number's text as written; empty for other kinds.
  const std::string& text() const { return text_; }

  const std::vector<JsonValue>& elements() const { return elements_; }
  // Arrays only; answers the stored element.
  JsonValue& append(JsonValue value);

  const std::vector<JsonMember>& members() const { return members_; }
  // Objects only. Appends, even when the name is already there, and answers
  // the stored value.
  JsonValue& add(std::string name, JsonValue value);
  // The first member of that name; none when absent or not an object.
  const JsonValue* find(std::string_view name) const;

  // Compact JSON text, UTF-8.
  std::string toJson() const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<JsonValue> elements_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// TJSONValueHelper.isJSONBool: the value exists and is true or false.
bool isJSONBool(const JsonValue* value);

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
