/*
 * Runs Firebird services-manager actions for database maintenance. attach builds the attach
 * parameter block from ServiceOptions and opens the service manager, either in this process or on
 * a server. The services functions build ServiceRequest item lists. ServiceConnection::run writes
 * a request into a start block, starts it, then keeps querying for text output until the engine
 * signals the end or the caller's bound passes on the clock. parse decodes each query answer into
 * a Chunk, and the collected output is converted from the engine's message encoding at the end.
 */
#include "database/fb/fb_services.h"

#include <algorithm>

#include "database/fb/fb_internal.h"
#include "database/fb/parameter_block.h"

namespace zyn::fb {
namespace {

using detail::checked;
using detail::ParameterBlock;
using detail::quietly;

Firebird::IService* attach(const ServiceOptions& options) {
  // Without a server the engine inside this process runs the service and
  // opens the database itself.
  if (options.server.empty()) detail::requireEngineLockFolder("nenhum serviço do motor é aberto");
  ParameterBlock spb(Firebird::IXpbBuilder::SPB_ATTACH);
  // Paths and names on this side are UTF-8.
  spb.tag(isc_spb_utf8_filename);
  spb.optionalText(isc_spb_user_name, options.user);
  spb.optionalText(isc_spb_password, options.password);
  // With a server, the service name gets the "server:" prefix the dispatcher expects.
  const std::string name = options.server.empty() ? "service_mgr" : options.server + ":service_mgr";
  Firebird::IProvider* provider = detail::master()->getDispatcher();
  // The dispatcher is released on scope exit, including when attachServiceManager throws; the
  // returned service belongs to the caller.
  const auto release = makeScopeExit([provider] { provider->release(); });
  return checked(
      [&](auto* st) { return provider->attachServiceManager(st, name.c_str(), spb.length(), spb.bytes()); });
}

// One answer of isc_info_svc_to_eof: the text, and whether more is coming.
struct Chunk {
  std::string text;
  bool more = false;      // truncated or not ready yet: ask again
  bool notReady = false;  // nothing yet within the query's timeout
};

// Reads a little-endian 16-bit length: bytes 0x10 0x00 give 16.
uint16_t readLength(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Walks the tagged items of one answer. Flag items only set more or notReady, while a text item
// appends its bytes.
Chunk parse(const unsigned char* buffer, size_t size) {
  Chunk chunk;
  size_t pos = 0;
  while (pos < size) {
    const unsigned char item = buffer[pos++];
    if (item == isc_info_end) break;
    // The buffer filled up; the rest of the text comes with the next query.
    if (item == isc_info_truncated) {
      chunk.more = true;
      continue;
    }
    if (item == isc_info_data_not_ready) {
      chunk.notReady = true;
      chunk.more = true;
      continue;
    }
    if (item == isc_info_svc_timeout) {
      chunk.notReady = true;
      chunk.more = true;
      continue;
    }
    // The length is clamped to the bytes left in the buffer, so the copy never goes past size.
    if (item == isc_info_svc_to_eof && pos + 2 <= size) {
      const size_t length = std::min<size_t>(readLength(buffer + pos), size - pos - 2);
      chunk.text.append(reinterpret_cast<const char*>(buffer + pos + 2), length);
      pos += 2 + length;
      continue;
    }
    break;  // an item this code did not ask for: stop reading the answer
  }
  return chunk;
}

}  // namespace

// Examples: "/data/x.fdb" and "x.fdb" are embedded paths. "host/3050:/d/x.fdb" gives server
// "host/3050" and path "/d/x.fdb". Only the first colon splits, so "h:C:\\x.fdb" gives "h" and
// "C:\\x.fdb".
DatabaseLocation splitDatabaseName(std::string_view database) {
  if (database.empty() || database.front() == '/') return {"", std::string(database)};
  const size_t colon = database.find(':');
  if (colon == std::string_view::npos) return {"", std::string(database)};
  return {std::string(database.substr(0, colon)), std::string(database.substr(colon + 1))};
}

// Items keep the order of the calls, and each setter returns the request so calls can chain.
ServiceRequest& ServiceRequest::text(unsigned char tag, std::string value) {
  items_.push_back({tag, Item::Kind::kText, std::move(value), 0});
  return *this;
}

ServiceRequest& ServiceRequest::integer(unsigned char tag, uint32_t value) {
  items_.push_back({tag, Item::Kind::kInteger, {}, value});
  return *this;
}

ServiceRequest& ServiceRequest::byte(unsigned char tag, unsigned char value) {
  items_.push_back({tag, Item::Kind::kByte, {}, value});
  return *this;
}

namespace services {

namespace {
ServiceRequest properties(const std::string& path) {
  ServiceRequest request(isc_action_svc_properties);
  request.text(isc_spb_dbname, path);
  return request;
}
}  // namespace

// Sweeping is a repair action carrying the sweep flag as its options value.
ServiceRequest sweep(const std::string& path) {
  ServiceRequest request(isc_action_svc_repair);
  request.text(isc_spb_dbname, path);
  request.integer(isc_spb_options, isc_spb_rpr_sweep_db);
  return request;
}

ServiceRequest pageBuffers(const std::string& path, uint32_t buffers) {
  return properties(path).integer(isc_spb_prp_page_buffers, buffers);
}

ServiceRequest sweepInterval(const std::string& path, uint32_t transactions) {
  return properties(path).integer(isc_spb_prp_sweep_interval, transactions);
}

ServiceRequest forcedWrites(const std::string& path, bool synchronous) {
  return properties(path).byte(isc_spb_prp_write_mode,
                               synchronous ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
}

ServiceRequest reserveSpace(const std::string& path, bool useAllSpace) {
  return properties(path).byte(isc_spb_prp_reserve_space,
                               useAllSpace ? isc_spb_prp_res_use_full : isc_spb_prp_res);
}

ServiceRequest shutdown(const std::string& path, ShutdownMode mode, uint32_t timeoutSeconds) {
  // Multi-user is the default; kSingle and kFull replace it.
  unsigned char value = isc_spb_prp_sm_multi;
  if (mode == ShutdownMode::kSingle) value = isc_spb_prp_sm_single;
  if (mode == ShutdownMode::kFull) value = isc_spb_prp_sm_full;
  return properties(path)
      .byte(isc_spb_prp_shutdown_mode, value)
      .integer(isc_spb_prp_force_shutdown, timeoutSeconds);
}

ServiceRequest online(const std::string& path) {
  return properties(path).byte(isc_spb_prp_online_mode, isc_spb_prp_sm_normal);
}

}  // namespace services

// If attach throws, no object exists and the destructor never runs.
ServiceConnection::ServiceConnection(const ServiceOptions& options) : handle_(attach(options)) {}

ServiceConnection::~ServiceConnection() {
  // When detach succeeds, the engine releases the interface. When it fails, release drops the
  // reference instead.
  if (handle_ && !quietly([&](auto* st) { handle_->detach(st); })) handle_->release();
}

ServiceOutcome ServiceConnection::run(const ServiceRequest& request, std::chrono::milliseconds bound,
                                      const Clock& clock) {
  ParameterBlock spb(Firebird::IXpbBuilder::SPB_START);
  spb.tag(request.action());
  for (const auto& item : request.items()) {
    // Each item goes in at its own width (text, integer or single byte), because the engine checks
    // sizes.
    switch (item.kind) {
      case ServiceRequest::Item::Kind::kText: spb.text(item.tag, item.text); break;
      case ServiceRequest::Item::Kind::kInteger: spb.integer(item.tag, static_cast<int>(item.number)); break;
      case ServiceRequest::Item::Kind::kByte:
        spb.byte(item.tag, static_cast<unsigned char>(item.number));
        break;
    }
  }
  Firebird::IService* service = handle_;
  // start only begins the action; its output and its end are learned from the query loop below.
  checked([&](auto* st) { service->start(st, spb.length(), spb.bytes()); });

  // Each query waits at most a second for output, so the bound is checked
  // at least that often.
  const auto deadline = clock.steadyNow() + bound;
  const unsigned char send[] = {isc_info_svc_timeout, 4, 0, 1, 0, 0, 0};
  const unsigned char receive[] = {isc_info_svc_to_eof};
  // A longer output arrives truncated and continues over the following queries.
  std::vector<unsigned char> buffer(16384);
  ServiceOutcome outcome;
  for (;;) {
    checked([&](auto* st) {
      service->query(st, sizeof send, send, sizeof receive, receive, static_cast<unsigned>(buffer.size()),
                     buffer.data());
    });
    const Chunk chunk = parse(buffer.data(), buffer.size());
    outcome.output += chunk.text;
    // An answer with no text and no more-flag means the action's output has ended. A not-ready or
    // timeout answer sets more, so a quiet action keeps the loop going.
    if (!chunk.more && chunk.text.empty()) {
      outcome.finished = true;
      break;
    }
    // The bound is checked after the chunk is kept, so output read in the last round is not lost.
    if (clock.steadyNow() >= deadline) break;
  }
  // Converting once after the loop means a character split between two answers is joined before
  // conversion.
  outcome.output = detail::fromEngineMessage(outcome.output);
  return outcome;
}

}  // namespace zyn::fb
