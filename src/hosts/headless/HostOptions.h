// Options of a host run, filled from the command line by the desktop program and handed
// to the headless runner (or built by tests directly).
#pragma once

#include <map>
#include <string>

namespace plonko {

struct HostOptions {
    std::string dataDir;     // writable directory; empty: the host's default
    std::string assetsDir;   // asset tree; empty: the build's assets
    long seed = 1;           // srand48 seed
    int frames = 0;          // frames to run; 0: until the director ends (headless: 600)
    std::string screenshot;  // file to save after the last frame (GL hosts only)
    int windowWidth = 720;   // frame size in pixels
    int windowHeight = 1280;
    std::string reportPath;  // write the run report here at exit ("-": stdout); empty: none
    bool headless = false;
    // Online: the deployment values file (--values; empty: <dataDir>/values.conf when it
    // exists) and the server for this run (--server: sets server_url and the network
    // backend). Hosts hand both to the game as the launch options "values" and "server".
    std::string valuesFile;
    std::string serverUrl;
    bool noSave = false;  // play without saving: the host runs in a throwaway data directory
    // The declared game options without a field of their own (`--scene play`, a bare
    // `--autoplay` with value ""; see the option table of the command line): the host puts
    // them into the Application's launch options.
    std::map<std::string, std::string> extra;
};

}  // namespace plonko
