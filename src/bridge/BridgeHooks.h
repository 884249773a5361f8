// Connects the folders below the bridge to it: the save records' analytics reports go to
// AudioHelper::talkingdata, and the tables' script calls go to LuaBridge::callFunc. Those
// folders cannot include the bridge (it sits above them), so they expose hooks and the bridge
// fills them. The application calls this once when it is constructed; tests that drive the
// save records or the tables with the real bridge call it in their set-up. Calling it again
// is harmless. Main thread only.
#pragma once

namespace bridgehooks {

void install();

}  // namespace bridgehooks
