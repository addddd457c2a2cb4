// The references measured straight through the Firebird client library
// (zyn::fb), on the same database the server has open: the file itself
// (embedded engine) or "host/port:path" on a Firebird server, whose
// administrator's password then comes from --password-file.

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <iostream>

#include "bench.h"
#include "common/text/br_format.h"
#include "database/fb/fb.h"

namespace zyn::bench {

namespace {

using Clock = std::chrono::steady_clock;

fb::ConnectionOptions connection(const Args& args) {
  fb::ConnectionOptions o;
  o.database = args.text("db");
  o.user = "SYSDBA";
  // A file rather than an argument: a command line is visible to everyone.
  if (const std::string file = args.text("password-file"); !file.empty()) {
    std::ifstream in(file);
    std::getline(in, o.password);
  }
  return o;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// How a loop's executions meet transactions.
enum class Transactions {
  PerExecution,  // one per execution, committed: an autocommitting call
  Kept,          // one for the whole run, committed at its end
};

Transactions transactionsOf(const Args& args) {
  const std::string mode = args.text("transaction", "each");
  if (mode == "each") return Transactions::PerExecution;
  if (mode == "kept") return Transactions::Kept;
  throw std::invalid_argument("--transaction is each or kept");
}

// N connections, each running `once` in a loop for the time given, the
// statement prepared once.
template <class Once>
int loop(const Args& args, const std::string& sql, bool readOnly, Once once) {
  const int connections = static_cast<int>(args.integer("connections", 1));
  const double seconds = args.number("seconds", 5);
  const double warmup = args.number("warmup", 1);
  const Transactions transactions = transactionsOf(args);
  std::vector<Figures> figures(connections);
  std::latch ready(connections);
  std::vector<std::thread> threads;
  std::atomic<int64_t> beginNs{0};
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      Figures& f = figures[c];
      try {
        fb::Attachment attachment(connection(args));
        fb::Transaction prepare(attachment);
        fb::Statement statement(attachment, prepare, sql);
        prepare.commit();
        fb::TransactionOptions options;
        options.readOnly = readOnly;
        std::unique_ptr<fb::Transaction> kept;
        if (transactions == Transactions::Kept) kept = std::make_unique<fb::Transaction>(attachment, options);
        ready.arrive_and_wait();
        int64_t expected = 0;
        const int64_t now = Clock::now().time_since_epoch().count();
        beginNs.compare_exchange_strong(expected, now);
        const auto base = Clock::time_point(Clock::duration(beginNs.load()));
        const auto from =
            base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
        const auto to =
            from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
          const auto t0 = Clock::now();
          if (t0 >= to) break;
          if (kept) {
            once(statement, *kept);
          } else {
            fb::Transaction t(attachment, options);
            once(statement, t);
            t.commit();
          }
          if (t0 >= from) {
            ++f.calls;
            f.latencies.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
          }
        }
        if (kept) kept->commit();
      } catch (const std::exception& e) {
        ++f.errors;
        f.firstError = e.what();
        ready.count_down();
      }
    });
  }
  for (auto& t : threads) t.join();
  Figures all;
  all.seconds = seconds;
  for (auto& f : figures) all.add(f);
  printFigures("", all);
  return all.errors == 0 ? 0 : 1;
}

// A column's value as the text a dataset answer carries (docs/protocol.md,
// section 9.1); what the provider must convert at least.
std::string valueText(const fb::ResultSet& rs, const fb::Column& column, size_t c) {
  if (rs.isNull(c)) return {};
  switch (column.type) {
    case fb::ColumnType::SmallInt:
    case fb::ColumnType::Integer:
    case fb::ColumnType::BigInt: return column.scale < 0 ? *rs.getString(c) : std::to_string(*rs.getInt64(c));
    case fb::ColumnType::Date: return br::formatIso(*rs.getDateTime(c)).substr(0, 10);
    case fb::ColumnType::Time: return br::formatIso(*rs.getDateTime(c)).substr(11);
    case fb::ColumnType::Timestamp: return br::formatIso(*rs.getDateTime(c));
    case fb::ColumnType::Boolean: return *rs.getBool(c) ? "true" : "false";
    default: return *rs.getString(c);
  }
}

}  // namespace

// One query opened and read to its end, in a loop; read-only read
// committed, as a query that changes nothing is best run.
int queryLoop(const Args& args) {
  const std::string sql = args.text("sql");
  return loop(args, sql, true, [](fb::Statement& s, fb::Transaction& t) {
    auto rs = s.openCursor(t);
    while (rs.fetch()) (void)rs.getInt64(0);
  });
}

// A generator step per execution: with --transaction each one commit per
// key (what the services under the global section pay), with kept none
// (what the generator-based services pay).
int genIdLoop(const Args& args) {
  const std::string sql = "select gen_id(" + args.text("generator", "BENCH_GEN") + ", 1) from rdb$database";
  return loop(args, sql, false, [](fb::Statement& s, fb::Transaction& t) {
    auto rs = s.openCursor(t);
    rs.fetch();
    (void)rs.getInt64(0);
  });
}

// Every row of a query, every value converted to its text: rows per second.
int directFetch(const Args& args) {
  const std::string sql = args.text("sql");
  const int repeat = static_cast<int>(args.integer("repeat", 3));
  fb::Attachment attachment(connection(args));
  size_t rows = 0;
  size_t bytes = 0;
  double seconds = 0;
  for (int i = -1; i < repeat; ++i) {  // the first pass warms the cache
    const auto t0 = Clock::now();
    fb::Transaction t(attachment);
    fb::Statement s(attachment, t, sql);
    auto rs = s.openCursor(t);
    const auto& columns = rs.columns();
    size_t n = 0;
    while (rs.fetch()) {
      for (size_t c = 0; c < columns.size(); ++c) bytes += valueText(rs, columns[c], c).size();
      ++n;
    }
    rs.close();
    t.commit();
    if (i >= 0) {
      rows += n;
      seconds += since(t0);
    }
  }
  printValue("rows", static_cast<double>(rows));
  printValue("text_bytes", static_cast<double>(bytes));
  printValue("seconds", seconds);
  printValue("rate", static_cast<double>(rows) / seconds);
  return 0;
}

// --rows inserts into BENCH_APPLY through one prepared statement in one
// transaction, keys from --first, each under a savepoint of its own, as an
// apply undoes a failed change alone.
int preparedInserts(const Args& args) {
  const int64_t rows = args.integer("rows", 10000);
  const int64_t first = args.integer("first", 1);
  fb::Attachment attachment(connection(args));
  const auto t0 = Clock::now();
  fb::Transaction t(attachment);
  fb::Statement s(
      attachment, t,
      "insert into BENCH_APPLY (BDID, BDNOME, BDVALOR, BDDATA) values (:BDID, :BDNOME, :BDVALOR, :BDDATA)");
  fb::Statement savepoint(attachment, t, "savepoint BENCH_ROW");
  fb::Statement release(attachment, t, "release savepoint BENCH_ROW only");
  for (int64_t i = 0; i < rows; ++i) {
    savepoint.execute(t);
    s.setInt64("BDID", first + i);
    s.setString("BDNOME", "Registro de teste número " + std::to_string(first + i));
    s.setString("BDVALOR", std::to_string((first + i) % 100000) + ".25");
    s.setString("BDDATA", "2026-01-15");
    s.execute(t);
    release.execute(t);
  }
  t.commit();
  const double seconds = since(t0);
  printValue("rows", static_cast<double>(rows));
  printValue("seconds", seconds);
  printValue("rate", static_cast<double>(rows) / seconds);
  return 0;
}

// The engine's own cost of a session's attachment, measured outside the
// server: --attachments N attachments opened one after the other on this
// thread, each running what a module session runs on its own connection
// (the binding's three reads, then a provider's first 50 rows, whose
// statement stays prepared as the provider keeps it), held open. Resident
// memory of this process before and after, per attachment.
int attachHold(const Args& args) {
  const int n = static_cast<int>(args.integer("attachments", 200));
  const std::string providerSql = args.text("sql", "select first 50 * from BENCH_ROWS");
  auto rss = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
    return 0LL;
  };
  struct Held {
    std::unique_ptr<fb::Attachment> attachment;
    std::unique_ptr<fb::Statement> provider;
  };
  std::vector<Held> held;
  held.reserve(static_cast<size_t>(n));
  auto read = [](fb::Attachment& a, fb::Statement& s) {
    fb::Transaction t(a);
    auto rs = s.openCursor(t);
    const auto& columns = rs.columns();
    while (rs.fetch())
      for (size_t c = 0; c < columns.size(); ++c) (void)valueText(rs, columns[c], c);
    rs.close();
    t.commit();
  };
  // One attachment first, so the engine's start-up cost is not counted.
  {
    fb::Attachment warm(connection(args));
    fb::Transaction t(warm);
    fb::Statement s(warm, t, providerSql);
    t.commit();
    read(warm, s);
  }
  const long long before = rss();
  int failures = 0;
  std::string firstError;
  for (int i = 0; i < n; ++i) {
    try {
      Held h;
      h.attachment = std::make_unique<fb::Attachment>(connection(args));
      fb::Attachment& a = *h.attachment;
      for (const char* sql :
           {"select current_connection from rdb$database", "select BDBASETESTE from TUPDATE"}) {
        fb::Transaction t(a);
        fb::Statement s(a, t, sql);
        t.commit();
        read(a, s);
      }
      try {  // refused by Firebird 3 (no CURRENT_INSTANCE), as in the server
        fb::Transaction t(a);
        fb::Statement s(a, t,
                        "select mon$server_pid as PID, CURRENT_INSTANCE() as TID from MON$ATTACHMENTS where "
                        "mon$attachment_id=current_connection");
      } catch (const fb::FbError&) {
      }
      {
        fb::Transaction t(a);
        h.provider = std::make_unique<fb::Statement>(a, t, providerSql);
        t.commit();
      }
      read(a, *h.provider);
      held.push_back(std::move(h));
    } catch (const std::exception& e) {
      if (failures++ == 0) firstError = e.what();
    }
  }
  const long long after = rss();
  printValue("attachments", static_cast<double>(held.size()));
  printValue("rss_before_kib", static_cast<double>(before));
  printValue("rss_after_kib", static_cast<double>(after));
  printValue("per_attachment_kib",
             held.empty() ? 0.0 : static_cast<double>(after - before) / static_cast<double>(held.size()));
  printValue("failures", static_cast<double>(failures));
  if (!firstError.empty()) printValue("first_error", firstError);
  std::cout.flush();
  std::this_thread::sleep_for(std::chrono::duration<double>(args.number("seconds", 0)));
  return failures == 0 ? 0 : 1;
}

}  // namespace zyn::bench
