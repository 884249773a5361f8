-- Sharing the results screen. The native side saves the picture under the name
-- getSharePicName gives, then calls wxShare(path). The share is acknowledged to the
-- server when there is one (best effort, never waited for) and "EVT_SHARE_WX_OK" follows
-- on a later frame in every case, so the daily share reward does not depend on the
-- network.
local Backend = require "game.Backend"
local Events = require "game.Events"

local Share = {}

-- "d": a file name for the picture, from the wall clock (a name the player can sort).
function Share.getSharePicName()
    return { s = "ok", d = os.date("plonko-%Y%m%d-%H%M%S.png") }
end

function Share.wxShare(_path)
    local ok, err = pcall(function() Backend.get():share("wx") end)
    if not ok then
        require("game.Log").warning("share acknowledgement failed: " .. tostring(err))
    end
    Events.later("EVT_SHARE_WX_OK", { s = "OK" })
    return { s = "ok" }
end

return Share
