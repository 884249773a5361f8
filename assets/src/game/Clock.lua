-- "Now" for the logic modules: the engine clock (which the headless host simulates),
-- whole seconds since 1970. Local-time helpers for the once-a-day and board-period rules.
local Clock = {}

local override = nil

function Clock.now()
    if override then
        return override
    end
    return math.floor(Native.now())
end

-- Pins "now" to t (seconds); nil goes back to the engine clock. For tests and tools.
function Clock.set(t)
    override = t and math.floor(t) or nil
end

-- Local midnight at the start of t's day.
function Clock.dayStart(t)
    local tm = os.date("*t", t)
    return os.time({ year = tm.year, month = tm.month, day = tm.day, hour = 0, min = 0, sec = 0, isdst = tm.isdst })
end

-- Local Monday 00:00 of t's week.
function Clock.weekStart(t)
    local tm = os.date("*t", t)
    local sinceMonday = (tm.wday + 5) % 7   -- wday: 1 Sunday .. 7 Saturday
    return os.time({ year = tm.year, month = tm.month, day = tm.day - sinceMonday,
                     hour = 0, min = 0, sec = 0, isdst = tm.isdst })
end

-- Local calendar date as "YYYYMMDD".
function Clock.dateKey(t)
    return os.date("%Y%m%d", t)
end

function Clock.sameDay(a, b)
    return Clock.dateKey(a) == Clock.dateKey(b)
end

return Clock
