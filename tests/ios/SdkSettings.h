#pragma once

// The settings of a game whose SDKs talk to the loopback servers of tests/servers: the maker
// (qv_maker, started with sign key "k3y") and the channel (sorvik_channel, with its scramble table).

#include "ios/HostProcess.h"

#include <string>

// Writes the bundle's Info.plist and Sorvik.plist; `table` holds no XML special characters.
inline void writeSdkSettings(const Game& game, const std::string& channelRoot, const std::string& makerRoot,
                             const std::string& table) {
    game.bundle.write("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                    "<key>AppId</key><string>g1</string><key>AppKey</key><string>k1</string>"
                                    "<key>CFBundleIdentifier</key><string>com.example.game</string>"
                                    "<key>QVServerRoot</key><string>" + makerRoot + "</string>"
                                    "<key>QVSignKey</key><string>k3y</string></dict></plist>\n");
    game.bundle.write("Sorvik.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                      "<key>serverroot</key><string>" + channelRoot + "</string>"
                                      "<key>scrambletable</key><string>" + table + "</string>"
                                      "</dict></plist>\n");
}
