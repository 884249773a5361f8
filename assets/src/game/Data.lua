-- Read-only data files that ship with the game: the scripts' own (src/data/...) and the
-- design tables (jsonconfig/...). Parsed once; a missing or broken file reads as nil.
local Json = require "game.Json"
local Log = require "game.Log"

local Data = {}
local cache = {}

local function read(candidates)
    for _, name in ipairs(candidates) do
        local text = Native.readFile(name)
        if text then
            local value, err = Json.decode(text)
            if value == nil then
                Log.error("broken data file " .. name .. ": " .. tostring(err))
            end
            return value
        end
    end
    return nil
end

-- One of our own files, by short name ("notices" → src/data/notices.json).
function Data.own(name)
    local key = "own:" .. name
    if cache[key] == nil then
        cache[key] = read({ "src/data/" .. name .. ".json", "data/" .. name .. ".json" }) or false
    end
    return cache[key] or nil
end

-- A design table ("signin" → jsonconfig/signin.json).
function Data.table(name)
    local key = "cfg:" .. name
    if cache[key] == nil then
        cache[key] = read({ "jsonconfig/" .. name .. ".json" }) or false
    end
    return cache[key] or nil
end

function Data.reset()
    cache = {}
end

return Data
