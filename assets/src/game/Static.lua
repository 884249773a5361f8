-- Switches of the game's panels.
local Static = {}

-- The settings panel shows the gift-code entry.
function Static.showCdkey()
    return { s = "ok", d = true }
end

return Static
