-- Picks the backend the logic modules talk to. The setting "script_backend" names it:
-- "local" (the default: the player's data in an SQLite database in the writable
-- directory) or "network" (the game's server at the value "server_url", with the same
-- database for what it last received and what waits to be sent). An unknown name, or
-- "network" without a usable server address, falls back to the local backend, with a
-- warning.
local Log = require "game.Log"

local Backend = {}

local backends = {
    ["local"] = "game.backend.Local",
    ["network"] = "game.backend.Network",
}

local current = nil

function Backend.name()
    local name = Native.getValue("script_backend")
    if name == nil or name == "" then
        name = "local"
    end
    return name
end

function Backend.get()
    if current then
        return current
    end
    local name = Backend.name()
    local moduleName = backends[name]
    if not moduleName then
        Log.warning("backend '" .. name .. "' is not available, using the local one")
        moduleName = backends["local"]
    elseif name == "network" and not require("game.Net").baseUrl() then
        Log.warning("no usable server_url for the network backend, using the local one")
        moduleName = backends["local"]
    end
    local impl = require(moduleName)
    current = impl.open()
    return current
end

-- Closes the backend (tests, or before the data directory changes).
function Backend.close()
    if current and current.close then
        current:close()
    end
    current = nil
end

return Backend
