#pragma once
// The dataset provider: an SQL dataset published to clients by name. A client
// reads it as JSON (field metadata and rows, paged through a kept cursor),
// runs statements through it and sends back its changes, which the provider
// turns into SQL on the dataset's table and applies in one transaction.
//
// Values travel as docs/protocol.md section 9 describes: exact decimals as
// text, date-times as local ISO text, blobs and OCTETS text as Base64.
//
// Threads: a provider, its dataset and their connection are used by one
// thread at a time (the session's calls run in order).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/json_helper.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn {

enum class TUpdateMode {
  upWhereAll,      // every field of the where list, with its old value
  upWhereChanged,  // the key fields and the fields the change touches
  upWhereKeyOnly,  // the key fields alone
};

struct TProviderOptions {
  bool poAllowCommandText = false;  // the client may send its own SQL text
  bool poUseQuoteChar = false;      // generated SQL quotes its names
  bool poRetainServerOrder = false;
};

// How one field takes part in generated SQL.
struct TProviderFlags {
  bool pfInUpdate = true;  // written by inserts and updates
  bool pfInWhere = true;   // compared in "where all"
  bool pfInKey = false;    // compared in "where key only" and "where changed"
};

// One field of a delta, as the OnUpdateData hook sees and may change it for
// the apply under way.
struct TDeltaField {
  std::string name;  // as the dataset names it
  TProviderFlags flags;
};

// The SQL type names of the protocol's field metadata.
std::string_view fieldTypeName(const fb::Column& column);

class TDataSetProvider {
 public:
  // The table's primary-key columns (catalogue names), none when unknown.
  using KeyColumns = std::function<const std::vector<std::string>*(std::string_view table)>;
  using UpdateDataHook = std::function<void(TDataSetProvider& sender, std::vector<TDeltaField>& delta)>;
  using AfterExecuteHook = std::function<void(TDataSetProvider& sender)>;

  explicit TDataSetProvider(std::string name);
  ~TDataSetProvider();
  TDataSetProvider(const TDataSetProvider&) = delete;
  TDataSetProvider& operator=(const TDataSetProvider&) = delete;

  const std::string& Name() const { return name_; }

  TProviderOptions Options;
  bool Exported = true;
  TUpdateMode UpdateMode = TUpdateMode::upWhereAll;
  // The dataset's BLOB size limit as the form gives it (-1 none). Kept for
  // the clients that ask; blobs always travel whole, since a client that
  // writes a cut value back would lose the rest.
  int MaxBlobSize = -1;
  UpdateDataHook OnUpdateData;
  AfterExecuteHook AfterExecute;
  // Marks key fields in the metadata of reads; none: no key flags.
  KeyColumns keyColumns;

  // The dataset: owned by the provider, or one that lives elsewhere (a
  // form's). It may be set, or replaced, after creation; a provider without
  // one fails every use with "Missing DataSet property".
  void setDataSet(TSQLQueryZYN* dataset);
  void setOwnedDataSet(std::unique_ptr<TSQLQueryZYN> dataset);
  TSQLQueryZYN* DataSet() const { return dataset_; }

  // Flags that a field has unless the OnUpdateData hook changes them for one
  // apply; fields without an entry have the defaults. Names ignore case.
  void setFieldFlags(std::string_view field, TProviderFlags flags);
  TProviderFlags fieldFlags(std::string_view field) const;

  // Reads. `commandText` replaces the dataset's text when not empty (only
  // with poAllowCommandText); `params` is an array of {"name", "type", "value"}.
  // `count` -1 reads every row, 0 the fields alone, N at most N rows and
  // keeps the cursor for `more` calls, which continue it and ignore the text
  // and params. A read without text and params on a dataset that is open
  // already also goes on from its current row instead of running it again.
  // Answers {"fields":[...], "rows":[[...]], "eof":bool}.
  zyn::JsonValue GetRecords(std::string_view commandText, const zyn::JsonValue& params, int count, bool more);
  // The same read answered as a streamed value (zyn::JsonValue::streamed):
  // its rows go from the cursor straight into the writer of the answer, with
  // the same bytes, and never stand as a tree. The query opens here (its
  // errors raise here) and AfterExecute runs before any row is written. The
  // answer must be written before the provider is used again: any other use,
  // or the provider's end, makes its writing raise. A writing that stops
  // part-way (the answer's limit, an error of the engine) ends the read, and
  // the next one starts from the first row.
  zyn::JsonValue StreamRecords(std::string_view commandText, const zyn::JsonValue& params, int count,
                               bool more);
  // Runs a statement that answers no rows; the rows it changed.
  uint64_t Execute(std::string_view commandText, const zyn::JsonValue& params);
  // The parameters of the text (or the dataset's): [{"name", "type":"", "value":null}].
  zyn::JsonValue GetParams(std::string_view commandText);
  // Applies a delta (an array of insert, modify and delete entries) in one
  // transaction. `maxErrors` -1 lets any number of changes fail (the rest
  // commit); N >= 0 rolls everything back once more than N fail, and stops
  // there. Answers {"errorCount":n, "errors":[{"index","op","class","message"}],
  // "committed":bool}.
  zyn::JsonValue ApplyUpdates(std::string_view commandText, const zyn::JsonValue& delta, int maxErrors);

  // Ends a kept cursor.
  void Close();

  // The table changes are written to: the first name after FROM of the
  // command text, upper-cased unless quoted. Raises EDatabaseError when the
  // text names none or selects from a stored procedure.
  static std::string tableFromCommandText(std::string_view commandText);

 private:
  TSQLQueryZYN& dataset() const;
  void useCommandText(std::string_view commandText);
  void setParams(const zyn::JsonValue& params);
  zyn::JsonValue fieldsJson(const std::vector<fb::Column>& columns) const;
  void fireAfterExecute();
  // Opens (or goes on with) a read; answers its fields.
  zyn::JsonValue startRead(std::string_view commandText, const zyn::JsonValue& params, bool more);
  void writeRecords(zyn::JsonWriter& out, const zyn::JsonValue& fields, int count);
  class Records;

  std::string name_;
  TSQLQueryZYN* dataset_ = nullptr;
  std::unique_ptr<TSQLQueryZYN> owned_;
  std::map<std::string, TProviderFlags> flags_;  // upper-cased names
  bool cursorKept_ = false;
  // Alive while the last read's answer may still be written; every other
  // use of the provider replaces or drops it.
  std::shared_ptr<const int> reading_;
};

}  // namespace zyn
