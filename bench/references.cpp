// The references measured straight through the Firebird client library
// (zyn::fb), on the same database file the server has open.

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "bench.h"
#include "database/fb.h"

namespace zyn::bench {

namespace {

using Clock = std::chrono::steady_clock;

fb::ConnectionOptions connection(const Args& args) {
  fb::ConnectionOptions o;
  o.database = args.text("db");
  o.user = "SYSDBA";
  return o;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// N connections, each running `once` in a loop for the time given; every
// execution is one transaction (read-only when asked), as an autocommitting
// server call has. The statement is prepared once.
template <class Once>
int loop(const Args& args, const std::string& sql, bool readOnly, Once once) {
  const int connections = static_cast<int>(args.integer("connections", 1));
  const double seconds = args.number("seconds", 5);
  const double warmup = args.number("warmup", 1);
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
        ready.arrive_and_wait();
        int64_t expected = 0;
        const int64_t now = Clock::now().time_since_epoch().count();
        beginNs.compare_exchange_strong(expected, now);
        const auto base = Clock::time_point(Clock::duration(beginNs.load()));
        const auto from = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
        const auto to = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
          const auto t0 = Clock::now();
          if (t0 >= to) break;
          fb::TransactionOptions options;
          options.readOnly = readOnly;
          fb::Transaction t(attachment, options);
          once(statement, t);
          t.commit();
          if (t0 >= from) {
            ++f.calls;
            f.latencies.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
          }
        }
        prepare.commit();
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

}  // namespace

// One query opened and read to its end, in a loop.
int queryLoop(const Args& args) {
  const std::string sql = args.text("sql");
  // Read-only read committed, as a query that changes nothing is best run.
  return loop(args, sql, true, [](fb::Statement& s, fb::Transaction& t) {
    auto rs = s.openCursor(t);
    while (rs.fetch()) (void)rs.getInt64(0);
  });
}

// A generator step per transaction.
int genIdLoop(const Args& args) {
  const std::string sql = "select gen_id(" + args.text("generator", "BENCH_GEN") + ", 1) from rdb$database";
  return loop(args, sql, false, [](fb::Statement& s, fb::Transaction& t) {
    auto rs = s.openCursor(t);
    rs.fetch();
    (void)rs.getInt64(0);
  });
}

// Every row of a query, every column read in its own type: rows per second.
int directFetch(const Args& args) {
  const std::string sql = args.text("sql");
  const int repeat = static_cast<int>(args.integer("repeat", 3));
  fb::Attachment attachment(connection(args));
  size_t rows = 0;
  double seconds = 0;
  for (int i = -1; i < repeat; ++i) {  // the first pass warms the cache
    const auto t0 = Clock::now();
    fb::Transaction t(attachment);
    fb::Statement s(attachment, t, sql);
    auto rs = s.openCursor(t);
    const auto& columns = rs.columns();
    size_t n = 0;
    while (rs.fetch()) {
      for (size_t c = 0; c < columns.size(); ++c) {
        switch (columns[c].type) {
          case fb::ColumnType::SmallInt:
          case fb::ColumnType::Integer:
          case fb::ColumnType::BigInt:
            if (columns[c].scale < 0) (void)rs.getMoney(c); else (void)rs.getInt64(c);
            break;
          case fb::ColumnType::Float:
          case fb::ColumnType::Double: (void)rs.getDouble(c); break;
          case fb::ColumnType::Date:
          case fb::ColumnType::Time:
          case fb::ColumnType::Timestamp: (void)rs.getDateTime(c); break;
          case fb::ColumnType::Boolean: (void)rs.getBool(c); break;
          default: (void)rs.getString(c); break;
        }
      }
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
  printValue("seconds", seconds);
  printValue("rate", static_cast<double>(rows) / seconds);
  return 0;
}

// --rows inserts into BENCH_APPLY through one prepared statement in one
// transaction, keys from --first.
int preparedInserts(const Args& args) {
  const int64_t rows = args.integer("rows", 10000);
  const int64_t first = args.integer("first", 1);
  fb::Attachment attachment(connection(args));
  const auto t0 = Clock::now();
  fb::Transaction t(attachment);
  fb::Statement s(attachment, t,
                  "insert into BENCH_APPLY (BDID, BDNOME, BDVALOR, BDDATA) values (:BDID, :BDNOME, :BDVALOR, :BDDATA)");
  for (int64_t i = 0; i < rows; ++i) {
    s.setInt64("BDID", first + i);
    s.setString("BDNOME", "Registro de teste número " + std::to_string(first + i));
    s.setString("BDVALOR", std::to_string((first + i) % 100000) + ".25");
    s.setString("BDDATA", "2026-01-15");
    s.execute(t);
  }
  t.commit();
  const double seconds = since(t0);
  printValue("rows", static_cast<double>(rows));
  printValue("seconds", seconds);
  printValue("rate", static_cast<double>(rows) / seconds);
  return 0;
}

}  // namespace zyn::bench
