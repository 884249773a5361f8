-- Sharing: not available offline; the calls answer "no" and no share event follows.
local Share = {}

function Share.getSharePicName()
    return { s = "no" }
end

function Share.wxShare()
    return { s = "no" }
end

return Share
