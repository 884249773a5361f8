-- Activity overrides, from the file that ships with the game
-- (src/data/online_activities.json, the activity table's format: tag → activity).
local Data = require "game.Data"

local OnlineConfig = {}

function OnlineConfig.getOnlineActivities()
    local activities = Data.own("online_activities")
    if type(activities) ~= "table" then
        activities = {}
    end
    return { s = "ok", d = activities }
end

return OnlineConfig
