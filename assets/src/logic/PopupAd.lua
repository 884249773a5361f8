-- The advert of the results screen: a picture the backend downloaded (checked against
-- its md5) and the http(s) address a tap opens. Without one both calls answer "no".
local Backend = require "game.Backend"

local PopupAd = {}

-- "d": the full path of the picture, once it is there.
function PopupAd.getAdFileName()
    local ad = Backend.get():advert()
    if not ad or not ad.path then
        return { s = "no" }
    end
    return { s = "ok", d = ad.path }
end

-- "d": the address to open; only http and https addresses are answered.
function PopupAd.getOpenUrl()
    local ad = Backend.get():advert()
    if not ad or type(ad.url) ~= "string" or not ad.url:match("^[Hh][Tt][Tt][Pp][Ss]?://[^%s]+$") then
        return { s = "no" }
    end
    return { s = "ok", d = ad.url }
end

return PopupAd
