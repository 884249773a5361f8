-- Requests to the game's server through the framework's HTTP task manager
-- (CommunicationManager in module "base"). Every request is a background task; its answer
-- is collected by Net.poll, which runs once per frame (Timer's frame hooks), so a callback
-- never runs in the frame of its request.
--
-- Answers are read into one shape (Net.parseAnswer):
--   { kind = "ok",      s = "OK", d = payload }
--   { kind = "outcome", s = "ALREADY_SIGNED" | "NO_REWARD" | ..., msg = ... }   a valid
--                       request that did not succeed
--   { kind = "error",   s = "ERROR", code = "bad_request" | "unauthorized" | ... }
--   { kind = "offline", code = "network" | "timeout" | "empty" | "garbage" }      no answer
-- The task manager cannot read the HTTP status, so only the body decides.
local Json = require "game.Json"
local Log = require "game.Log"
local Random = require "game.Random"
local Timer = require "game.Timer"

local Net = {}

Net.DEFAULT_TIMEOUT_MS = 5000
-- Workers of the task manager: tasks on one worker run one after the other, so a slow
-- background download never holds up what a panel waits for.
Net.WORKER_CALLS = 0
Net.WORKER_BACKGROUND = 1
Net.WORKER_FILES = 2
Net.WORKER_REPORTS = 3

local tasks = {}        -- task id -> { cb or download, deadline }
local hooked = false
local counters = { started = 0, finished = 0, timedOut = 0 }

-- The server's base address (value "server_url"), without a trailing slash; nil when unset.
function Net.baseUrl()
    local url = Native.getValue("server_url") or ""
    url = url:gsub("%s+$", ""):gsub("^%s+", ""):gsub("/+$", "")
    if not url:match("^https?://[%w%.%-%[%]:]+[%w%._~/%-]*$") then
        return nil
    end
    return url
end

-- Time-out of one request (value "net_timeout_ms", default 5 s): the task manager's
-- connect and total time-out, so an answer that never comes ends as a failed task.
function Net.timeoutMs()
    local ms = tonumber(Native.getValue("net_timeout_ms"))
    if not ms then
        return Net.DEFAULT_TIMEOUT_MS
    end
    return math.max(200, math.min(60000, math.floor(ms)))
end

-- The text a player call's signature covers.
function Net.signingString(method, path, playerId, t, nonce, body)
    return table.concat({ method, path, tostring(playerId), tostring(t), nonce, body or "" }, "\n")
end

-- Query of a signed call: p, t, n and sig (lower-case hex HMAC-SHA256 keyed with the
-- player's secret text). The secret itself never leaves this function.
function Net.signedQuery(path, body, playerId, secret, t, nonce)
    t = t or os.time()            -- wall clock: the server compares it with its own
    nonce = nonce or Random.token(24)
    local sig = SDKUtil.hmacSha256Hex(secret, Net.signingString("POST", path, playerId, t, nonce, body))
    return string.format("p=%d&t=%d&n=%s&sig=%s", playerId, t, nonce, sig)
end

function Net.parseAnswer(status, text)
    if status ~= 0 then
        return { kind = "offline", code = status == 3028 and "timeout" or "network", status = status }
    end
    if type(text) ~= "string" or text == "" then
        return { kind = "offline", code = "empty" }
    end
    local v = Json.decode(text)
    if type(v) ~= "table" or type(v.s) ~= "string" then
        return { kind = "offline", code = "garbage" }
    end
    local msg = type(v.msg) == "string" and v.msg or nil
    if v.s == "OK" then
        return { kind = "ok", s = "OK", d = v.d }
    end
    if v.s == "ERROR" then
        return { kind = "error", s = "ERROR", code = type(v.code) == "string" and v.code or "internal", msg = msg }
    end
    return { kind = "outcome", s = v.s, msg = msg }
end

-- The server could not do it now (no answer, or trouble on its side): worth trying again
-- later. Anything else is the server's final word on the request.
function Net.retryable(ans)
    if ans.kind == "offline" then
        return true
    end
    return ans.kind == "error" and (ans.code == "internal" or ans.code == "unavailable"
        or ans.code == "rate_limited" or ans.code == "stale" or ans.code == "replayed")
end

local function ensureHook()
    if not hooked then
        hooked = true
        Timer.onFrame(Net.poll)
    end
end

-- Enters a task; entry: { cb = fn(answer) } or { download = fn(ok, status) }.
local function track(id, entry, timeoutMs)
    if type(id) ~= "number" or id <= 0 then
        -- The task manager did not take it; answer as "no answer" on a later frame.
        Timer.after(0, function()
            if entry.download then entry.download(false, 1) else entry.cb({ kind = "offline", code = "network" }) end
        end)
        return
    end
    counters.started = counters.started + 1
    -- A backstop on the wall clock, past the task's own time-out, for a task whose end
    -- would never be reported (a task manager that could not start drops its tasks).
    entry.deadline = os.time() + math.ceil(timeoutMs / 1000) + 2
    tasks[id] = entry
end

-- POSTs a JSON body (a table; nil for {}) to path. opts: account = { player_id, secret }
-- for a signed call, worker, timeout (ms). cb(answer) on a later frame.
function Net.post(path, body, opts, cb)
    opts = opts or {}
    local base = Net.baseUrl()
    if not base then
        Timer.after(0, function() cb({ kind = "offline", code = "network" }) end)
        return
    end
    ensureHook()
    local text = Json.encode(body or {})
    local url = base .. path
    if opts.account then
        url = url .. "?" .. Net.signedQuery(path, text, opts.account.player_id, opts.account.secret)
    end
    local timeout = opts.timeout or Net.timeoutMs()
    local id = CommunicationManager:addJsonTaskWithTimeout(url, text, timeout, opts.worker or Net.WORKER_CALLS)
    track(id, { cb = cb }, timeout)
end

-- GETs url into the file at path (the task manager writes a temporary file and moves it
-- into place). cb(ok, status) on a later frame; ok only for a complete transfer.
function Net.download(url, path, opts, cb)
    opts = opts or {}
    ensureHook()
    local timeout = opts.timeout or math.max(Net.timeoutMs(), 15000)
    local id = CommunicationManager:addFileTask(url, path, opts.worker or Net.WORKER_FILES)
    track(id, { download = cb }, timeout)
end

local function finish(entry, ans, status)
    local ok, err = xpcall(function()
        if entry.download then
            entry.download(status == 0, status)
        else
            entry.cb(ans)
        end
    end, debug.traceback)
    if not ok then
        Log.error("network answer handler failed: " .. tostring(err))
    end
end

-- Collects finished tasks and runs their callbacks; ends overdue ones as "timeout".
function Net.poll()
    for _ = 1, 64 do
        local id = CommunicationManager:getFinishedTaskID()
        if type(id) ~= "number" or id < 0 then
            break
        end
        local entry = tasks[id]
        local status = CommunicationManager:getFinishedTaskStatus(id)
        local text = nil
        if entry and not entry.download then
            text = CommunicationManager:getJsonTaskResponse(id)
        end
        -- Unknown ids (tasks given up on below) are removed all the same.
        CommunicationManager:removeFinishedTask(id)
        if entry then
            tasks[id] = nil
            counters.finished = counters.finished + 1
            finish(entry, Net.parseAnswer(status, text), status)
        end
    end
    local now, overdue = os.time(), {}
    for id, entry in pairs(tasks) do
        if now > entry.deadline then
            overdue[#overdue + 1] = id
        end
    end
    for _, id in ipairs(overdue) do
        local entry = tasks[id]
        tasks[id] = nil
        if CommunicationManager.cancelTask then
            CommunicationManager:cancelTask(id)
        end
        counters.timedOut = counters.timedOut + 1
        finish(entry, { kind = "offline", code = "timeout" }, 3028)
    end
end

-- Requests still waiting for their answer.
function Net.pending()
    local n = 0
    for _ in pairs(tasks) do
        n = n + 1
    end
    return n
end

function Net.counters()
    return counters
end

return Net
