-- Entry script: run once at start-up by "require 'main'".
--
-- Registers the one handler through which native code calls the logic modules
-- (LuaBridge::callFunc(module, function, args...)), and starts the frame clock that
-- delivers the answers of slow calls on later frames. Every answer is JSON text: a
-- direct answer is {"s": "ok", "d": payload}; a failure has another "s" and a "msg".

local Json = require "game.Json"
local Timer = require "game.Timer"
local Log = require "game.Log"

local M = {}

-- The calls native code may make, by module. Anything else is refused, so a caller can
-- never make the handler load other modules or reach a module's helpers by name.
M.calls = {
    ["logic.Player"] = { "getUID", "getName", "setName", "getSignData", "signIn", "receiveCDKeyGift" },
    ["logic.Level"] = { "recordNewScore", "checkRewards" },
    ["logic.Rank"] = { "getAllRank", "getLevelRank", "getReward" },
    ["logic.Gonggao"] = { "getGonggao" },
    ["logic.OnlineConfig"] = { "getOnlineActivities" },
    ["logic.PopupAd"] = { "getAdFileName", "getOpenUrl" },
    ["logic.Share"] = { "getSharePicName", "wxShare" },
    ["game.Static"] = { "showCdkey" },
    ["logic.Online"] = { "getFigures", "report" },
}

local allowed = {}
for moduleName, names in pairs(M.calls) do
    allowed[moduleName] = {}
    for _, name in ipairs(names) do
        allowed[moduleName][name] = true
    end
end

local function failure(msg)
    return Json.encode({ s = "error", msg = msg })
end

function M.handle(moduleName, funcName, ...)
    if type(moduleName) ~= "string" or not allowed[moduleName] then
        Log.warning("call to unknown module " .. tostring(moduleName))
        return failure("unknown module")
    end
    local okModule, mod = pcall(require, moduleName)
    if not okModule or type(mod) ~= "table" then
        Log.error("module " .. moduleName .. " failed to load: " .. tostring(mod))
        return failure("module failed to load")
    end
    local fn = type(funcName) == "string" and allowed[moduleName][funcName] and rawget(mod, funcName) or nil
    if type(fn) ~= "function" then
        Log.warning("call to unknown function " .. moduleName .. "." .. tostring(funcName))
        return failure("unknown function")
    end
    local args = { n = select("#", ...), ... }
    local ok, result = xpcall(function() return fn(unpack(args, 1, args.n)) end, debug.traceback)
    if not ok then
        Log.error(moduleName .. "." .. funcName .. ": " .. tostring(result))
        return failure("script error")
    end
    if type(result) == "table" then
        return Json.encode(result)
    end
    if result == nil then
        return nil
    end
    return tostring(result)
end

-- Script errors the framework catches come here (with catch_lua_error_in_c off) and go
-- to the server as reports; a run sends at most a few, so a loop of errors cannot fill
-- the report queue.
local errorsReported = 0
M.MAX_ERROR_REPORTS = 20
function PCLogLuaError(functionName, line, message)
    if errorsReported >= M.MAX_ERROR_REPORTS then
        return
    end
    errorsReported = errorsReported + 1
    local text = tostring(functionName) .. ":" .. tostring(line) .. ": " .. tostring(message)
    local ok, err = pcall(function() require("logic.Online").report("script_error", text) end)
    if not ok then
        Log.error("script error report failed: " .. tostring(err))
    end
end

LuaBridge:getInstance():registerLuaHandler(M.handle)
Native.setFrameHandler(Timer.tick)

-- Open the player's database now, so the first call does not pay for it, and let the
-- backend start its background work (the network backend registers, sends what waits
-- and asks for fresh data).
local okBackend, err = pcall(function() require("game.Backend").get():start() end)
if not okBackend then
    Log.error("backend failed to start: " .. tostring(err))
end

return M
