-- Custom events to the native side, with a JSON text payload.
--   Events.emit(name, payload)    now
--   Events.later(name, payload)   on a later frame, after the backend's answer delay, as a
--                                 server round trip would arrive
local Json = require "game.Json"
local Timer = require "game.Timer"

local Events = {}

-- Seconds between a slow call and its event (setting "script_answer_delay_ms").
function Events.delay()
    local ms = tonumber(Native.getValue("script_answer_delay_ms"))
    if not ms or ms < 0 then
        ms = 150
    end
    return ms / 1000
end

function Events.emit(name, payload)
    local text = payload == nil and "" or (type(payload) == "string" and payload or Json.encode(payload))
    Native.dispatchEvent(name, text)
end

function Events.later(name, payload)
    local text = payload == nil and "" or (type(payload) == "string" and payload or Json.encode(payload))
    Timer.after(Events.delay(), function() Native.dispatchEvent(name, text) end)
end

-- A failure the player must see: "EVT_RESPONSE_ST_NOT_OK" with the text shown: a key of the
-- game's text table (shown in the player's language), or a text of its own (shown as it is).
function Events.notOk(msg)
    Events.later("EVT_RESPONSE_ST_NOT_OK", { s = "FAILED", msg = msg })
end

return Events
