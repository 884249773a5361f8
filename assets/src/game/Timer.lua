-- Calls that run on a later frame. Native code calls Timer.tick(dt) once per frame (the
-- entry script installs it as the frame handler). A job runs once its delay has passed,
-- and never in the frame that scheduled it.
local Log = require "game.Log"

local Timer = {}

local jobs = {}
local hooks = {}
local elapsed = 0
local frame = 0

-- fn() runs at the start of every frame from now on (the network backend collects its
-- finished requests here). Errors are logged; the hook stays.
function Timer.onFrame(fn)
    hooks[#hooks + 1] = fn
end

function Timer.after(delay, fn)
    jobs[#jobs + 1] = { due = elapsed + math.max(0, delay or 0), frame = frame, fn = fn }
end

function Timer.pending()
    return #jobs
end

function Timer.tick(dt)
    frame = frame + 1
    elapsed = elapsed + (tonumber(dt) or 0)
    for _, hook in ipairs(hooks) do
        local ok, err = xpcall(hook, debug.traceback)
        if not ok then
            Log.error("frame hook failed: " .. tostring(err))
        end
    end
    if #jobs == 0 then
        return
    end
    local ready, waiting = {}, {}
    for _, job in ipairs(jobs) do
        if job.frame < frame - 1 and job.due <= elapsed + 1e-9 then
            ready[#ready + 1] = job
        else
            waiting[#waiting + 1] = job
        end
    end
    jobs = waiting
    for _, job in ipairs(ready) do
        local ok, err = xpcall(job.fn, debug.traceback)
        if not ok then
            Log.error("deferred call failed: " .. tostring(err))
        end
    end
end

-- Forgets every job (tests).
function Timer.reset()
    jobs = {}
    elapsed = 0
    frame = 0
end

return Timer
