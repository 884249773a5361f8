-- Promotional pictures: none offline; both calls answer "no".
local PopupAd = {}

function PopupAd.getAdFileName()
    return { s = "no" }
end

function PopupAd.getOpenUrl()
    return { s = "no" }
end

return PopupAd
