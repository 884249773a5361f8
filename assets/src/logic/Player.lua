-- Player identity, nickname, daily sign-in and gift codes.
local Backend = require "game.Backend"
local Clock = require "game.Clock"
local Data = require "game.Data"
local Events = require "game.Events"
local Json = require "game.Json"

local Player = {}

Player.NAME_MAX_CHARS = 16

-- Failure texts of a refused nickname: text keys the panels translate.
Player.NAME_EMPTY = "nickname_empty"
Player.NAME_TOO_LONG = "nickname_too_long"
Player.NAME_INVALID = "nickname_invalid"

-- Characters of a UTF-8 text, or nil when it is not valid UTF-8 or holds a control
-- character (C0, DEL, C1) or a line/paragraph separator.
local function utf8Chars(text)
    local count, i, n = 0, 1, #text
    while i <= n do
        local c = text:byte(i)
        local len, cp
        if c < 0x80 then
            len, cp = 1, c
        elseif c >= 0xC2 and c <= 0xDF then
            len, cp = 2, c - 0xC0
        elseif c >= 0xE0 and c <= 0xEF then
            len, cp = 3, c - 0xE0
        elseif c >= 0xF0 and c <= 0xF4 then
            len, cp = 4, c - 0xF0
        else
            return nil
        end
        if i + len - 1 > n then
            return nil
        end
        for k = 1, len - 1 do
            local cc = text:byte(i + k)
            if cc < 0x80 or cc > 0xBF then
                return nil
            end
            cp = cp * 64 + (cc - 0x80)
        end
        -- overlong forms, surrogates and values past U+10FFFF
        if (len == 3 and cp < 0x800) or (len == 4 and (cp < 0x10000 or cp > 0x10FFFF))
            or (cp >= 0xD800 and cp <= 0xDFFF) then
            return nil
        end
        if cp < 0x20 or (cp >= 0x7F and cp <= 0x9F) or cp == 0x2028 or cp == 0x2029 then
            return nil
        end
        count = count + 1
        i = i + len
    end
    return count
end

-- The nickname to store, or nil and the failure text.
function Player.checkName(name)
    if type(name) ~= "string" then
        return nil, Player.NAME_EMPTY
    end
    name = name:gsub("^ +", ""):gsub(" +$", "")
    local chars = utf8Chars(name)
    if chars == nil then
        return nil, Player.NAME_INVALID
    end
    if chars == 0 then
        return nil, Player.NAME_EMPTY
    end
    if chars > Player.NAME_MAX_CHARS then
        return nil, Player.NAME_TOO_LONG
    end
    return name
end

function Player.getUID()
    return { s = "ok", d = Backend.get():player().uid }
end

function Player.getName()
    return { s = "ok", d = Backend.get():player().name }
end

-- Failure text when the server could not be asked.
Player.NAME_NETWORK = "network_error"

-- Answers with "EVT_PLAYER_SET_NAME_OK" ("s" "OK", "d" "name" as stored) when the name is
-- taken, else with "EVT_PLAYER_SET_NAME_FAILED" whose "s" is the failure text key (the
-- panels show its translation).
function Player.setName(name)
    local clean, why = Player.checkName(name)
    if not clean then
        Events.later("EVT_PLAYER_SET_NAME_FAILED", { s = why })
        return { s = "ok" }
    end
    Backend.get():changeName(clean, function(ok, result)
        if ok then
            Events.later("EVT_PLAYER_SET_NAME_OK", { s = "OK", d = { name = result } })
        else
            Events.later("EVT_PLAYER_SET_NAME_FAILED", { s = result or Player.NAME_NETWORK })
        end
    end)
    return { s = "ok" }
end

function Player.getSignData()
    local count, last = Backend.get():signData(Clock.now())
    return { s = "ok", d = { count = count, last_time = last } }
end

-- Rewards of sign-in day n (1..7) from the sign-in table, as a list of {tag, num}.
local function signRewards(day)
    local table_ = Data.table("signin") or {}
    local entry = table_[tostring(day)]
    local list = Json.array()
    if type(entry) == "table" and type(entry.rewards) == "table" then
        for _, r in ipairs(entry.rewards) do
            local num = tonumber(r.num)
            if type(r.tag) == "string" and num and num > 0 then
                list[#list + 1] = { tag = r.tag, num = math.floor(num) }
            end
        end
    end
    return list
end
Player.signRewards = signRewards

-- Answers with "EVT_PLAYER_SIGNIN_OK": "s" "OK" and the day's rewards, at most once per
-- local day; a second request that day gets "s" "ALREADY_SIGNED" and nothing else.
-- When the server cannot be reached the player is told, and the event carries "s"
-- "FAILED" (nothing is paid).
function Player.signIn()
    Backend.get():signInAsync(Clock.now(), function(s, d)
        if s == "OK" then
            local rewards = type(d.rewards) == "table" and d.rewards or signRewards(d.count)
            Events.later("EVT_PLAYER_SIGNIN_OK", { s = "OK", d = { count = d.count, rewards = Json.array(rewards) } })
        elseif s == "ALREADY_SIGNED" then
            Events.later("EVT_PLAYER_SIGNIN_OK", { s = "ALREADY_SIGNED" })
        else
            Events.notOk("signin_failed")
            Events.later("EVT_PLAYER_SIGNIN_OK", { s = "FAILED" })
        end
    end)
    return { s = "ok" }
end

-- Gift codes: the entry is trimmed and upper-cased; the backend looks it up (the
-- shipped table by md5("plonko-cdkey:" .. CODE), or the server). A code works once per
-- player. Failures are shown to the player ("EVT_RESPONSE_ST_NOT_OK").
function Player.cdkeyHash(code)
    return SDKUtil.md5sum("plonko-cdkey:" .. code)
end

function Player.receiveCDKeyGift(code)
    code = type(code) == "string" and code:gsub("^%s+", ""):gsub("%s+$", ""):upper() or ""
    if code == "" then
        Events.notOk("cdkey_empty")
        return { s = "ok" }
    end
    Backend.get():redeemCode(code, Player.cdkeyHash(code), Clock.now(), function(s, result)
        if s ~= "OK" then
            Events.notOk(result or "cdkey_invalid")
            return
        end
        local items = Json.array()
        for _, it in ipairs(type(result) == "table" and result or {}) do
            local num = type(it) == "table" and tonumber(it.num) or nil
            if type(it.tag) == "string" and num and num > 0 then
                items[#items + 1] = { tag = it.tag, num = math.floor(num) }
            end
        end
        Events.later("EVT_RECEIVECDKEY_GIFT_OK", { s = "OK", cdkey = { items = items } })
    end)
    return { s = "ok" }
end

return Player
