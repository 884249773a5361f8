// The server's key file and the client values file.
//
// Key file: "name=64 hex digits" lines (# comments): request_key (AES key of request and
// answer bodies, shared with every client), script_sign_key (HMAC key of published
// scripts, shared with every client) and player_key (the server's own: a player's secret
// is derived from it and the player id, so Redis never holds a secret). Missing file or
// missing keys: fresh random keys are written, file mode 0600. Keys are never logged.
#pragma once

#include "server/ServerCrypto.h"

#include <string>

namespace plonko::server {

struct ServerKeys {
    Key256 request{};
    Key256 scriptSign{};
    Key256 player{};
};

// Reads the key file, creating it (or completing it) with random keys. False + error on a
// malformed key or a file that cannot be read or written.
bool loadOrCreateKeys(const std::string& path, ServerKeys& keys, std::string& error);
// Reads an existing key file only (the operator tool does not invent keys).
bool loadKeys(const std::string& path, ServerKeys& keys, std::string& error);

// Writes the game's values file (server_url, pc_request_key, pc_script_sign_key, log_host)
// atomically, mode 0600 (it holds the shared keys).
bool writeValuesFile(const std::string& path, const std::string& serverUrl, const ServerKeys& keys, std::string& error);

// Writes `text` to `path` through a temporary file and a rename, with the given mode.
bool writeFileAtomic(const std::string& path, const std::string& text, unsigned mode, std::string& error);

}  // namespace plonko::server
