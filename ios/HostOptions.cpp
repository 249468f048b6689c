/*
 * Turns argv into a HostOptions and supplies the usage text. `parse` walks the arguments once,
 * left to right: a switch sets its flag, while an option with a value passes `takesValue` and then
 * `applyValue`, which hands the text to a strict parser or stores it. Results go straight into the
 * caller's struct, so a repeated option keeps its last value and a failed parse leaves the earlier
 * ones applied. The pixel size is checked only after the loop, because --size and --scale may come
 * in either order.
 */
#include "ios/HostOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Accepts the text only when strtoll consumed all of it, without overflow, and the number is at
// least `minimum`: "12x" stops at the 'x' and fails. `out` is written on success only.
bool parseInt(const std::string& text, int64_t minimum, int64_t* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno but never clears it, so a value left by an earlier
    // call would reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum) {
        return false;
    }
    *out = value;
    return true;
}

// Splits at the first 'x': "375x667" gives 375 and 667, while "1x2x3" leaves "2x3" as the height,
// which parseInt refuses. Both sides must be 1 to 16384, and neither is stored unless both pass.
bool parseSize(const std::string& text, HostOptions* options) {
    const auto x = text.find('x');
    int64_t width = 0;
    int64_t height = 0;
    if (x == std::string::npos || !parseInt(text.substr(0, x), 1, &width) ||
        !parseInt(text.substr(x + 1), 1, &height) || width > 16384 || height > 16384) {
        return false;
    }
    options->widthPoints = static_cast<int>(width);
    options->heightPoints = static_cast<int>(height);
    return true;
}

bool parseScale(const std::string& text, float* out) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // The negated comparison also refuses NaN, which strtof reads from "nan"; infinity fails the
    // upper bound.
    if (text.empty() || *end != '\0' || !(value > 0.0F) || value > 8.0F) {
        return false;
    }
    *out = value;
    return true;
}

// %g drops trailing zeros: 2.0 prints as "2", where std::to_string would print "2.000000".
std::string scaleText(float scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(scale));
    return text;
}

// Splits at the last colon, so the host may contain colons itself: "::1:9229" gives host "::1" and
// port 9229.
bool parseDebugger(const std::string& text, HostOptions* options) {
    const auto colon = text.rfind(':');
    int64_t port = 0;
    if (colon == std::string::npos || colon == 0 || !parseInt(text.substr(colon + 1), 1, &port) || port > 65535) {
        return false;
    }
    options->debuggerHost = text.substr(0, colon);
    options->debuggerPort = static_cast<uint32_t>(port);
    return true;
}

// Resolves a relative path against the current directory and folds "." and ".." as text, without
// following symbolic links: "games/../demo" under /home becomes "/home/demo/".
std::string asDirectory(const std::string& path) {
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    if (absolute.empty() || absolute.back() != '/') {
        absolute += '/';
    }
    return absolute;
}

// Applies one option that takes a value; false when the value is not valid.
bool applyValue(const std::string& name, const std::string& value, HostOptions* options) {
    if (name == "--bundle") {
        options->bundle = asDirectory(value);
    } else if (name == "--writable") {
        options->writable = asDirectory(value);
    } else if (name == "--size") {
        return parseSize(value, options);
    } else if (name == "--scale") {
        return parseScale(value, &options->scale);
    } else if (name == "--frames") {
        return parseInt(value, 1, &options->frames);
    } else if (name == "--screenshot") {
        options->screenshot = value;
    } else if (name == "--debugger") {
        return parseDebugger(value, options);
    } else if (name == "--script-key") {
        options->scriptKey = value;
    } else if (name == "--open-url") {
        options->openURL = value;
    }
    return true;
}

// Keep this list in step with the chain in `applyValue`: that function returns true for a name it
// does not know, so an option added only here would take its value and do nothing.
bool takesValue(const std::string& name) {
    for (const char* option : {"--bundle", "--writable", "--size", "--scale", "--frames", "--screenshot",
                               "--debugger", "--script-key", "--open-url"}) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

} // namespace

bool HostOptions::parse(int argc, const char* const* argv, HostOptions* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--virtual-clock") {
            options->virtualClock = true;
        } else if (name == "--window") {
            options->window = true;
        } else if (name == "--debugger-wait") {
            options->debuggerWait = true;
        } else if (name == "--help" || name == "-h") {
            // Parsing goes on after the help switch, so a bad argument behind it still fails the
            // command line.
            options->help = true;
        } else if (takesValue(name)) {
            if (i + 1 >= argc) {
                *error = "option " + name + " needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like: "--bundle --window" makes
            // "--window" the bundle path.
            const std::string value = argv[++i];
            if (!applyValue(name, value, options)) {
                *error = "invalid value for " + name + ": " + value;
                return false;
            }
        } else {
            *error = "unknown option: " + name;
            return false;
        }
    }
    // A screen without pixels has no framebuffer to draw into.
    if (options->widthPixels() < 1 || options->heightPixels() < 1) {
        *error = "the screen of " + std::to_string(options->widthPoints) + "x" + std::to_string(options->heightPoints) +
                 " points at scale " + scaleText(options->scale) + " has no pixels";
        // Each option can be valid on its own and still end here: 1x1 at scale 0.5 truncates to 0
        // pixels.
        return false;
    }
    return true;
}

// The defaults quoted here repeat the initial values in HostOptions, such as 375x667 and scale 2,
// and must change with them.
const char* HostOptions::usage() {
    return "usage: velamo-mobile [--bundle DIR] [--writable DIR] [--size WxH] [--scale N] [--frames N]\n"
           "                     [--virtual-clock] [--window] [--screenshot FILE]\n"
           "                     [--debugger HOST:PORT] [--debugger-wait] [--script-key KEY] [--open-url URL]\n"
           "\n"
           "  --bundle DIR          game bundle (read-only resources); default: the sample game\n"
           "  --writable DIR        writable folder, created if missing; default: $XDG_DATA_HOME (or ~/.local/share)/velamo-mobile/<bundle name>/\n"
           "  --size WxH            screen size in points; default: 375x667\n"
           "  --scale N             content scale (pixels per point); default: 2\n"
           "  --frames N            stop after N frames, exit 0 (1 if a start script failed); default: run until closed or signalled\n"
           "  --virtual-clock       one frame interval per frame, frames back to back (deterministic runs); default: real time\n"
           "  --window              an SDL2 window on $DISPLAY; default: headless\n"
           "  --screenshot FILE     write the last frame as PNG on exit; default: none\n"
           "  --debugger HOST:PORT  serve the script debugger (DevTools protocol) there; default: off\n"
           "  --debugger-wait       hold the scripts until a debugger client runs them; default: off\n"
           "  --script-key KEY      XXTEA key for \".jsc\" scripts; default: empty\n"
           "  --open-url URL        the system opens the application through URL once it has launched; default: none\n"
           "  --help, -h            this text\n";
}
