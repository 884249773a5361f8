-- Random tokens for the network backend: the device token, request nonces, score and
-- claim ids. Bytes come from the system's random source; math.random (seeded once from
-- the time and the process clock) is only the fallback when that cannot be read.
local Random = {}

-- The alphabet the server accepts in tokens: [A-Za-z0-9_-], 64 characters, so each
-- random byte maps to one character without bias.
local ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"

local seeded = false

local function systemBytes(n)
    local f = io.open("/dev/urandom", "rb")
    if not f then
        return nil
    end
    local bytes = f:read(n)
    f:close()
    if type(bytes) ~= "string" or #bytes ~= n then
        return nil
    end
    return bytes
end

local function fallbackBytes(n)
    if not seeded then
        math.randomseed(os.time() + math.floor((os.clock() * 1000000) % 1000000))
        seeded = true
    end
    local out = {}
    for i = 1, n do
        out[i] = string.char(math.random(0, 255))
    end
    return table.concat(out)
end

-- A token of n characters of [A-Za-z0-9_-].
function Random.token(n)
    n = n or 24
    local bytes = systemBytes(n) or fallbackBytes(n)
    local out = {}
    for i = 1, n do
        local k = bytes:byte(i) % 64 + 1
        out[i] = ALPHABET:sub(k, k)
    end
    return table.concat(out)
end

return Random
