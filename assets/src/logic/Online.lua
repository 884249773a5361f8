-- The online layer's own calls: its figures for the run report, and reports (crash
-- notes, script errors, refused script updates) for the server.
local Backend = require "game.Backend"

local Online = {}

Online.REPORT_KINDS = { crash = true, script_error = true, script_refused = true }
Online.REPORT_MAX_BYTES = 16 * 1024

-- "d": backend ("local" | "network"), player_id (0 unknown), scores_sent, scores_acked,
-- scores_queued, last_rank_week (-1 unknown).
function Online.getFigures()
    return { s = "ok", d = Backend.get():figures() }
end

-- Sends a report when online; otherwise it waits in the scripts' database (a bounded
-- queue) and goes out when the server answers again.
function Online.report(kind, text)
    if type(kind) ~= "string" or not Online.REPORT_KINDS[kind] then
        return { s = "error", msg = "unknown kind" }
    end
    text = type(text) == "string" and text or tostring(text or "")
    if #text > Online.REPORT_MAX_BYTES then
        -- Cut at a character boundary so the text stays valid UTF-8.
        local cut = Online.REPORT_MAX_BYTES
        while cut > 0 and text:byte(cut + 1) and text:byte(cut + 1) >= 0x80 and text:byte(cut + 1) < 0xC0 do
            cut = cut - 1
        end
        text = text:sub(1, cut)
    end
    Backend.get():report(kind, text)
    return { s = "ok" }
end

return Online
