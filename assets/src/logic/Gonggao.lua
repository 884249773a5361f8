-- Notices: the backend's (the shipped src/data/notices.json, or the last list the server
-- sent), an object of notices keyed by their id. Only the running ones are answered:
-- start_t has passed and finish_t is ahead (or -1 / 0, no end).
local Backend = require "game.Backend"
local Clock = require "game.Clock"

local Gonggao = {}

local function running(n, now)
    local start = tonumber(n.start_t) or 0
    local finish = tonumber(n.finish_t) or -1
    return start <= now and (finish <= 0 or finish >= now)
end

function Gonggao.getGonggao()
    local all = Backend.get():notices()
    if type(all) ~= "table" then
        return { s = "error", msg = "no notices" }
    end
    local now = Clock.now()
    local out = {}
    for key, n in pairs(all) do
        if type(n) == "table" and running(n, now) then
            out[key] = n
        end
    end
    return { s = "ok", d = out }
end

return Gonggao
