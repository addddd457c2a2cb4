-- wrk script of bench/run: one session token per connection. bench/run
-- runs wrk with as many threads as connections, so each thread holds one
-- connection, and hands every thread one token of the file ZYN_TOKENS.
local tokens = {}
local next_thread = 0

function setup(thread)
  if #tokens == 0 then
    for line in io.lines(os.getenv("ZYN_TOKENS")) do tokens[#tokens + 1] = line end
  end
  next_thread = next_thread + 1
  thread:set("token", tokens[(next_thread - 1) % #tokens + 1])
end

function init(args)
  wrk.headers["Pragma"] = "dssession=" .. token
end

function request()
  return wrk.format("GET", wrk.path)
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("rate=%f\np99_us=%d\np50_us=%d\ncalls=%d\nerrors=%d\n",
    summary.requests / seconds, latency:percentile(99), latency:percentile(50), summary.requests,
    e.connect + e.read + e.write + e.status + e.timeout))
end
