-- The framework log, by level.
local Log = {}

local function emit(level, text)
    Native.log(level, "[script] " .. tostring(text))
end

function Log.debug(text) emit(1, text) end
function Log.info(text) emit(2, text) end
function Log.warning(text) emit(3, text) end
function Log.error(text) emit(4, text) end

return Log
