#pragma once

#include <memory>
#include <string>

namespace shim {

// An X server of the process's own (Xvfb on a display it picks itself), for the web engine when
// nothing is shown on screen. It ends with this object, and with the process if that dies first.
// Main thread only.
class PrivateXServer {
public:
    // Null, with the reason, when no server could be started within a few seconds.
    static std::unique_ptr<PrivateXServer> start(std::string* reason);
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
