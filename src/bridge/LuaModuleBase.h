// Module "base": the framework classes the scripts reach, as global tables.
//
//   LuaBridge            getInstance(), new(), bridge:registerLuaHandler(fn),
//                        bridge:unregisterLuaHandler()
//   AppInformation       getInstance(); every script-visible field read and written as
//                        info.field; getRealFileName, getAppSetting, setAppSetting,
//                        getValue, setValue, log, fileDebugLog, setNetworkType,
//                        getSignature, setCurrentMode, setEnableLogFastFlush,
//                        getFileLogger (a borrowed logger), init, init_platform,
//                        setOriginScreenWidthAndHeight, openURL, get/setPersistentSetting; the
//                        constants PC_LOG_*, APP_*_MODE, APP_NETWORK_*; the file
//                        functions fileExists, copyFile, createDirectoryIfNotExits,
//                        removeDirectory, getActualFullPathFromRelativePath
//   CommunicationManager instance(), addTask(url, body[, worker]), addJsonTask,
//                        addJsonTaskWithTimeout, addFileTask, uploadFile,
//                        getFreeWorkerID, getFinishedTaskID, getFinishedTaskStatus,
//                        getJsonTaskResponse, getTaskCURLErrorMessage, removeFinishedTask,
//                        cancelTask
//   PCFileLogger         new([fileName]), emit, setFastFlush, setFileName, getFileName
//   LoadInfoLib          loadInfoLib(first, file), clearInfoLib()
//   PCMovieClipFactory   init(), checkExistByName(name) (no getBimapDisplayByName: the
//                        scripts have no node bindings to hold a sprite)
//
// Methods may be called with ':' or '.' (the object argument is optional).
#pragma once

struct lua_State;

namespace luabase {

void registerBase(lua_State* L);

}  // namespace luabase
