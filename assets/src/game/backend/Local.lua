-- The local backend: the player's identity, sign-in, scores, boards, rank rewards and
-- used gift codes in an SQLite database in the writable directory (file
-- "plonko_player.db"; schema in docs/scripts.md). Every statement binds its values.
--
-- The boards are built from the local scores, joined by the house players that ship with
-- the game (src/data/house_players.json), so a board has company offline. Level boards
-- run for a local day, the weekly board from Monday 00:00 local time.
local sqlite3 = require "lsqlite3"
local Clock = require "game.Clock"
local Data = require "game.Data"
local Json = require "game.Json"
local Log = require "game.Log"

local Local = {}
Local.__index = Local

Local.FILE_NAME = "plonko_player.db"
Local.SCHEMA_VERSION = 2
Local.BOARD_SIZE = 50          -- rows sent per board
Local.KEEP_SCORES_DAYS = 30    -- older scores are dropped when the database opens
Local.LEVELS = 3

local SCHEMA = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    [[CREATE TABLE IF NOT EXISTS player (
        slot INTEGER PRIMARY KEY CHECK (slot = 1),
        uid INTEGER NOT NULL,
        name TEXT NOT NULL,
        sign_count INTEGER NOT NULL DEFAULT 0,
        sign_last INTEGER NOT NULL DEFAULT 0,
        created_t INTEGER NOT NULL)]],
    [[CREATE TABLE IF NOT EXISTS scores (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        level INTEGER NOT NULL,
        score INTEGER NOT NULL,
        t INTEGER NOT NULL)]],
    "CREATE INDEX IF NOT EXISTS scores_by_level_time ON scores (level, t)",
    [[CREATE TABLE IF NOT EXISTS rank_rewards (
        board TEXT NOT NULL,
        period TEXT NOT NULL,
        rank INTEGER NOT NULL,
        t INTEGER NOT NULL,
        PRIMARY KEY (board, period))]],
    [[CREATE TABLE IF NOT EXISTS cdkeys_used (
        hash TEXT PRIMARY KEY,
        t INTEGER NOT NULL)]],
}

-- Steps from one schema version to the next, run in order inside the opening
-- transaction. Each only adds: the local backend's tables and rows stay as they are.
local MIGRATIONS = {
    -- 2: the network backend's tables (account per server, last answers received, the
    -- offline score queue, claims waiting for their answer, reports waiting to be sent).
    [2] = {
        [[CREATE TABLE IF NOT EXISTS net_account (
            server TEXT PRIMARY KEY,
            player_id INTEGER NOT NULL,
            secret TEXT NOT NULL,
            name TEXT NOT NULL DEFAULT '',
            t INTEGER NOT NULL)]],
        [[CREATE TABLE IF NOT EXISTS net_cache (
            server TEXT NOT NULL,
            key TEXT NOT NULL,
            body TEXT NOT NULL,
            t INTEGER NOT NULL,
            PRIMARY KEY (server, key))]],
        [[CREATE TABLE IF NOT EXISTS net_scores (
            score_id TEXT PRIMARY KEY,
            server TEXT NOT NULL,
            level INTEGER NOT NULL,
            score INTEGER NOT NULL,
            t INTEGER NOT NULL,
            attempts INTEGER NOT NULL DEFAULT 0)]],
        "CREATE INDEX IF NOT EXISTS net_scores_by_server ON net_scores (server, t)",
        [[CREATE TABLE IF NOT EXISTS net_claims (
            request_id TEXT PRIMARY KEY,
            server TEXT NOT NULL,
            kind TEXT NOT NULL,
            target TEXT NOT NULL,
            t INTEGER NOT NULL,
            done INTEGER NOT NULL DEFAULT 0)]],
        "CREATE INDEX IF NOT EXISTS net_claims_by_target ON net_claims (server, kind, target, done)",
        [[CREATE TABLE IF NOT EXISTS net_reports (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            kind TEXT NOT NULL,
            text TEXT NOT NULL,
            t INTEGER NOT NULL)]],
    },
}

-- ---------------------------------------------------------------- SQL helpers

function Local:exec(sql, ...)
    local stmt, code, msg = self.db:prepare(sql)
    if not stmt then
        error("sql prepare failed (" .. tostring(code) .. "): " .. tostring(msg))
    end
    if select("#", ...) > 0 then
        stmt:bind_values(...)
    end
    local rc = stmt:step()
    stmt:finalize()
    if rc ~= sqlite3.DONE and rc ~= sqlite3.ROW then
        error("sql failed (" .. tostring(rc) .. "): " .. self.db:errmsg())
    end
    return rc
end

-- Rows as tables keyed by column name.
function Local:query(sql, ...)
    local rows = {}
    for row in self.db:nrows(sql, ...) do
        rows[#rows + 1] = row
    end
    return rows
end

function Local:queryOne(sql, ...)
    return self:query(sql, ...)[1]
end

function Local:transaction(fn)
    self.db:exec("BEGIN IMMEDIATE")
    local ok, err = pcall(fn)
    if ok then
        self.db:exec("COMMIT")
    else
        self.db:exec("ROLLBACK")
        error(err, 0)
    end
end

-- ---------------------------------------------------------------- open / close

local function newUid()
    math.randomseed(os.time() + math.floor((os.clock() * 1000000) % 1000000))
    return 10000000 + math.random(0, 89999999)
end

-- A new player's name until they pick one: "玩家1234", or "Player1234" when the game shows
-- English (Native.language, absent in older hosts: Chinese).
function Local.defaultName(uid)
    local english = Native and Native.language and Native.language() == "en_US"
    return string.format(english and "Player%04d" or "玩家%04d", uid % 10000)
end

-- Opens the player's database, making it on first use. A file that is not a readable
-- database is kept aside as "<file>.broken-<time>" and a new one started, so the game
-- goes on working (with a fresh identity) instead of failing every call.
function Local.open(path)
    path = path or (Native.writablePath() .. Local.FILE_NAME)
    local ok, result = pcall(Local.openAt, path)
    if ok then
        return result
    end
    local text = tostring(result)
    if not (text:find("not a database", 1, true) or text:find("malformed", 1, true)) then
        error(result, 0)
    end
    local aside = path .. ".broken-" .. os.date("%Y%m%d%H%M%S", Clock.now())
    Log.error("player database unreadable (" .. text .. "), kept as " .. aside .. ", starting a new one")
    os.rename(path, aside)
    os.remove(path .. "-wal")
    os.remove(path .. "-shm")
    return Local.openAt(path)
end

function Local.openAt(path)
    local db, code, msg = sqlite3.open(path)
    if not db then
        error("cannot open the player database " .. path .. ": " .. tostring(msg) .. " (" .. tostring(code) .. ")")
    end
    local self = setmetatable({ db = db, path = path }, Local)
    local okOpen, err = pcall(Local.prepareSchema, self)
    if not okOpen then
        db:close()
        error(err, 0)
    end
    return self
end

function Local:prepareSchema()
    local db = self.db
    db:exec("PRAGMA journal_mode = WAL")
    db:exec("PRAGMA synchronous = NORMAL")
    self:transaction(function()
        for _, sql in ipairs(SCHEMA) do
            self:exec(sql)
        end
        -- A database made before versions were kept is version 1.
        self:exec("INSERT OR IGNORE INTO meta (key, value) VALUES (?, ?)", "schema_version", "1")
        local row = self:queryOne("SELECT value FROM meta WHERE key = ?", "schema_version")
        local version = tonumber(row and row.value) or 1
        if version > Local.SCHEMA_VERSION then
            -- Made by a newer game: its extra tables are left alone.
            Log.warning("player database schema " .. version .. " is newer than " .. Local.SCHEMA_VERSION)
        end
        for v = version + 1, Local.SCHEMA_VERSION do
            for _, sql in ipairs(MIGRATIONS[v] or {}) do
                self:exec(sql)
            end
            self:exec("UPDATE meta SET value = ? WHERE key = ?", tostring(v), "schema_version")
        end
        if not self:queryOne("SELECT uid FROM player WHERE slot = 1") then
            local uid = newUid()
            self:exec("INSERT INTO player (slot, uid, name, sign_count, sign_last, created_t) VALUES (1, ?, ?, 0, 0, ?)",
                      uid, Local.defaultName(uid), Clock.now())
        end
        self:exec("DELETE FROM scores WHERE t < ?", Clock.now() - Local.KEEP_SCORES_DAYS * 86400)
    end)
end

function Local:close()
    if self.db and self.db:isopen() then
        self.db:close()
    end
end

-- ---------------------------------------------------------------- player

function Local:player()
    return self:queryOne("SELECT uid, name, sign_count, sign_last FROM player WHERE slot = 1")
end

function Local:setName(name)
    self:exec("UPDATE player SET name = ? WHERE slot = 1", name)
end

-- Days signed in the current cycle of seven. A finished cycle starts again on a new day.
function Local:signData(now)
    local p = self:player()
    local count = p.sign_count
    if count >= 7 and not (p.sign_last > 0 and Clock.sameDay(p.sign_last, now)) then
        count = 0
    end
    return count, p.sign_last
end

-- Signs in for today. Returns the new count, or nil when today is already signed.
function Local:signIn(now)
    local count, last = self:signData(now)
    if last > 0 and Clock.sameDay(last, now) then
        return nil
    end
    count = count + 1
    self:exec("UPDATE player SET sign_count = ?, sign_last = ? WHERE slot = 1", count, now)
    return count
end

-- ---------------------------------------------------------------- scores and boards

function Local:recordScore(level, score, now)
    self:exec("INSERT INTO scores (level, score, t) VALUES (?, ?, ?)", level, score, now)
end

-- Board tag → period bounds [from, to) and the period's key, for the period holding t.
function Local.period(board, t)
    local from, to
    if board == "week" then
        from = Clock.weekStart(t)
        to = Clock.weekStart(from + 8 * 86400)
    else
        from = Clock.dayStart(t)
        to = Clock.dayStart(from + 36 * 3600)
    end
    return from, to, board .. ":" .. Clock.dateKey(from)
end

function Local.previousPeriod(board, t)
    local from = Local.period(board, t)
    return Local.period(board, from - 1)
end

local function levelOf(board)
    local n = type(board) == "string" and tonumber(board:match("^level(%d+)$")) or nil
    if n and n >= 1 and n <= Local.LEVELS then
        return n
    end
    return nil
end
Local.levelOf = levelOf

function Local.isBoard(board)
    return board == "week" or levelOf(board) ~= nil
end

-- The player's best score on a board in [from, to), or nil.
function Local:bestScore(board, from, to)
    local row
    local level = levelOf(board)
    if level then
        row = self:queryOne("SELECT MAX(score) AS best FROM scores WHERE level = ? AND t >= ? AND t < ?", level, from, to)
    else
        row = self:queryOne("SELECT MAX(score) AS best FROM scores WHERE t >= ? AND t < ?", from, to)
    end
    return row and row.best or nil
end

-- Sorted rows of a board for one period: house players plus the player when the player
-- scored in it. Each row: { id, name, score, me }. Ties keep the house player first.
function Local:boardRows(board, from, to)
    local rows = {}
    local house = Data.own("house_players") or {}
    for _, h in ipairs(house) do
        local score = tonumber(h[board])
        if score and score > 0 then
            rows[#rows + 1] = { id = tonumber(h.id) or 0, name = tostring(h.name or ""), score = math.floor(score) }
        end
    end
    local best = self:bestScore(board, from, to)
    if best then
        local p = self:player()
        rows[#rows + 1] = { id = p.uid, name = p.name, score = best, me = true }
    end
    for i, r in ipairs(rows) do
        r.order = i
    end
    table.sort(rows, function(a, b)
        if a.score ~= b.score then
            return a.score > b.score
        end
        return a.order < b.order
    end)
    return rows
end

-- The player's rank and score on a board for the period holding t (rank -1 when absent).
function Local:myRank(board, t)
    local from, to = Local.period(board, t)
    for i, r in ipairs(self:boardRows(board, from, to)) do
        if r.me then
            return i, r.score
        end
    end
    return -1, 0
end

-- The rank data of every board, as the leaderboard and results screens read it.
function Local:rankData(now)
    local weekFrom, weekTo = Local.period("week", now)
    local weekRows = Json.array()
    local myrank = {}
    for i, r in ipairs(self:boardRows("week", weekFrom, weekTo)) do
        if i <= Local.BOARD_SIZE then
            weekRows[#weekRows + 1] = { name = r.name, score = r.score, _id = tostring(r.id) }
        end
        if r.me then
            myrank.week = { rank = i, score = r.score }
        end
    end
    myrank.week = myrank.week or { rank = -1, score = 0 }
    self.lastWeekRank = myrank.week.rank
    local levelRank = {}
    for level = 1, Local.LEVELS do
        local tag = "level" .. level
        local from, to = Local.period(tag, now)
        local list = Json.array()
        for i, r in ipairs(self:boardRows(tag, from, to)) do
            if i <= Local.BOARD_SIZE then
                list[#list + 1] = { name = r.name, score = r.score, id = r.id }
            end
            if r.me then
                myrank[tag] = { rank = i, score = r.score }
            end
        end
        myrank[tag] = myrank[tag] or { rank = -1, score = 0 }
        levelRank[tag] = list
    end
    return {
        rank_info = { week_rank = weekRows, level_rank = levelRank },
        myrank = myrank,
        rank_refresh_t = {
            week = { week_day = 1, hour = 0, minute = 0 },
            daily = { hour = 0, minute = 0 },
        },
    }
end

-- ---------------------------------------------------------------- rank rewards

-- Items of the rank-reward table for a rank: the first bound (in ascending order) that
-- is at least the rank. nil when no bound is large enough.
function Local.rewardForRank(board, rank)
    local table_ = Data.table("rankingrewards") or {}
    local tiers = table_[board]
    if type(tiers) ~= "table" or rank == nil or rank < 1 then
        return nil
    end
    local bounds = {}
    for k, items in pairs(tiers) do
        local b = tonumber(k)
        if b and type(items) == "table" then
            bounds[#bounds + 1] = { bound = b, items = items }
        end
    end
    table.sort(bounds, function(a, b) return a.bound < b.bound end)
    for _, tier in ipairs(bounds) do
        if tier.bound >= rank then
            local items, any = {}, false
            for key, amount in pairs(tier.items) do
                local n = tonumber(amount)
                if n and n > 0 then
                    items[key] = math.floor(n)
                    any = true
                end
            end
            return any and items or nil
        end
    end
    return nil
end

-- What the player can collect on a board now: the reward of the last finished period.
-- Returns items (or nil), rank (or -1), period key.
function Local:collectable(board, now)
    local from, to, key = Local.previousPeriod(board, now)
    local rank = -1
    for i, r in ipairs(self:boardRows(board, from, to)) do
        if r.me then
            rank = i
            break
        end
    end
    if rank < 0 then
        return nil, -1, key
    end
    -- Only a real game earns a rank reward: a best score of 0 pays nothing.
    local best = self:bestScore(board, from, to)
    if not best or best <= 0 then
        return nil, -1, key
    end
    if self:queryOne("SELECT rank FROM rank_rewards WHERE board = ? AND period = ?", board, key) then
        return nil, rank, key
    end
    return Local.rewardForRank(board, rank), rank, key
end

-- Marks the reward of the last period collected. Returns items and rank, or nil when
-- there is nothing to collect (again).
function Local:collect(board, now)
    local items, rank, key
    self:transaction(function()
        items, rank, key = self:collectable(board, now)
        if items then
            self:exec("INSERT INTO rank_rewards (board, period, rank, t) VALUES (?, ?, ?, ?)", board, key, rank, now)
        end
    end)
    return items, rank
end

-- ---------------------------------------------------------------- gift codes

function Local:codeUsed(hash)
    return self:queryOne("SELECT t FROM cdkeys_used WHERE hash = ?", hash) ~= nil
end

function Local:useCode(hash, now)
    self:exec("INSERT INTO cdkeys_used (hash, t) VALUES (?, ?)", hash, now)
end

-- ---------------------------------------------------------------- the backend's calls
--
-- What the logic modules call. Both backends offer these; the slow ones take a callback,
-- which the local backend runs at once and the network backend when the server answers
-- (the logic modules send their events from it, on a later frame either way).

Local.NAME = "local"

function Local:name()
    return Local.NAME
end

-- Nothing to start: everything is here.
function Local:start()
end

-- cb(true, stored name) or cb(false, failure text key).
function Local:changeName(name, cb)
    self:setName(name)
    cb(true, name)
end

-- cb("OK", { count = n }) or cb("ALREADY_SIGNED").
function Local:signInAsync(now, cb)
    local count = self:signIn(now)
    if not count then
        cb("ALREADY_SIGNED")
    else
        cb("OK", { count = count })
    end
end

-- cb(rank data) after the score is stored.
function Local:submitScore(level, score, now, cb)
    self:recordScore(level, score, now)
    cb(self:rankData(now))
end

function Local:fetchRanks(now, cb)
    cb(self:rankData(now))
end

-- cb("OK", items, rank) or cb("NO_REWARD").
function Local:claimReward(board, now, cb)
    local items, rank = self:collect(board, now)
    if items then
        cb("OK", items, rank)
    else
        cb("NO_REWARD")
    end
end

-- Gift codes from the shipped table src/data/cdkeys.json: md5("plonko-cdkey:" .. CODE)
-- to {"items": [{"tag", "num"}], "end_t": optional}. cb("OK", items) or cb("FAILED", key of
-- the text for the player).
function Local:redeemCode(code, hash, now, cb)
    local gifts = Data.own("cdkeys") or {}
    local gift = gifts[hash]
    local endT = type(gift) == "table" and tonumber(gift.end_t) or nil
    if type(gift) ~= "table" or type(gift.items) ~= "table" or (endT and endT > 0 and now > endT) then
        cb("FAILED", "cdkey_invalid")
        return
    end
    if self:codeUsed(hash) then
        cb("FAILED", "cdkey_used")
        return
    end
    self:useCode(hash, now)
    cb("OK", gift.items)
end

-- Notices and activity overrides that ship with the game.
function Local:notices()
    return Data.own("notices")
end

function Local:activities()
    return Data.own("online_activities")
end

-- No advert and no share acknowledgement without a server.
function Local:advert()
    return nil
end

function Local:share(_kind)
end

-- Without a server a report only goes to the log.
function Local:report(kind, text)
    Log.warning("report (" .. tostring(kind) .. "): " .. tostring(text))
end

function Local:figures()
    local p = self:player()
    return {
        backend = Local.NAME,
        player_id = p and p.uid or 0,
        scores_sent = 0,
        scores_acked = 0,
        scores_queued = 0,
        last_rank_week = self.lastWeekRank or -1,
    }
end

return Local
