// The message bridge between native code and the host ("EasyNDK" style).
//
// Both directions carry one JSON text on the host class kBridgeClass:
//  - to the host: RecieveCppMessage "(Ljava/lang/String;)V" receives the compact JSON of
//    {"calling_method_name": name, "calling_method_params": params}; params is left out
//    when there are none, and a message with an empty name is not sent;
//  - from the host: Java_com_easyndk_classes_AndroidNDKHelper_CPPNativeCallHandler(text)
//    parses the text and calls the selector registered under "calling_method_name" with
//    "calling_method_params" as a value (null when absent).
// JSON is written compactly with every non-ASCII character as a \u escape. Unparsable
// text from the host is dropped with "error: on line %d: %s\n" on standard error.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/base/Value.h"

namespace norvik {

class NDKHelper {
public:
    static constexpr const char* kBridgeClass = "com/easyndk/classes/AndroidNDKHelper";
    static constexpr const char* kToHostMethod = "RecieveCppMessage";
    static constexpr const char* kToHostSignature = "(Ljava/lang/String;)V";

    using Selector = std::function<void(const engine::Value& params)>;

    // Registers (or replaces) the selector called for messages named `name`.
    static void addSelector(const std::string& group, const std::string& name, Selector selector);
    static void removeSelectorsInGroup(const std::string& group);
    static bool hasSelector(const std::string& name);

    // Sends a message to the host; `params` of kind NONE means "no parameter".
    static void sendMessageWithParams(const std::string& methodName, const engine::Value& params);
    // Handles one message text from the host. False when it was dropped (unparsable,
    // no name, or no selector for the name).
    static bool handleHostMessage(const char* text);

    // JSON conversions used by the bridge and the SDK calls.
    static std::string toJson(const engine::Value& value);
    // Parses JSON text. False (with the parser's message on standard error) when it is
    // not valid JSON.
    static bool fromJson(const char* text, engine::Value& out);
};

}  // namespace norvik

// The native the host calls with a message text.
extern "C" void Java_com_easyndk_classes_AndroidNDKHelper_CPPNativeCallHandler(const char* text);
