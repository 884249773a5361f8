-- The boards and collecting their rewards.
local Backend = require "game.Backend"
local Clock = require "game.Clock"
local Events = require "game.Events"
local Local = require "game.backend.Local"

local Rank = {}

-- Answers with "EVT_GET_ALL_RANK_DATA_OK" carrying the rank data.
function Rank.getAllRank()
    local now = Clock.now()
    Events.later("EVT_GET_ALL_RANK_DATA_OK", { s = "OK", d = Backend.get():rankData(now) })
    return { s = "ok" }
end

-- The results screen's refresh: the rank data arrives again as "EVT_RECORD_SCORE_OK".
function Rank.getLevelRank(levelTag)
    if not Local.levelOf(levelTag) then
        return { s = "error", msg = "unknown level" }
    end
    local now = Clock.now()
    Events.later("EVT_RECORD_SCORE_OK", { s = "OK", d = Backend.get():rankData(now) })
    return { s = "ok" }
end

-- Collects the board's reward of its last period, once. Answers with
-- "EVT_GET_RANK_REWARD_OK" ("s" "OK", "d" "rewards" "items": item key to count); when
-- there is nothing to collect the player is told so ("EVT_RESPONSE_ST_NOT_OK") and the
-- reward event carries "s" "NO_REWARD".
function Rank.getReward(board)
    if not Local.isBoard(board) then
        Events.later("EVT_GET_RANK_REWARD_OK", { s = "NO_REWARD" })
        return { s = "error", msg = "unknown board" }
    end
    local items, rank = Backend.get():collect(board, Clock.now())
    if not items then
        Events.notOk("没有可以领取的奖励")
        Events.later("EVT_GET_RANK_REWARD_OK", { s = "NO_REWARD" })
        return { s = "ok" }
    end
    Events.later("EVT_GET_RANK_REWARD_OK", { s = "OK", d = { ranking = rank, rewards = { items = items } } })
    return { s = "ok" }
end

return Rank
