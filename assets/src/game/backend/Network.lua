-- The network backend: the game's server (value "server_url", API in docs/server-api.md)
-- through the HTTP task manager, with the player's database (plonko_player.db, shared
-- with the local backend) for what must survive a restart:
--
--   net_account   player id and secret per server (the secret is never logged)
--   net_cache     the last answers received (ranks, sign-in, rewards, notices, ...)
--   net_scores    scores not yet acknowledged, with their score_id (the queue)
--   net_claims    reward, gift-code and sign-in claims sent and not yet answered, by request_id
--   net_reports   reports waiting to be sent (bounded)
--
-- Offline is normal: a score waits in the queue and goes out (oldest first) once the
-- server answers again; the server counts a score_id once, so a retry never counts twice.
-- Direct answers come from the cache and are refreshed in the background; a board shown
-- from the cache carries "offline" = true and "received_t". Times in these tables are
-- wall-clock seconds (os.time()), as the server's windows are.
local Clock = require "game.Clock"
local Data = require "game.Data"
local Json = require "game.Json"
local Log = require "game.Log"
local Net = require "game.Net"
local Random = require "game.Random"
local Local = require "game.backend.Local"

local Network = {}
Network.__index = Network

Network.NAME = "network"
Network.QUEUE_MAX = 500                -- scores kept waiting at most (oldest dropped)
Network.QUEUE_RESEND_DAYS = 7          -- a score once sent is not sent after this: the
                                       -- server remembers score ids for 8 days
Network.REPORTS_MAX = 100
Network.REFRESH_SECONDS = 3            -- background refresh of a direct answer at most this often
                                       -- (calls in a burst, as a panel opening, ask once)
Network.CLAIMS_KEEP_DAYS = 30

local BOARDS = { "week", "level1", "level2", "level3" }

-- ---------------------------------------------------------------- helpers

-- Minutes east of UTC of the device's zone now, within the server's bounds.
function Network.utcOffset(t)
    t = t or os.time()
    local here = os.date("*t", t)
    local utc = os.date("!*t", t)
    here.isdst = false
    local minutes = math.floor(os.difftime(os.time(here), os.time(utc)) / 60 + 0.5)
    return math.max(-840, math.min(840, minutes))
end

local function isToken(s, lo, hi)
    return type(s) == "string" and #s >= lo and #s <= hi and s:match("^[A-Za-z0-9_%-]+$") ~= nil
end

local function isInteger(n)
    return type(n) == "number" and n == math.floor(n)
end

local function readFile(path)
    local f = io.open(path, "rb")
    if not f then
        return nil
    end
    local data = f:read("*a")
    f:close()
    return data
end

local function writeFile(path, data)
    local f = io.open(path, "wb")
    if not f then
        return false
    end
    local ok = f:write(data)
    f:close()
    return ok ~= nil
end

local function dirOf(path)
    return path:match("^(.*)/[^/]*$") or "."
end

-- ---------------------------------------------------------------- open

function Network.open(path)
    local store = Local.open(path)
    local self = setmetatable({
        store = store,
        server = Net.baseUrl(),
        account = nil,
        waiting = {},           -- calls waiting for the registration
        registering = false,
        reregistered = false,
        inflight = {},          -- score ids being sent
        flushing = false,
        reporting = false,
        refreshed = {},         -- cache key -> os.time() of the last background request
        sent = 0,
        acked = 0,
        lastWeekRank = -1,
        nameChanges = 0,
        seq = 0,                -- order of the requests whose answers replace kept data
        keptSeq = {},           -- cache key -> the request its kept answer answered
        adRequested = false,
        scriptsRequested = false,
    }, Network)
    self:loadAccount()
    self:prune()
    local ranks = self:cacheGet("ranks")
    if ranks and type(ranks.myrank) == "table" and type(ranks.myrank.week) == "table" then
        self.lastWeekRank = tonumber(ranks.myrank.week.rank) or -1
    end
    return self
end

function Network:close()
    self.store:close()
end

function Network:name()
    return Network.NAME
end

function Network:exec(sql, ...)
    return self.store:exec(sql, ...)
end

function Network:queryOne(sql, ...)
    return self.store:queryOne(sql, ...)
end

function Network:query(sql, ...)
    return self.store:query(sql, ...)
end

-- Old claims that were answered, and queued scores that may have reached the server more
-- than a week ago (sending them again could count them twice), go.
function Network:prune()
    local now = os.time()
    self:exec("DELETE FROM net_claims WHERE done = 1 AND t < ?", now - Network.CLAIMS_KEEP_DAYS * 86400)
    local stale = self:queryOne("SELECT COUNT(*) AS n FROM net_scores WHERE attempts > 0 AND t < ?",
                                now - Network.QUEUE_RESEND_DAYS * 86400)
    if stale and stale.n > 0 then
        Log.warning("dropping " .. stale.n .. " queued scores older than " .. Network.QUEUE_RESEND_DAYS .. " days")
        self:exec("DELETE FROM net_scores WHERE attempts > 0 AND t < ?", now - Network.QUEUE_RESEND_DAYS * 86400)
    end
end

-- Background work at start-up: register (first contact), send what waits, fresh data,
-- the advert and script updates.
function Network:start()
    self:withAccount(function(account)
        if not account then
            return
        end
        self:flushQueue()
        self:flushReports()
        -- A name changed while the record was on its way is newer than the record.
        local names = self.nameChanges
        self:refresh("player", "/v1/player", 0, nil, function(d)
            if self.nameChanges == names then
                self:keepPlayer(d)
            end
        end)
        self:refresh("signin", "/v1/signin/status", 0)
        self:refresh("ranks", "/v1/ranks", 0, nil, function(d, seq) self:keepRanks(d, seq) end)
        self:refresh("notices", "/v1/notices", 0)
        self:refresh("activities", "/v1/activities", 0)
        self:fetchAdvert()
    end)
    self:fetchScripts()
end

-- ---------------------------------------------------------------- cache

function Network:cacheGet(key)
    local row = self:queryOne("SELECT body, t FROM net_cache WHERE server = ? AND key = ?", self.server, key)
    if not row then
        return nil
    end
    local v = Json.decode(row.body)
    if v == nil then
        return nil
    end
    return v, row.t
end

function Network:cachePut(key, value)
    self:exec("INSERT OR REPLACE INTO net_cache (server, key, body, t) VALUES (?, ?, ?, ?)",
              self.server, key, Json.encode(value), os.time())
end

-- Keeps an answer under key unless the answer to a later request was kept already
-- (answers on different workers can arrive out of order). seq: nextSeq() taken when the
-- request was sent; nil keeps it in any case.
function Network:keep(key, value, seq)
    if seq and seq < (self.keptSeq[key] or 0) then
        return false
    end
    if seq then
        self.keptSeq[key] = seq
    end
    self:cachePut(key, value)
    return true
end

-- Asks the server again for a direct answer, at most every REFRESH_SECONDS per key.
-- onOk(d) may check and keep the answer; by default it is kept as it came.
function Network:refresh(key, path, minSeconds, body, onOk)
    local now = os.time()
    minSeconds = minSeconds or Network.REFRESH_SECONDS
    if self.refreshed[key] and now - self.refreshed[key] < minSeconds then
        return
    end
    self.refreshed[key] = now
    local seq = self:nextSeq()
    self:call(path, body or {}, { worker = Net.WORKER_BACKGROUND }, function(ans)
        if ans.kind == "ok" then
            if onOk then
                onOk(ans.d, seq)
            elseif ans.d ~= nil then
                self:keep(key, ans.d, seq)
            end
        end
    end)
end

-- ---------------------------------------------------------------- account and calls

function Network:loadAccount()
    if not self.server then
        return
    end
    local row = self:queryOne("SELECT player_id, secret, name FROM net_account WHERE server = ?", self.server)
    if row and isInteger(row.player_id) and isToken(row.secret, 16, 128) then
        self.account = { player_id = row.player_id, secret = row.secret, name = row.name }
    end
end

-- The device token, made once and kept (the server's key for registering again).
function Network:deviceToken()
    local row = self:queryOne("SELECT value FROM meta WHERE key = ?", "device_token")
    if row and isToken(row.value, 16, 64) then
        return row.value
    end
    local token = Random.token(32)
    self:exec("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", "device_token", token)
    return token
end

function Network:forgetAccount()
    self.account = nil
    self:exec("DELETE FROM net_account WHERE server = ?", self.server)
end

-- cb(account) once registered; cb(nil, answer) when registering failed.
function Network:withAccount(cb)
    if self.account then
        cb(self.account)
        return
    end
    self.waiting[#self.waiting + 1] = cb
    if self.registering then
        return
    end
    self.registering = true
    Net.post("/v1/register", { device = self:deviceToken(), utc_offset = Network.utcOffset() },
             { worker = Net.WORKER_CALLS }, function(ans)
        self.registering = false
        local d = ans.d
        if ans.kind == "ok" and type(d) == "table" and isInteger(d.player_id) and d.player_id > 0
            and isToken(d.secret, 16, 128) then
            local name = type(d.name) == "string" and d.name or ""
            self:exec("INSERT OR REPLACE INTO net_account (server, player_id, secret, name, t) VALUES (?, ?, ?, ?, ?)",
                      self.server, d.player_id, d.secret, name, os.time())
            self.account = { player_id = d.player_id, secret = d.secret, name = name }
            Log.info("registered with the server as player " .. d.player_id)
        elseif ans.kind == "ok" then
            ans = { kind = "offline", code = "garbage" }
        else
            Log.warning("registration failed: " .. tostring(ans.code or ans.s))
        end
        local waiting = self.waiting
        self.waiting = {}
        for _, w in ipairs(waiting) do
            local ok, err = xpcall(function() w(self.account, ans) end, debug.traceback)
            if not ok then
                Log.error("call after registration failed: " .. tostring(err))
            end
        end
        if self.account then
            self:flushQueue()
        end
    end)
end

-- A signed call. cb(answer). A replayed nonce is retried once with a new one; an unknown
-- player (the server lost its data, or the secret no longer matches) registers again
-- once per run and retries.
function Network:call(path, body, opts, cb, retried)
    opts = opts or {}
    self:withAccount(function(account, failure)
        if not account then
            cb(failure or { kind = "offline", code = "network" })
            return
        end
        local sent = {}
        for k, v in pairs(body or {}) do
            sent[k] = v
        end
        sent.utc_offset = Network.utcOffset()
        if opts.onPost then
            opts.onPost()
        end
        Net.post(path, sent, { account = account, worker = opts.worker, timeout = opts.timeout }, function(ans)
            if ans.kind == "error" and ans.code == "replayed" and not retried then
                self:call(path, body, opts, cb, true)
                return
            end
            if ans.kind == "error" and ans.code == "unauthorized" and not retried and not self.reregistered then
                Log.warning("the server does not know this player any more; registering again")
                self.reregistered = true
                self:forgetAccount()
                self:call(path, body, opts, cb, true)
                return
            end
            if ans.kind ~= "offline" and path ~= "/v1/score" then
                -- The server answers again: what waits can go.
                self:flushQueue()
                self:flushReports()
            end
            cb(ans)
        end)
    end)
end

-- ---------------------------------------------------------------- player

function Network:player()
    local local_ = self.store:player()
    if self.account then
        local name = self.account.name
        if not name or name == "" then
            name = local_.name
        end
        return { uid = self.account.player_id, name = name }
    end
    -- Not registered yet: no id the server knows.
    return { uid = 0, name = local_.name }
end

function Network:changeName(name, cb)
    self:call("/v1/player/name", { name = name }, {}, function(ans)
        if ans.kind == "ok" and type(ans.d) == "table" and type(ans.d.name) == "string" then
            self.nameChanges = self.nameChanges + 1
            self.account.name = ans.d.name
            self:exec("UPDATE net_account SET name = ? WHERE server = ?", ans.d.name, self.server)
            cb(true, ans.d.name)
        elseif ans.kind == "error" and (ans.code == "nickname_empty" or ans.code == "nickname_too_long"
            or ans.code == "nickname_invalid") then
            cb(false, ans.code)
        else
            cb(false, "network_error")
        end
    end)
end

-- Keeps the player's record when it comes (the name may have been set by another game).
function Network:keepPlayer(d)
    if type(d) == "table" and type(d.name) == "string" and self.account then
        self.account.name = d.name
        self:exec("UPDATE net_account SET name = ? WHERE server = ?", d.name, self.server)
    end
end

-- ---------------------------------------------------------------- sign-in

function Network:signData(_now)
    self:refresh("signin", "/v1/signin/status")
    local s = self:cacheGet("signin")
    if type(s) ~= "table" then
        return 0, 0
    end
    return tonumber(s.count) or 0, tonumber(s.last_time) or 0
end

-- Sent as a claim: its request id is kept until the server answers, so a sign-in whose
-- answer was lost is asked again with the same id and the server gives back the day's
-- rewards once, instead of "already signed" and nothing.
function Network:signInAsync(_now, cb)
    local seq = self:nextSeq()
    self:claim("signin", "day", "/v1/signin", {}, function(s, d)
        if s == "OK" and type(d) == "table" and isInteger(d.count) then
            self:keep("signin", { count = d.count, last_time = os.time(), signed_today = true }, seq)
            cb("OK", { count = d.count, rewards = type(d.rewards) == "table" and d.rewards or nil })
        elseif s == "ALREADY_SIGNED" or s == "SETTLED" then
            self.refreshed.signin = nil
            self:refresh("signin", "/v1/signin/status")
            cb("ALREADY_SIGNED")
        else
            cb("FAILED")
        end
    end)
end

-- ---------------------------------------------------------------- scores and boards

function Network:nextSeq()
    self.seq = self.seq + 1
    return self.seq
end

-- Keeps rank data unless an answer to a later request was kept already (answers of
-- different workers can arrive out of order). Returns d when it is rank data.
function Network:keepRanks(d, seq)
    if type(d) ~= "table" or type(d.rank_info) ~= "table" or type(d.myrank) ~= "table" then
        return nil
    end
    if not self:keep("ranks", d, seq) then
        return d
    end
    if type(d.myrank.week) == "table" then
        self.lastWeekRank = tonumber(d.myrank.week.rank) or -1
    end
    return d
end

-- The last rank data received, marked as such; nil when none ever came.
function Network:cachedRanks()
    local d, t = self:cacheGet("ranks")
    if type(d) ~= "table" then
        return nil
    end
    d.offline = true
    d.received_t = t
    return d
end

function Network:queued()
    local row = self:queryOne("SELECT COUNT(*) AS n FROM net_scores WHERE server = ?", self.server)
    return row and row.n or 0
end

-- Sends one queued score. cb(answer).
function Network:sendScore(row, cb)
    self.inflight[row.score_id] = true
    -- Counted when the request really goes out (not while registration fails): a score
    -- that was never sent can wait any time; one that was may have counted already.
    local opts = { onPost = function()
        self.sent = self.sent + 1
        self:exec("UPDATE net_scores SET attempts = attempts + 1 WHERE score_id = ?", row.score_id)
    end }
    local seq = self:nextSeq()
    self:call("/v1/score", { level = row.level, score = row.score, score_id = row.score_id }, opts, function(ans)
        self.inflight[row.score_id] = nil
        if ans.kind == "ok" then
            self:exec("DELETE FROM net_scores WHERE score_id = ?", row.score_id)
            self.acked = self.acked + 1
            self:keepRanks(ans.d, seq)
        elseif ans.kind == "error" and ans.code == "bad_request" then
            -- The server will never take this one; keeping it would hold up the queue.
            Log.warning("the server refused queued score " .. row.score_id .. " (" .. tostring(ans.msg) .. ")")
            self:exec("DELETE FROM net_scores WHERE score_id = ?", row.score_id)
        end
        cb(ans)
    end)
end

-- Sends the queued scores one after the other, oldest first, while the server answers.
function Network:flushQueue()
    if self.flushing or not self.account then
        return
    end
    local rows = self:query("SELECT score_id, level, score FROM net_scores WHERE server = ? ORDER BY t, rowid",
                            self.server)
    local row = nil
    for _, r in ipairs(rows) do
        if not self.inflight[r.score_id] then
            row = r
            break
        end
    end
    if not row then
        return
    end
    self.flushing = true
    self:sendScore(row, function(ans)
        self.flushing = false
        if not Net.retryable(ans) then
            self:flushQueue()
        end
    end)
end

function Network:submitScore(level, score, _now, cb)
    local row = { score_id = Random.token(24), level = level, score = score }
    self:exec("INSERT INTO net_scores (score_id, server, level, score, t, attempts) VALUES (?, ?, ?, ?, ?, 0)",
              row.score_id, self.server, level, score, os.time())
    local over = self:queued() - Network.QUEUE_MAX
    if over > 0 then
        Log.warning("score queue full, dropping the " .. over .. " oldest")
        self:exec([[DELETE FROM net_scores WHERE score_id IN
                    (SELECT score_id FROM net_scores WHERE server = ? ORDER BY t, rowid LIMIT ?)]], self.server, over)
    end
    self:sendScore(row, function(ans)
        if ans.kind == "ok" and type(ans.d) == "table" then
            cb(ans.d)
            self:flushQueue()
        else
            cb(self:cachedRanks())
        end
    end)
end

function Network:fetchRanks(_now, cb)
    local seq = self:nextSeq()
    self:call("/v1/ranks", {}, {}, function(ans)
        local d = ans.kind == "ok" and self:keepRanks(ans.d, seq) or nil
        cb(d or self:cachedRanks())
    end)
end

-- ---------------------------------------------------------------- rank rewards

local function itemsOf(t)
    if type(t) ~= "table" then
        return nil
    end
    local items, any = {}, false
    for key, n in pairs(t) do
        n = tonumber(n)
        if type(key) == "string" and n and n > 0 then
            items[key] = math.floor(n)
            any = true
        end
    end
    return any and items or nil
end

function Network:pendingClaim(kind, target)
    return self:queryOne("SELECT request_id FROM net_claims WHERE server = ? AND kind = ? AND target = ? AND done = 0",
                         self.server, kind, target)
end

function Network:refreshRewards(board)
    self:refresh("rewards:" .. board, "/v1/rewards/check", Network.REFRESH_SECONDS, { board = board })
end

-- From the last check received; a claim that went out and was never answered shows as
-- collectable, so the player's next tap asks again with the same request id.
function Network:collectable(board, _now)
    self:refreshRewards(board)
    local c = self:cacheGet("rewards:" .. board)
    if type(c) ~= "table" then
        return nil, -1
    end
    local ranking = tonumber(c.ranking) or -1
    local items = itemsOf(c.items)
    if c.claimed == true and not self:pendingClaim("rank", board) then
        items = nil
    end
    return items, ranking
end

-- Sends a claim with the request id kept for it (made once; kept until answered) and
-- settles it: the first OK for a request id pays, once.
function Network:claim(kind, target, path, body, cb)
    local pending = self:pendingClaim(kind, target)
    local requestId = pending and pending.request_id or nil
    if not requestId then
        requestId = Random.token(24)
        self:exec("INSERT INTO net_claims (request_id, server, kind, target, t, done) VALUES (?, ?, ?, ?, ?, 0)",
                  requestId, self.server, kind, target, os.time())
    end
    body.request_id = requestId
    self:call(path, body, {}, function(ans)
        local row = self:queryOne("SELECT done FROM net_claims WHERE request_id = ?", requestId)
        if ans.kind == "ok" then
            if row and row.done == 0 then
                self:exec("UPDATE net_claims SET done = 1, t = ? WHERE request_id = ?", os.time(), requestId)
                cb("OK", ans.d)
            else
                cb("SETTLED")
            end
        elseif Net.retryable(ans) then
            cb("FAILED")
        else
            -- The server's final word: this request id is done with.
            self:exec("DELETE FROM net_claims WHERE request_id = ?", requestId)
            cb(ans.kind == "outcome" and ans.s or "FAILED", ans)
        end
    end)
end

function Network:claimReward(board, _now, cb)
    local seq = self:nextSeq()
    self:claim("rank", board, "/v1/rewards/claim", { board = board }, function(s, d)
        local c = self:cacheGet("rewards:" .. board)
        if s ~= "FAILED" and type(c) == "table" then
            c.claimed = true
            self:keep("rewards:" .. board, c, seq)
        end
        self.refreshed["rewards:" .. board] = nil
        if s == "OK" then
            local items = type(d) == "table" and type(d.rewards) == "table" and itemsOf(d.rewards.items) or nil
            if items then
                cb("OK", items, tonumber(d.ranking) or -1)
            else
                cb("NO_REWARD")
            end
        elseif s == "ALREADY_CLAIMED" or s == "FAILED" then
            cb(s)
        else
            cb("NO_REWARD")
        end
    end)
end

-- ---------------------------------------------------------------- gift codes

-- Text keys of the game's text table; the menu shows their text in the player's language.
local CODE_TEXTS = {
    CODE_INVALID = "cdkey_invalid",
    CODE_EXPIRED = "cdkey_expired",
    CODE_USED = "cdkey_used",
    CODE_EXHAUSTED = "cdkey_exhausted",
}

function Network:redeemCode(code, hash, _now, cb)
    self:claim("cdkey", hash, "/v1/cdkey", { code = code }, function(s, d)
        if s == "OK" then
            cb("OK", type(d) == "table" and d.items or {})
        elseif s == "FAILED" then
            cb("FAILED", "network_error")
        elseif s == "SETTLED" then
            cb("FAILED", CODE_TEXTS.CODE_USED)
        else
            cb("FAILED", CODE_TEXTS[s] or CODE_TEXTS.CODE_INVALID)
        end
    end)
end

-- ---------------------------------------------------------------- notices, activities

function Network:notices()
    self:refresh("notices", "/v1/notices")
    local n = self:cacheGet("notices")
    if type(n) == "table" then
        return n
    end
    return Data.own("notices")
end

function Network:activities()
    self:refresh("activities", "/v1/activities")
    local a = self:cacheGet("activities")
    if type(a) == "table" then
        return a
    end
    return Data.own("online_activities")
end

-- ---------------------------------------------------------------- advert

function Network.adDir()
    return Native.writablePath() .. "ads/"
end

local function validAd(d)
    return type(d) == "table" and type(d.file) == "string" and d.file:match("^[A-Za-z0-9_.%-]+$") ~= nil
        and not d.file:find("..", 1, true) and #d.file <= 128
        and (d.file:sub(-4) == ".png" or d.file:sub(-4) == ".jpg")
        and type(d.picture) == "string" and d.picture:match("^/[A-Za-z0-9_./%-]+$") ~= nil
        and not d.picture:find("..", 1, true)
        and type(d.md5) == "string" and d.md5:match("^%x+$") ~= nil and #d.md5 == 32
        and type(d.url) == "string" and d.url:match("^[Hh][Tt][Tt][Pp][Ss]?://[^%s]+$") ~= nil
end

-- Asks for the advert and downloads its picture when it is not here yet (md5 checked).
function Network:fetchAdvert()
    self:call("/v1/ad", {}, { worker = Net.WORKER_BACKGROUND }, function(ans)
        if ans.kind == "outcome" and ans.s == "NO_AD" then
            self:exec("DELETE FROM net_cache WHERE server = ? AND key = ?", self.server, "ad")
            return
        end
        if ans.kind ~= "ok" then
            return
        end
        if not validAd(ans.d) then
            Log.warning("advert refused: bad file name, picture path, md5 or address")
            return
        end
        local d = ans.d
        local path = Network.adDir() .. d.file
        local have = readFile(path)
        if have and SDKUtil.md5sum(have) == d.md5:lower() then
            self:cachePut("ad", { file = d.file, md5 = d.md5:lower(), url = d.url })
            return
        end
        AppInformation:createDirectoryIfNotExits(Network.adDir())
        Net.download(self.server .. d.picture, path, {}, function(ok)
            local bytes = ok and readFile(path) or nil
            if bytes and SDKUtil.md5sum(bytes) == d.md5:lower() then
                self:cachePut("ad", { file = d.file, md5 = d.md5:lower(), url = d.url })
            else
                Log.warning("advert picture " .. d.file .. " did not arrive whole")
                os.remove(path)
            end
        end)
    end)
end

-- { path, url } of an advert whose picture is here, or nil.
function Network:advert()
    local ad = self:cacheGet("ad")
    if type(ad) ~= "table" or type(ad.file) ~= "string" then
        return nil
    end
    local path = Network.adDir() .. ad.file
    local f = io.open(path, "rb")
    if not f then
        return nil
    end
    f:close()
    return { path = path, url = ad.url }
end

-- ---------------------------------------------------------------- share

function Network:share(kind)
    self:call("/v1/share", { kind = kind }, { worker = Net.WORKER_BACKGROUND }, function(ans)
        if ans.kind ~= "ok" then
            Log.info("share acknowledgement not delivered (" .. tostring(ans.code or ans.s) .. ")")
        end
    end)
end

-- ---------------------------------------------------------------- script updates

function Network.scriptsDir()
    return Native.writablePath() .. "scripts/"
end

-- A name the list may give: a relative path of [A-Za-z0-9_./-] to a .lua file, without
-- "..", so a download can only land under the scripts folder.
function Network.validScriptName(name)
    return type(name) == "string" and #name <= 200 and name:match("^[A-Za-z0-9_][A-Za-z0-9_./%-]*%.lua$") ~= nil
        and not name:find("..", 1, true) and not name:find("//", 1, true)
end

-- What is installed: the update under the writable directory, else the packaged file.
local function installedMd5(name)
    local data = readFile(Network.scriptsDir() .. name) or Native.readFile("src/" .. name)
    return data and SDKUtil.md5sum(data) or nil
end

function Network:fetchScripts()
    local dir = Network.scriptsDir()
    AppInformation:createDirectoryIfNotExits(dir)
    local listPath = dir .. ".list.json"
    Net.download(self.server .. "/v1/scripts", listPath, { worker = Net.WORKER_BACKGROUND }, function(ok)
        local text = ok and readFile(listPath) or nil
        os.remove(listPath)
        local list = text and Json.decode(text) or nil
        if type(list) ~= "table" or list.s ~= "OK" or type(list.d) ~= "table" then
            if ok then
                Log.warning("script list unreadable")
            end
            return
        end
        for _, e in ipairs(list.d) do
            if type(e) ~= "table" or not Network.validScriptName(e.name) or type(e.md5) ~= "string"
                or type(e.sig) ~= "string" or not e.sig:match("^%x+$") or #e.sig ~= 64 then
                Log.warning("script list entry refused: " .. tostring(type(e) == "table" and e.name or e))
            elseif installedMd5(e.name) ~= e.md5:lower() then
                self:downloadScript(e)
            end
        end
    end)
end

-- Downloads one script into a temporary name, checks its md5, writes its signature
-- beside it and moves it into place. The script loader checks the signature on the next
-- start; this only makes sure what arrived is what the list announced.
function Network:downloadScript(e)
    local target = Network.scriptsDir() .. e.name
    AppInformation:createDirectoryIfNotExits(dirOf(target))
    local temp = target .. ".download"
    Net.download(self.server .. "/v1/scripts/" .. e.name, temp, { worker = Net.WORKER_FILES }, function(ok)
        local bytes = ok and readFile(temp) or nil
        if not bytes or SDKUtil.md5sum(bytes) ~= e.md5:lower() then
            Log.warning("script update " .. e.name .. " did not arrive whole")
            os.remove(temp)
            return
        end
        if not writeFile(target .. ".sig", e.sig:lower() .. "\n") or not os.rename(temp, target) then
            Log.warning("script update " .. e.name .. " could not be installed")
            os.remove(temp)
            return
        end
        Log.info("script update " .. e.name .. " installed for the next start")
    end)
end

-- ---------------------------------------------------------------- reports

function Network:report(kind, text)
    self:exec("INSERT INTO net_reports (kind, text, t) VALUES (?, ?, ?)", kind, text, os.time())
    self:exec([[DELETE FROM net_reports WHERE id NOT IN
                (SELECT id FROM net_reports ORDER BY id DESC LIMIT ?)]], Network.REPORTS_MAX)
    self:flushReports()
end

-- Sends waiting reports one after the other while the server answers. A player who never
-- registered sends them unsigned.
function Network:flushReports()
    if self.reporting then
        return
    end
    local row = self:queryOne("SELECT id, kind, text FROM net_reports ORDER BY id LIMIT 1")
    if not row then
        return
    end
    self.reporting = true
    local body = { kind = row.kind, text = row.text, version = Native.getValue("APP_VERSION_TEXT") }
    local function settle(ans)
        self.reporting = false
        if Net.retryable(ans) then
            return
        end
        self:exec("DELETE FROM net_reports WHERE id = ?", row.id)
        self:flushReports()
    end
    if self.account then
        self:call("/v1/reports", body, { worker = Net.WORKER_REPORTS }, settle)
    else
        Net.post("/v1/reports", body, { worker = Net.WORKER_REPORTS }, settle)
    end
end

-- ---------------------------------------------------------------- figures

function Network:figures()
    return {
        backend = Network.NAME,
        player_id = self.account and self.account.player_id or 0,
        scores_sent = self.sent,
        scores_acked = self.acked,
        scores_queued = self:queued(),
        last_rank_week = self.lastWeekRank,
    }
end

return Network
