-- Scores of finished games and the rank rewards of the boards.
local Backend = require "game.Backend"
local Clock = require "game.Clock"
local Events = require "game.Events"
local Json = require "game.Json"
local Log = require "game.Log"
local Local = require "game.backend.Local"

local Level = {}

Level.MAX_SCORE = 100000000

-- Stores the score of a game on "level%d" and answers with "EVT_RECORD_SCORE_OK"
-- carrying the rank data of every board.
function Level.recordNewScore(levelTag, score)
    local level = Local.levelOf(levelTag)
    score = tonumber(score)
    if not level or not score or score ~= score or score < 0 or score > Level.MAX_SCORE then
        Log.warning("recordNewScore refused: " .. tostring(levelTag) .. " " .. tostring(score))
        return { s = "error", msg = "bad arguments" }
    end
    Backend.get():submitScore(level, math.floor(score), Clock.now(), function(data)
        Events.later("EVT_RECORD_SCORE_OK", Level.rankPayload(data))
    end)
    return { s = "ok" }
end

-- The payload of a rank event: "s" "OK" with the rank data, or "s" "NO_DATA" when there
-- is none to show (no answer from the server and nothing received before).
function Level.rankPayload(data)
    if type(data) ~= "table" then
        return { s = "NO_DATA" }
    end
    return { s = "OK", d = data }
end

-- Whether the board's reward of its last period can be collected: "d" "items" (item key
-- to count, null when there is nothing) and "ranking" (the rank it is for, -1 if none).
function Level.checkRewards(board)
    if not Local.isBoard(board) then
        return { s = "error", msg = "unknown board" }
    end
    local items, rank = Backend.get():collectable(board, Clock.now())
    return { s = "ok", d = { items = items or Json.null, ranking = rank } }
end

return Level
