-- The boards and collecting their rewards.
local Backend = require "game.Backend"
local Clock = require "game.Clock"
local Events = require "game.Events"
local Level = require "logic.Level"
local Local = require "game.backend.Local"

local Rank = {}

-- Answers with "EVT_GET_ALL_RANK_DATA_OK" carrying the rank data.
function Rank.getAllRank()
    Backend.get():fetchRanks(Clock.now(), function(data)
        Events.later("EVT_GET_ALL_RANK_DATA_OK", Level.rankPayload(data))
    end)
    return { s = "ok" }
end

-- The results screen's refresh: the rank data arrives again as "EVT_RECORD_SCORE_OK".
function Rank.getLevelRank(levelTag)
    if not Local.levelOf(levelTag) then
        return { s = "error", msg = "unknown level" }
    end
    Backend.get():fetchRanks(Clock.now(), function(data)
        Events.later("EVT_RECORD_SCORE_OK", Level.rankPayload(data))
    end)
    return { s = "ok" }
end

-- Collects the board's reward of its last period, once. Answers with
-- "EVT_GET_RANK_REWARD_OK" ("s" "OK", "d" "rewards" "items": item key to count); when
-- there is nothing to collect the player is told so ("EVT_RESPONSE_ST_NOT_OK") and the
-- reward event carries "s" "NO_REWARD" (or "ALREADY_CLAIMED" when another game of the
-- player collected it, "FAILED" when the server could not be reached: the claim is kept
-- and asked again on the next try, so it is paid once).
function Rank.getReward(board)
    if not Local.isBoard(board) then
        Events.later("EVT_GET_RANK_REWARD_OK", { s = "NO_REWARD" })
        return { s = "error", msg = "unknown board" }
    end
    Backend.get():claimReward(board, Clock.now(), function(s, items, rank)
        if s == "OK" then
            Events.later("EVT_GET_RANK_REWARD_OK", { s = "OK", d = { ranking = rank, rewards = { items = items } } })
        elseif s == "ALREADY_CLAIMED" then
            Events.notOk("rank_reward_taken")
            Events.later("EVT_GET_RANK_REWARD_OK", { s = "ALREADY_CLAIMED" })
        elseif s == "FAILED" then
            Events.notOk("rank_reward_failed")
            Events.later("EVT_GET_RANK_REWARD_OK", { s = "FAILED" })
        else
            Events.notOk("rank_reward_none")
            Events.later("EVT_GET_RANK_REWARD_OK", { s = "NO_REWARD" })
        end
    end)
    return { s = "ok" }
end

return Rank
