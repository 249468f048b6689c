#pragma once

#include <memory>
#include <string>

namespace shim {

// An X server of the process's own (Xvfb), for the web engine when nothing is shown on screen. It ends with this object, and with the process if that dies first.
// Main thread only.
class PrivateXServer {
public:
    // A display (":<n>") no X server uses now; empty when none of those tried is free. Nothing
    // holds it until the server starts, so choose it shortly before or name it where only the
    // server's clients look (the engine's DISPLAY).
    static std::string chooseDisplay();
    // Xvfb on `display`. Null, with the reason, when it did not start within a few seconds (as
    // when another server took the display meanwhile).
    static std::unique_ptr<PrivateXServer> start(const std::string& display, std::string* reason);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<n>"
    const std::string& displayName() const { return _display; }

private:
    PrivateXServer(int pid, std::string display) : _pid(pid), _display(std::move(display)) {}

    int _pid;
    std::string _display;
};

} // namespace shim
