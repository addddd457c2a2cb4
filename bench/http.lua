-- wrk script of bench/run: one session token per connection. wrk runs
-- fewer threads than connections (8 threads for 64 connections, so that
-- wrk does not take the cores the server needs), and a thread's requests
-- carry the tokens of its share of ZYN_TOKENS in turn: with as many tokens
-- as connections, a thread's connections take turns in the same order, so
-- each request in flight has a session of its own.
local tokens = {}
local threads = 0
local connections = tonumber(os.getenv("ZYN_CONNECTIONS") or "64")
local thread_count = tonumber(os.getenv("ZYN_THREADS") or "8")

function setup(thread)
  if #tokens == 0 then
    for line in io.lines(os.getenv("ZYN_TOKENS")) do tokens[#tokens + 1] = line end
  end
  -- Thread n takes the tokens n, n + threads, n + 2 * threads ... of the
  -- first `connections` ones.
  local mine = {}
  for i = threads + 1, math.min(connections, #tokens), thread_count do mine[#mine + 1] = tokens[i] end
  thread:set("mine", table.concat(mine, " "))
  threads = threads + 1
end

local own = {}
local turn = 0

function init(args)
  for token in string.gmatch(mine, "%S+") do
    own[#own + 1] = wrk.format("GET", wrk.path, { ["Pragma"] = "dssession=" .. token })
  end
end

function request()
  turn = turn % #own + 1
  return own[turn]
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("rate=%f\np99_us=%d\np50_us=%d\ncalls=%d\nerrors=%d\n",
    summary.requests / seconds, latency:percentile(99), latency:percentile(50), summary.requests,
    e.connect + e.read + e.write + e.status + e.timeout))
end
