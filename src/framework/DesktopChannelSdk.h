// A channel SDK for the desktop and headless hosts: it answers the SDK bridge's host
// calls plausibly and logs every message, so the scripts' login and tool-bar flows run
// without a real distribution channel.
//
// registerDesktopChannelSdk() registers its handlers in the host-call registry (SDK class
// methods and the message bridge's RecieveCppMessage). Answers that a real SDK would send
// later are queued and delivered, in order, on the next frame (through the director's
// scheduler), or at once by pumpDesktopChannelSdk() for hosts and tests that run no
// frames.
#pragma once

#include <cstddef>

void registerDesktopChannelSdk();
// Delivers the queued answers through the message bridge; returns how many.
size_t pumpDesktopChannelSdk();
// Whether the fake account is logged in.
bool desktopChannelSdkLoggedIn();
