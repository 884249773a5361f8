-- Activity overrides (the activity table's format: tag → activity): the shipped
-- src/data/online_activities.json, or the last ones the server sent (asked for again in
-- the background on each call).
local Backend = require "game.Backend"

local OnlineConfig = {}

function OnlineConfig.getOnlineActivities()
    local activities = Backend.get():activities()
    if type(activities) ~= "table" then
        activities = {}
    end
    return { s = "ok", d = activities }
end

return OnlineConfig
