// Runs the sample game shipped with the program (its default bundle) and looks at what it drew.

#include "HostProcess.h"

#include "velamo/platform/VLImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// fontconfig loses 288 bytes in its own initialisation (see FontconfigLeakSuppression.cpp), and
// the sample's text initialises it: the child gets the same suppression while this lives.
class FontconfigLeakSuppressed {
public:
    explicit FontconfigLeakSuppressed(const TempDir& dir) {
        dir.write("lsan.supp", "leak:libfontconfig.so\n");
        const char* old = std::getenv("LSAN_OPTIONS");
        _hadOld = old != nullptr;
        _old = _hadOld ? old : "";
        const std::string options = _old + (_old.empty() ? "" : ":") + "suppressions=" + dir.path() +
                                    "/lsan.supp:print_suppressions=0";
        setenv("LSAN_OPTIONS", options.c_str(), 1);
    }
    ~FontconfigLeakSuppressed() {
        if (_hadOld) {
            setenv("LSAN_OPTIONS", _old.c_str(), 1);
        } else {
            unsetenv("LSAN_OPTIONS");
        }
    }
    FontconfigLeakSuppressed(const FontconfigLeakSuppressed&) = delete;
    FontconfigLeakSuppressed& operator=(const FontconfigLeakSuppressed&) = delete;

private:
    bool _hadOld = false;
    std::string _old;
};

// Runs the sample for `frames` virtual frames with a fresh writable directory (so the best score
// starts at 0) and reads back its screenshot.
Shot runSample(int frames, std::string* out) {
    TempDir writable;
    const FontconfigLeakSuppressed suppressed(writable);
    const std::string png = writable.path() + "/shot.png";
    const HostRun run = runHost({"--writable", writable.path(), "--frames", std::to_string(frames), "--virtual-clock",
                                 "--screenshot", png});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    *out = run.out;
    Shot shot;
    std::ifstream file(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto* image = new velamo::Image();
    if (image->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int64_t>(bytes.size()))) {
        shot.width = image->getWidth();
        shot.height = image->getHeight();
        shot.rgba.assign(image->getData(), image->getData() + size_t(shot.width) * size_t(shot.height) * 4);
    }
    image->release();
    return shot;
}

// The label is white text in the top-left corner; the background's green is always 0.3.
bool isWhite(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

int whitePixelsInLabel(const Shot& shot) {
    int white = 0;
    for (int y = 24; y < 136; ++y) {
        for (int x = 24; x < 536; ++x) {
            white += isWhite(shot.at(x, y)) ? 1 : 0;
        }
    }
    return white;
}

bool belowLabelIsOneColour(const Shot& shot) {
    const unsigned char* first = shot.at(0, 200);
    for (int y = 200; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (!std::equal(first, first + 4, shot.at(x, y))) {
                return false;
            }
        }
    }
    return true;
}

// The score and the screen size are drawn as text through the canvas, and the label follows
// the score: after two seconds the label's pixels differ from those before the first point.
TEST(SampleGame, DrawsItsScoreAndScreenAsCanvasText) {
    std::string early;
    std::string late;
    const Shot before = runSample(30, &early);
    const Shot after = runSample(120, &late);
    ASSERT_EQ(after.width, 750);
    ASSERT_EQ(after.height, 1334);
    ASSERT_EQ(before.rgba.size(), after.rgba.size());
    EXPECT_NE(late.find("JS: score 2 (best 2)"), std::string::npos) << late;
    EXPECT_EQ(late.find("rror"), std::string::npos) << late;

    EXPECT_GT(whitePixelsInLabel(before), 1000) << "no text drawn";
    EXPECT_GT(whitePixelsInLabel(after), 1000) << "no text drawn";
    EXPECT_TRUE(belowLabelIsOneColour(after)) << "the text stays in its corner";

    // Red and blue follow the ball, which changes the blended text edges too; green is the same
    // everywhere in the background, so it alone shows whether the text changed.
    bool labelChanged = false;
    for (int y = 24; y < 136 && !labelChanged; ++y) {
        for (int x = 24; x < 536 && !labelChanged; ++x) {
            labelChanged = before.at(x, y)[1] != after.at(x, y)[1];
        }
    }
    EXPECT_TRUE(labelChanged) << "the label shows the new score";
}

} // namespace
