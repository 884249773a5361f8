-- JSON text in and out, through the native encoder/decoder.
--   Json.encode(v)      text; tables marked with Json.array(t), or with keys 1..n, are
--                       arrays; Json.null is JSON null
--   Json.decode(text)   value, or nil and the parser's message
local Json = {}

Json.null = Native.NULL

function Json.array(t)
    return setmetatable(t or {}, Native.ARRAY)
end

function Json.encode(v)
    return Native.jsonEncode(v)
end

function Json.decode(text)
    if type(text) ~= "string" then
        return nil, "not a text"
    end
    return Native.jsonDecode(text)
end

return Json
