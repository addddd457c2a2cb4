// The load client over the project's C++ client: many sessions, each one
// connection on a thread of its own, calling as fast as answers come.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench.h"
#include "rpc/client.h"
#include "rpc/protocol.h"

namespace zyn::bench {

using Clock = std::chrono::steady_clock;

// Tokens before `first`, and tokens not starting with "--" that are not taken as a value, are
// skipped. A name followed by another "--" token, or by the end, reads "1": "--collect --port 9"
// gives collect=1 and port=9. A name given twice keeps its last value.
Args::Args(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    std::string name = argv[i];
    if (!name.starts_with("--")) continue;
    name = name.substr(2);
    if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
      values_[name] = argv[++i];
    } else {
      values_[name] = "1";
    }
  }
}

std::string Args::text(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}
int64_t Args::integer(const std::string& name, int64_t fallback) const {
  auto it = values_.find(name);
  // std::stoll and std::stod throw on a value that is not a number: "--port x" raises
  // std::invalid_argument instead of falling back.
  return it == values_.end() ? fallback : std::stoll(it->second);
}
double Args::number(const std::string& name, double fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : std::stod(it->second);
}

void printValue(const std::string& name, double value) { std::cout << name << "=" << value << "\n"; }
void printValue(const std::string& name, const std::string& value) {
  std::cout << name << "=" << value << "\n";
}

void Figures::add(const Figures& other) {
  calls += other.calls;
  errors += other.errors;
  latencies.insert(latencies.end(), other.latencies.begin(), other.latencies.end());
  // Keeps the first non-empty error in merge order. seconds is not merged, so the caller sets it
  // on the total.
  if (firstError.empty()) firstError = other.firstError;
}

// Sorts the latencies in place, which is why the figures are taken by non-const reference.
void printFigures(const std::string& prefix, Figures& f) {
  std::sort(f.latencies.begin(), f.latencies.end());
  auto pct = [&](double p) -> double {
    if (f.latencies.empty()) return 0;
    // Nearest-rank percentile, the smallest sample with at least p of all samples at or below it.
    // With 200 samples, p=0.99 gives ceil(198)-1 = index 197 and p=0.50 gives index 99. The min
    // keeps a rounding excess of p*size inside the vector.
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(f.latencies.size()))) - 1;
    return f.latencies[std::min(i, f.latencies.size() - 1)];
  };
  printValue(prefix + "calls", static_cast<double>(f.calls));
  printValue(prefix + "errors", static_cast<double>(f.errors));
  // The rate divides the counted calls by the nominal seconds the caller set, not by measured wall
  // time.
  printValue(prefix + "rate", f.seconds > 0 ? static_cast<double>(f.calls) / f.seconds : 0);
  printValue(prefix + "p50_us", pct(0.50));
  printValue(prefix + "p99_us", pct(0.99));
  if (!f.firstError.empty()) printValue(prefix + "first_error", f.firstError);
}

namespace {

// Only the first line of --key-file is used. A missing or unreadable file gives an empty key.
std::string readKey(const Args& args) {
  std::ifstream in(args.text("key-file"));
  std::string key;
  std::getline(in, key);
  return key;
}

// The session number makes each session's user, computer and process properties distinct. The same
// number always gives the same properties.
rpc::ClientOptions clientOptions(const Args& args, int number) {
  rpc::ClientOptions o;
  o.host = "127.0.0.1";  // loopback only
  o.port = static_cast<uint16_t>(args.integer("port", 2211));
  o.user = args.text("user", "administrador");
  o.password = readKey(args);
  o.connectTimeout = std::chrono::milliseconds(30'000);
  o.properties = {{"client_currentuser", "bench" + std::to_string(number)},
                  {"client_computer", "BENCH" + std::to_string(number)},
                  {"client_ip", "127.0.0.1"},
                  {"remoteProcess_and_PID", "Bench.exe;" + std::to_string(10000 + number)}};
  return o;
}

std::vector<JsonValue> parseParams(const std::string& text) {
  // An empty --params reads as "[]", that is, a call with no parameters.
  auto parsed = JsonValue::parse(text.empty() ? "[]" : text);
  if (!parsed || !parsed->isArray()) throw std::invalid_argument("--params must be a JSON array");
  return parsed->elements();
}

// The errors of one worker: counted, the first text kept.
void noteError(Figures& f, const std::exception& e) {
  ++f.errors;
  if (f.firstError.empty()) f.firstError = e.what();
}

}  // namespace

// N sessions call one method for the given time; latencies count after the
// warm-up. With --collect the last element of every answer is a key, and
// keys handed out twice are counted.
int tcpLoad(const Args& args) {
  const int sessions = static_cast<int>(args.integer("sessions", 16));
  const double seconds = args.number("seconds", 10);
  const double warmup = args.number("warmup", 1);
  const std::string className = args.text("class", "TZYNMetodos");
  const std::string method = args.text("method", "GetCodigoAlteracoesGlobais");
  const std::vector<JsonValue> params = parseParams(args.text("params", "[]"));
  const bool collect = args.integer("collect", 0) != 0;

  // Each session writes only its own Figures and key vector, so the threads share no counters and
  // need no lock while calling.
  std::vector<Figures> figures(sessions);
  std::vector<std::vector<int64_t>> keys(sessions);
  std::latch connected(sessions);
  std::vector<std::thread> threads;
  // begin and end are fixed once, by whichever thread calls times() first after the latch. Slow
  // connects therefore take neither warm-up nor measured time, and every session shares one
  // window.
  Clock::time_point begin, end;
  std::mutex timesMutex;
  bool timesSet = false;
  auto times = [&] {
    std::lock_guard lock(timesMutex);
    if (!timesSet) {
      begin =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
      end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      timesSet = true;
    }
    return std::pair{begin, end};
  };
  for (int s = 0; s < sessions; ++s) {
    // s is captured by value so each thread keeps its own index. Everything else is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, s] {
      Figures& f = figures[s];
      std::unique_ptr<rpc::RpcClient> client;
      try {
        client = std::make_unique<rpc::RpcClient>(clientOptions(args, s));
      } catch (const std::exception& e) {
        noteError(f, e);
      }
      // Every thread arrives here, including those whose connect failed, so the latch count of
      // sessions is reached. A thread without a client then leaves at once.
      connected.arrive_and_wait();
      if (!client) return;
      const auto [from, to] = times();
      // Room for 65536 samples is reserved so that vector growth stays out of the timed loop for
      // most runs.
      f.latencies.reserve(1 << 16);
      for (;;) {
        const auto t0 = Clock::now();
        if (t0 >= to) break;
        try {
          auto r = client->call(className, method, params);
          // Keys are kept only from calls started after warm-up, the same calls the latency
          // figures count.
          if (collect && !r.empty() && t0 >= from) keys[s].push_back(std::stoll(r.back().text()));
        } catch (const std::exception& e) {
          noteError(f, e);
          // An error on a live connection is counted and the loop goes on. A dropped connection
          // ends this session, since the client is not reopened.
          if (!client->connected()) break;
          continue;
        }
        const auto t1 = Clock::now();
        if (t0 >= from) {
          ++f.calls;
          f.latencies.push_back(
              static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  Figures all;
  all.seconds = seconds;
  for (auto& f : figures) all.add(f);
  printFigures("", all);
  if (collect) {
    std::vector<int64_t> merged;
    for (auto& k : keys) merged.insert(merged.end(), k.begin(), k.end());
    std::sort(merged.begin(), merged.end());
    // After the sort, unique leaves the distinct keys in front, and the rest are keys handed out
    // more than once: keys 5, 5, 5, 7 give keys=4 and duplicate_keys=2.
    const auto distinct = static_cast<size_t>(std::unique(merged.begin(), merged.end()) - merged.begin());
    printValue("keys", static_cast<double>(merged.size()));
    printValue("duplicate_keys", static_cast<double>(merged.size() - distinct));
  }
  // Exit status 1 when any error, failed connects included, was counted.
  return all.errors == 0 ? 0 : 1;
}

namespace {

// A run-time provider of a module; freed when done.
class Provider {
 public:
  // Asks the module for a provider name and throws on an empty one. Since the constructor then
  // does not finish, the destructor does not run and FreeProviderName is not sent.
  Provider(rpc::RpcClient& client, std::string module) : client_(client), module_(std::move(module)) {
    auto r = client_.call(module_, "GetProviderName",
                          {JsonValue::string(""), JsonValue::string(""), JsonValue::boolean(false)});
    name_ = r.back().text();
    if (name_.empty()) throw std::runtime_error("module " + module_ + " has no datasets");
  }
  // The name is freed only while the connection is up. Any error is swallowed so the destructor
  // never throws, including during unwinding.
  ~Provider() {
    try {
      if (client_.connected())
        client_.call(module_, "FreeProviderName", {JsonValue::string(""), JsonValue::string(name_)});
    } catch (...) {
    }
  }
  // Rows of one read and whether the cursor reached the end.
  std::pair<size_t, bool> read(const std::string& sql, int64_t count, bool more = false) {
    // The count is passed through unchanged. The callers use -1 to read the whole table, 50 or 10
    // for partial reads, and 0 before an apply.
    auto r = client_.call(module_, "AS_GetRecords",
                          {JsonValue::string(name_), JsonValue::string(sql), JsonValue(),
                           JsonValue::number(count), JsonValue::boolean(more)});
    const JsonValue& packet = r.back();
    const JsonValue* rows = packet.find("rows");
    const JsonValue* eof = packet.find("eof");
    // A missing or mistyped rows field counts as 0 rows, and a missing or non-boolean eof reads as
    // false.
    return {rows && rows->isArray() ? rows->elements().size() : 0, eof && eof->isBoolean() && eof->asBool()};
  }
  JsonValue apply(const std::string& sql, JsonValue delta) {
    auto r = client_.call(
        module_, "AS_ApplyUpdates",
        {JsonValue::string(name_), JsonValue::string(sql), std::move(delta), JsonValue::number(int64_t{-1})});
    // The last element of the answer is returned whole. applyInserts reads errorCount from it.
    return r.back();
  }

 private:
  rpc::RpcClient& client_;
  std::string module_;
  std::string name_;
};

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

// Opens N sessions, warms each with one query and one provider read (--module
// "" leaves the read out) and holds them until the time is up; "ready=1" is
// printed once every session is open.
int holdSessions(const Args& args) {
  const int sessions = static_cast<int>(args.integer("sessions", 200));
  const std::string module = args.text("module", "TZYN");
  const double seconds = args.number("seconds", 10);
  std::vector<std::unique_ptr<rpc::RpcClient>> clients(sessions);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  // 16 threads open the sessions in stripes: worker w takes w, w+16, w+32 and so on. With 200
  // sessions, workers 0 to 7 open 13 each and the others 12.
  const int workers = 16;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int s = w; s < sessions; s += workers) {
        try {
          clients[s] = std::make_unique<rpc::RpcClient>(clientOptions(args, s));
          clients[s]->call("TZYNMetodos", "GetCodigoPersonalizacao", {});
          // The temporary Provider is destroyed at the end of this statement, which frees its
          // name, while the session itself stays open.
          if (!module.empty()) Provider(*clients[s], module).read("select first 50 * from BENCH_ROWS", -1);
        } catch (const std::exception& e) {
          // failed++ returns the old value, so only one thread prints a failure. The text goes to
          // stderr, away from the name=value lines.
          if (failed++ == 0) std::cerr << "session " << s << ": " << e.what() << "\n";
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  printValue("open_failures", static_cast<double>(failed.load()));
  // "ready=1" is printed even when some sessions failed; open_failures says how many.
  printValue("ready", "1");
  std::cout.flush();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Clearing the vector closes every held session before the exit status is returned.
  clients.clear();
  return failed == 0 ? 0 : 1;
}

namespace {

// A session over a plain socket, for the one figure where the client's own
// decoding must not count: an answer can be read as bytes and dropped.
class RawSession {
 public:
  explicit RawSession(const Args& args) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(args.integer("port", 2211)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    // The socket is closed here before throwing, because the destructor does not run when a
    // constructor throws.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The same user, key and properties as session 0 of the RpcClient-based commands.
    const rpc::ClientOptions o = clientOptions(args, 0);
    // The client preamble and connect frame go out before anything is read. Then the server's
    // fixed-size preamble is read whole, followed by one frame that must decode as
    // ConnectedMessage, or construction throws.
    send(rpc::encodePreamble());
    send(rpc::encodeFrame(
        rpc::encodeMessage(rpc::ClientMessage{rpc::ConnectMessage{o.user, o.password, o.properties}})));
    std::string preamble(rpc::kPreambleSize, '\0');
    receive(preamble.data(), preamble.size());
    if (!std::holds_alternative<rpc::ConnectedMessage>(rpc::decodeServerMessage(readFrame())))
      throw std::runtime_error("the session was refused");
  }
  ~RawSession() { ::close(fd_); }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  std::vector<JsonValue> call(const std::string& className, const std::string& method,
                              std::vector<JsonValue> params) {
    sendCall(className, method, std::move(params));
    rpc::ServerMessage answer = rpc::decodeServerMessage(readFrame());
    // Answers are read strictly in order, one per call, so the answer's id is not compared with
    // the call's.
    if (auto* result = std::get_if<rpc::ResultMessage>(&answer)) return std::move(result->result);
    if (auto* error = std::get_if<rpc::ErrorMessage>(&answer)) throw std::runtime_error(error->error);
    throw std::runtime_error("unexpected answer");
  }

  // The answer's bytes read and dropped; its length. An answer short enough
  // to be an error is decoded, and an error raises.
  size_t callDiscarding(const std::string& className, const std::string& method,
                        std::vector<JsonValue> params) {
    sendCall(className, method, std::move(params));
    const size_t length = readLength();
    // Answers under 4096 bytes are read and decoded, so an error answer still raises, and a short
    // result is dropped after decoding. Longer answers are drained without decoding.
    if (length < 4096) {
      std::string frame(length, '\0');
      receive(frame.data(), length);
      rpc::ServerMessage answer = rpc::decodeServerMessage(frame);
      if (auto* error = std::get_if<rpc::ErrorMessage>(&answer)) throw std::runtime_error(error->error);
      return length;
    }
    // A 64 KiB stack buffer is reused for each chunk. Each recv asks for at most the bytes left,
    // so no byte of a later frame is consumed.
    char buffer[64 * 1024];
    size_t left = length;
    while (left > 0) {
      const ssize_t n = ::recv(fd_, buffer, std::min(left, sizeof buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("the connection closed");
      left -= static_cast<size_t>(n);
    }
    return length;
  }

 private:
  void sendCall(const std::string& className, const std::string& method, std::vector<JsonValue> params) {
    // Ids start at 1 and rise by one per call on this session.
    send(rpc::encodeFrame(rpc::encodeMessage(
        rpc::ClientMessage{rpc::CallMessage{nextId_++, className, method, std::move(params)}})));
  }
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Short writes
      // loop until every byte is out.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("send failed");
      done += static_cast<size_t>(n);
    }
  }
  void receive(char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(fd_, data + done, size - done, 0);
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 means the peer closed before size bytes arrived, which is reported as a
      // closed connection.
      if (n <= 0) throw std::runtime_error("the connection closed");
      done += static_cast<size_t>(n);
    }
  }
  size_t readLength() {
    unsigned char header[rpc::kFrameHeaderSize];
    receive(reinterpret_cast<char*>(header), sizeof header);
    // The first four header bytes hold the frame length, most significant first: bytes 00 00 01 00
    // give 256.
    return (size_t{header[0]} << 24) | (size_t{header[1]} << 16) | (size_t{header[2]} << 8) | header[3];
  }
  std::string readFrame() {
    std::string frame(readLength(), '\0');
    receive(frame.data(), frame.size());
    return frame;
  }

  int fd_ = -1;
  uint64_t nextId_ = 1;
};

}  // namespace

// Reads a whole table through a provider, --repeat times: rows per second.
// With --discard the client reads each answer's bytes and drops them (the
// server's own work); without it the client decodes every answer.
int providerRead(const Args& args) {
  const std::string sql = args.text("sql", "select * from BENCH_ROWS");
  const int repeat = static_cast<int>(args.integer("repeat", 3));
  const std::string module = args.text("module", "TZYN");
  // The --discard path runs entirely over a RawSession. It gets the provider name, makes one
  // decoded read to count rows, then makes repeat timed reads whose answers are drained.
  if (args.integer("discard", 0) != 0) {
    RawSession session(args);
    const std::string name =
        session
            .call(module, "GetProviderName",
                  {JsonValue::string(""), JsonValue::string(""), JsonValue::boolean(false)})
            .back()
            .text();
    auto read = [&](int64_t count) {
      return std::vector<JsonValue>{JsonValue::string(name), JsonValue::string(sql), JsonValue(),
                                    JsonValue::number(count), JsonValue::boolean(false)};
    };
    // The rows of one read, counted once from a decoded answer (which also
    // warms the engine's cache).
    const JsonValue packet = session.call(module, "AS_GetRecords", read(-1)).back();
    const JsonValue* counted = packet.find("rows");
    // The reported rows are this one decoded read's count times repeat. The drained reads are not
    // counted themselves.
    const size_t perRead = counted && counted->isArray() ? counted->elements().size() : 0;
    size_t bytes = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < repeat; ++i) bytes += session.callDiscarding(module, "AS_GetRecords", read(-1));
    // The timed span covers only the drained reads, not the counting read or FreeProviderName.
    const double s = since(t0);
    session.call(module, "FreeProviderName", {JsonValue::string(""), JsonValue::string(name)});
    printValue("rows", static_cast<double>(perRead * static_cast<size_t>(repeat)));
    // The mean length per timed answer, taken from its frame header, header bytes not included.
    printValue("answer_bytes", static_cast<double>(bytes) / repeat);
    printValue("seconds", s);
    printValue("rate", static_cast<double>(perRead * static_cast<size_t>(repeat)) / s);
    return 0;
  }
  rpc::RpcClient client(clientOptions(args, 0));
  Provider provider(client, module);
  // A 10-row read, outside the timing.
  provider.read(sql, 10);  // prepares and warms the engine's cache
  size_t rows = 0;
  const auto t0 = Clock::now();
  // Each timed read asks for every row with count -1, and rows sums what each answer held.
  for (int i = 0; i < repeat; ++i) rows += provider.read(sql, -1).first;
  const double s = since(t0);
  printValue("rows", static_cast<double>(rows));
  printValue("seconds", s);
  printValue("rate", static_cast<double>(rows) / s);
  return 0;
}

// One apply of --rows inserts into BENCH_APPLY, keys from --first.
int applyInserts(const Args& args) {
  const int64_t rows = args.integer("rows", 10000);
  const int64_t first = args.integer("first", 1);
  rpc::RpcClient client(clientOptions(args, 0));
  Provider provider(client, args.text("module", "TZYN"));
  // Done before the timer starts, so preparing the provider is not part of the apply rate.
  provider.read("select * from BENCH_APPLY", 0);  // the table the apply writes
  JsonValue delta = JsonValue::array();
  for (int64_t i = 0; i < rows; ++i) {
    JsonValue row = JsonValue::object();
    row.add("BDID", JsonValue::number(first + i));
    row.add("BDNOME", JsonValue::string("Registro de teste número " + std::to_string(first + i)));
    // BDVALOR is the key modulo 100000 with ".25" appended, as text: key 123456 gives "23456.25".
    row.add("BDVALOR", JsonValue::string(std::to_string((first + i) % 100000) + ".25"));
    row.add("BDDATA", JsonValue::string("2026-01-15"));
    JsonValue entry = JsonValue::object();
    entry.add("op", JsonValue::string("insert"));
    entry.add("new", std::move(row));
    delta.append(std::move(entry));
  }
  const auto t0 = Clock::now();
  // The apply is sent with empty SQL. The time covers encoding the delta, the round trip and the
  // server's work.
  JsonValue answer = provider.apply("", std::move(delta));
  const double s = since(t0);
  const JsonValue* errors = answer.find("errorCount");
  printValue("rows", static_cast<double>(rows));
  printValue("seconds", s);
  printValue("rate", static_cast<double>(rows) / s);
  printValue("apply_errors", errors ? errors->text() : std::string("?"));
  // Exit 0 only when errorCount is present and reads "0". A missing field prints "?" and fails.
  return errors && errors->text() == "0" ? 0 : 1;
}

namespace {

// CPU seconds the process has used (user and system), from /proc; -1 when
// it cannot be read.
double processCpuSeconds(int64_t pid) {
  // A process that does not exist leaves stat empty, so no ')' is found and -1 is returned.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command name, which may hold blanks: the 14th and
  // 15th of the line are utime and stime.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // substr(close + 2) skips ") ", so the first field read is field 3 of the line, and the loop
  // numbers fields from there.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // utime and stime are counted in clock ticks; dividing by _SC_CLK_TCK gives seconds: 250 ticks
  // at 100 per second is 2.5.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

namespace {

// The first answer to a "connect" over a plain socket from the loopback
// address `from`, as a client behind another address makes it.
rpc::ServerMessage connectFrom(const std::string& from, uint16_t port, const std::string& user,
                               const std::string& key) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Closes the socket on every return and throw path of this function.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The bind uses port 0, since sin_port is still zero, so only the source address is chosen. The
  // same struct is then reused for the destination.
  if (::inet_pton(AF_INET, from.c_str(), &address.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot send from " + from);
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("connect failed");
  const std::string bytes =
      rpc::encodePreamble() +
      rpc::encodeFrame(rpc::encodeMessage(rpc::ClientMessage{rpc::ConnectMessage{user, key, {}}}));
  // Preamble and connect frame go out in one send, and a short send counts as failure.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("send failed");
  rpc::FrameDecoder decoder;
  std::vector<std::string> frames;
  char buffer[4096];
  // Reads until the decoder yields at least one complete frame. A close before that throws.
  while (frames.empty()) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("closed without an answer");
    decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
  }
  // Only the first frame is decoded; anything after it is dropped with the socket.
  return rpc::decodeServerMessage(frames.front());
}

// One guess from `from`: true when it was refused, as a guess is.
bool guessFrom(const std::string& from, uint16_t port, const std::string& user, const std::string& key) {
  return std::holds_alternative<rpc::ErrorMessage>(connectFrom(from, port, user, key));
}

}  // namespace

// A legitimate log-on's time (--logins of them, one after the other), first
// alone, then while --guessers clients guess keys of --guess-user without
// pause, each guess on a connection of its own as a guessing client makes
// them. The guessers start --warmup seconds before the measured log-ons;
// the guesses answered and, with --pid, the server's CPU seconds count
// while those log-ons run. With --new-names 1 every guess names a user
// never seen (each costs a full key check, as an unknown name does on
// purpose); --guess-from sends the guesses from another loopback address
// (127.0.0.2), as clients behind one other address, and --login-from the
// measured log-ons (the same address: an office behind the address of a
// guessing flood, its user known there from the log-ons alone).
int loginWhileGuessing(const Args& args) {
  const int logins = static_cast<int>(args.integer("logins", 5));
  const int guessers = static_cast<int>(args.integer("guessers", 16));
  const double warmup = args.number("warmup", 5);
  const std::string guessUser = args.text("guess-user", "intruso");
  const bool newNames = args.integer("new-names", 0) != 0;
  const std::string guessFromAddress = args.text("guess-from", "");
  const std::string loginFromAddress = args.text("login-from", "");
  const int64_t pid = args.integer("pid", 0);

  // Runs the log-ons one after the other on this thread. Each time includes closing the
  // connection, since the client or socket is gone before the time is taken.
  auto measure = [&](Figures& f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < logins; ++i) {
      const auto c0 = Clock::now();
      try {
        if (loginFromAddress.empty()) {
          // Constructed only to log on. It is destroyed at the end of the block, inside the timed
          // span.
          rpc::RpcClient client(clientOptions(args, i));
        } else {
          const rpc::ClientOptions o = clientOptions(args, i);
          const rpc::ServerMessage answer = connectFrom(loginFromAddress, o.port, o.user, o.password);
          // A refusal on the raw path throws, so it counts as an error just like a failed
          // RpcClient connect.
          if (const auto* refusal = std::get_if<rpc::ErrorMessage>(&answer))
            throw std::runtime_error(refusal->error);
        }
        ++f.calls;
        f.latencies.push_back(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c0).count()));
      } catch (const std::exception& e) {
        noteError(f, e);
      }
    }
    f.seconds = since(t0);
  };
  Figures idle;
  measure(idle);

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> refused{0}, failed{0};
  std::vector<std::thread> threads;
  for (int g = 0; g < guessers; ++g) {
    threads.emplace_back([&, g] {
      // Each guesser has a fixed seed of its own, so runs repeat the same keys: guesser 0 seeds 7,
      // guesser 1 seeds 104736.
      std::mt19937_64 random(static_cast<uint64_t>(g) * 104729u + 7);
      for (uint64_t n = 0; !stop; ++n) {
        rpc::ClientOptions o = clientOptions(args, 1000 + g);
        // With --new-names, guesser 3's 42nd guess names the user "intruso-3-41" when --guess-user
        // keeps its default.
        o.user = newNames ? guessUser + "-" + std::to_string(g) + "-" + std::to_string(n) : guessUser;
        o.password = "palpite-" + std::to_string(random());
        try {
          if (!guessFromAddress.empty()) {
            // On this path an answer that is not an error counts as failed, as does a thrown
            // exception through the catch below.
            if (guessFrom(guessFromAddress, o.port, o.user, o.password)) {
              ++refused;
            } else {
              ++failed;
            }
            continue;
          }
          rpc::RpcClient client(o);
        } catch (const rpc::RemoteException&) {
          ++refused;
        } catch (const std::exception&) {
          ++failed;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
  }
  // The guessers run for --warmup seconds before the CPU and refusal counts are first read.
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const double cpu0 = pid > 0 ? processCpuSeconds(pid) : -1;
  // Guesses are counted only between the two reads of refused, that is, while the measured log-ons
  // run.
  const uint64_t refused0 = refused;
  Figures attack;
  measure(attack);
  const uint64_t guesses = refused - refused0;
  const double cpu1 = pid > 0 ? processCpuSeconds(pid) : -1;
  stop = true;
  for (auto& t : threads) t.join();

  printFigures("idle_", idle);
  printFigures("attack_", attack);
  printValue("guesses", static_cast<double>(guesses));
  // The guess rate divides by the measured log-ons' wall time, the same span the guesses were
  // counted over.
  printValue("guess_rate", static_cast<double>(guesses) / attack.seconds);
  printValue("guess_failures", static_cast<double>(failed.load()));
  printValue("measured_seconds", attack.seconds);
  if (cpu0 >= 0 && cpu1 >= 0) printValue("server_cpu_seconds", cpu1 - cpu0);
  // The exit status depends only on the legitimate log-ons. Guess failures are printed but do not
  // fail the run.
  return idle.errors == 0 && attack.errors == 0 ? 0 : 1;
}

// The soak: N sessions for the given time, each cycling through key
// services and provider reads and reconnecting every --reconnect calls.
// Keys handed out twice per service and parent values are counted at the end.
int soak(const Args& args) {
  const int sessions = static_cast<int>(args.integer("sessions", 200));
  const double seconds = args.number("seconds", 600);
  const int reconnect = static_cast<int>(args.integer("reconnect", 100));
  const std::string module = args.text("module", "TZYN");
  const auto end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  struct Worker {
    Figures figures;
    std::map<std::string, std::vector<int64_t>> keys;  // service|parent -> keys
    uint64_t rows = 0;
    uint64_t sessionsOpened = 0;
  };
  std::vector<Worker> workers(sessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < sessions; ++s) {
    threads.emplace_back([&, s] {
      Worker& w = workers[s];
      std::mt19937 random(static_cast<unsigned>(s) * 7919u + 1);
      // Session s starts s*10 ms late, so 200 sessions spread their first connects over about two
      // seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(s * 10));  // a staggered start
      while (Clock::now() < end) {
        std::unique_ptr<rpc::RpcClient> client;
        try {
          client = std::make_unique<rpc::RpcClient>(clientOptions(args, s));
          ++w.sessionsOpened;
        } catch (const std::exception& e) {
          noteError(w.figures, e);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          continue;
        }
        // A session ends after --reconnect calls, at the end time, or when its connection drops.
        // The outer loop then opens a new one while time remains.
        for (int n = 0; n < reconnect && Clock::now() < end && client->connected(); ++n) {
          const auto t0 = Clock::now();
          try {
            // Each call picks one of four kinds by random() % 4: three key services whose last
            // answer element is parsed as an integer key, and one 50-row provider read.
            switch (random() % 4) {
              case 0: {
                auto r = client->call("TZYNMetodos", "getChaveBlocoNotas", {});
                w.keys["getChaveBlocoNotas"].push_back(std::stoll(r.back().text()));
                break;
              }
              case 1: {
                auto r = client->call("TZYNMetodos", "GetCodigoTerceiro", {JsonValue::number(int64_t{1})});
                w.keys["GetCodigoTerceiro"].push_back(std::stoll(r.back().text()));
                break;
              }
              case 2: {
                // The parent is 1 to 8 and is part of the bucket name, so the same key under two
                // parents is not counted twice.
                const int64_t parent = static_cast<int64_t>(random() % 8) + 1;
                auto r = client->call("TZYNMetodos", "GetChaveNoServidor",
                                      {JsonValue::string("BENCH_CHAVES"), JsonValue::string("BDPAI"),
                                       JsonValue::string(std::to_string(parent)),
                                       JsonValue::string("BDCHAVE"), JsonValue::number(int64_t{1})});
                w.keys["GetChaveNoServidor|BENCH_CHAVES|" + std::to_string(parent)].push_back(
                    std::stoll(r.back().text()));
                break;
              }
              default: {
                // A new provider for each read, freed at the end of this case. Each such call
                // therefore also costs a GetProviderName and a FreeProviderName.
                Provider provider(*client, module);
                const int64_t from = static_cast<int64_t>(random() % 99000);
                w.rows +=
                    provider.read("select * from BENCH_ROWS where BDID > " + std::to_string(from), 50).first;
                break;
              }
            }
            // The latency covers every kind, provider setup and free included. A failed call
            // counts only as an error, with no latency.
            ++w.figures.calls;
            w.figures.latencies.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
          } catch (const std::exception& e) {
            noteError(w.figures, e);
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  Figures all;
  all.seconds = seconds;
  std::map<std::string, std::vector<int64_t>> keys;
  uint64_t rows = 0, opened = 0;
  for (auto& w : workers) {
    all.add(w.figures);
    // The workers' keys are merged bucket by bucket, so duplicates are found across sessions as
    // well as within one.
    for (auto& [k, v] : w.keys) keys[k].insert(keys[k].end(), v.begin(), v.end());
    rows += w.rows;
    opened += w.sessionsOpened;
  }
  printFigures("", all);
  printValue("sessions_opened", static_cast<double>(opened));
  printValue("provider_rows", static_cast<double>(rows));
  uint64_t handed = 0, duplicates = 0;
  for (auto& [k, v] : keys) {
    std::sort(v.begin(), v.end());
    const auto distinct = static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
    handed += v.size();
    duplicates += v.size() - distinct;
    // Each bucket prints one line, such as "keys[GetCodigoTerceiro]=120 handed, 0 twice".
    printValue("keys[" + k + "]",
               std::to_string(v.size()) + " handed, " + std::to_string(v.size() - distinct) + " twice");
  }
  printValue("keys", static_cast<double>(handed));
  printValue("duplicate_keys", static_cast<double>(duplicates));
  // The exit status depends only on duplicate keys. Call and connect errors are printed but do not
  // fail the soak.
  return duplicates == 0 ? 0 : 1;
}

}  // namespace zyn::bench
