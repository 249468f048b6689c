// Runs the sample game shipped with the program (its default bundle) and looks at what it drew:
// the bricks, paddle, ball and score text where the game says it put them, at several screen sizes.

#include "HostProcess.h"

#include "velamo/platform/VLImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

Shot readShot(const std::string& png) {
    Shot shot;
    std::ifstream file(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto* image = new velamo::Image();
    if (!bytes.empty() && image->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int64_t>(bytes.size()))) {
        shot.width = image->getWidth();
        shot.height = image->getHeight();
        shot.rgba.assign(image->getData(), image->getData() + size_t(shot.width) * size_t(shot.height) * 4);
    }
    image->release();
    return shot;
}

// Runs the sample for `frames` virtual frames with the writable directory `writable` and reads
// back its screenshot.
Shot runSample(const TempDir& writable, const std::vector<std::string>& extra, int frames, std::string* out) {
    const FontconfigLeakSuppressed suppressed(writable);
    const std::string png = writable.path() + "/shot.png";
    std::vector<std::string> args = {"--writable", writable.path(), "--frames", std::to_string(frames),
                                     "--virtual-clock", "--screenshot", png};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = runHost(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    *out = run.out;
    return readShot(png);
}

// Where the game says it put things (its "layout" line) and which bricks are gone.
struct Layout {
    int width = 0, height = 0;
    int cols = 0, rows = 0, left = 0, top = 0, brickW = 0, brickH = 0, gap = 0;
    int paddleW = 0, paddleH = 0, paddleY = 0, ballR = 0;
    int labelX = 0, labelY = 0, labelW = 0, labelH = 0;
    std::set<std::pair<int, int>> hit;
    int bestScore = 0;
};

bool readLayout(const std::string& out, Layout* l) {
    bool found = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        int row = 0, col = 0, score = 0;
        if (std::sscanf(line.c_str(),
                        "JS: layout %dx%d bricks %dx%d at %d,%d size %dx%d gap %d paddle %dx%d at y %d ball %d "
                        "label %d,%d %dx%d",
                        &l->width, &l->height, &l->cols, &l->rows, &l->left, &l->top, &l->brickW, &l->brickH,
                        &l->gap, &l->paddleW, &l->paddleH, &l->paddleY, &l->ballR, &l->labelX, &l->labelY,
                        &l->labelW, &l->labelH) == 17) {
            found = true;
        } else if (line.rfind("JS: wave ", 0) == 0) {
            l->hit.clear();
        } else if (std::sscanf(line.c_str(), "JS: hit %d,%d score %d", &row, &col, &score) == 3) {
            l->hit.insert({row, col});
            l->bestScore = std::max(l->bestScore, score);
        }
    }
    return found;
}

// The sprites are white, shaded textures the game tints; the brick texture's middle row is
// shaded to 0.875.
const float kRowTints[5][3] = {{0.95f, 0.30f, 0.30f}, {0.98f, 0.60f, 0.20f}, {0.95f, 0.85f, 0.25f},
                               {0.35f, 0.85f, 0.40f}, {0.30f, 0.60f, 0.98f}};
const int kBackground[3] = {15, 18, 33};

bool near(const unsigned char* p, const float* tint, float shade, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - int(std::lround(tint[c] * shade * 255))) > tolerance) {
            return false;
        }
    }
    return true;
}

bool isBackground(const unsigned char* p) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - kBackground[c]) > 3) {
            return false;
        }
    }
    return true;
}

bool isBall(const unsigned char* p) { return p[0] > p[1] + 60 && p[2] > p[1] + 60; }
bool isPaddle(const unsigned char* p) { return p[2] > 180 && p[1] > 140 && p[0] < 130; }
bool isWhite(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

struct Blob {
    int count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double cx() const { return (minX + maxX) / 2.0; }
    double cy() const { return (minY + maxY) / 2.0; }
};

Blob findBall(const Shot& shot) {
    Blob blob;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (isBall(shot.at(x, y))) {
                ++blob.count;
                blob.minX = std::min(blob.minX, x);
                blob.maxX = std::max(blob.maxX, x);
                blob.minY = std::min(blob.minY, y);
                blob.maxY = std::max(blob.maxY, y);
            }
        }
    }
    return blob;
}

// Each brick still standing shows its row's colour at its centre; each one knocked out shows the
// background (unless the ball is over it).
void expectBricks(const Shot& shot, const Layout& l, const Blob& ball) {
    for (int r = 0; r < l.rows; ++r) {
        for (int c = 0; c < l.cols; ++c) {
            const int x = l.left + c * (l.brickW + l.gap) + l.brickW / 2;
            const int y = l.top + r * (l.brickH + l.gap) + l.brickH / 2;
            const unsigned char* p = shot.at(x, y);
            const bool ballOver = std::abs(ball.cx() - x) < l.brickW && std::abs(ball.cy() - y) < l.brickH + l.ballR;
            if (l.hit.count({r, c}) == 0) {
                EXPECT_TRUE(near(p, kRowTints[r], 0.875f, 14))
                    << "brick " << r << "," << c << " at " << x << "," << y << " is " << int(p[0]) << " " << int(p[1])
                    << " " << int(p[2]);
            } else if (!ballOver) {
                EXPECT_TRUE(isBackground(p)) << "knocked-out brick " << r << "," << c << " still drawn";
            }
        }
    }
}

// The paddle's middle row is one run of paddle colour as wide as the paddle.
void expectPaddle(const Shot& shot, const Layout& l) {
    const int y = l.paddleY + l.paddleH / 2;
    int first = -1, last = -1;
    for (int x = 0; x < shot.width; ++x) {
        if (isPaddle(shot.at(x, y))) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    ASSERT_GE(first, 0) << "no paddle at y " << y;
    EXPECT_NEAR(last - first + 1, l.paddleW, 3);
    for (int x = first; x <= last; ++x) {
        ASSERT_TRUE(isPaddle(shot.at(x, y))) << "the paddle has a gap at " << x;
    }
}

// The ball is one round blob of its colour, as wide as the game says.
void expectBall(const Blob& ball, const Layout& l) {
    const double area = M_PI * l.ballR * l.ballR;
    EXPECT_GT(ball.count, 0.6 * area);
    EXPECT_LT(ball.count, 1.2 * area);
    EXPECT_NEAR(ball.maxX - ball.minX + 1, 2 * l.ballR, 3);
    EXPECT_NEAR(ball.maxY - ball.minY + 1, 2 * l.ballR, 3);
}

// The score text is white, inside its label and not cut at the label's right edge.
void expectText(const Shot& shot, const Layout& l) {
    int inside = 0, outside = 0, rightmost = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (!isWhite(shot.at(x, y))) {
                continue;
            }
            const bool inLabel = x >= l.labelX && x < l.labelX + l.labelW && y >= l.labelY && y < l.labelY + l.labelH;
            (inLabel ? inside : outside) += 1;
            rightmost = inLabel ? std::max(rightmost, x) : rightmost;
        }
    }
    EXPECT_GT(inside, l.labelH * 5) << "no score text";
    EXPECT_EQ(outside, 0);
    EXPECT_LT(rightmost, l.labelX + l.labelW - 2) << "the text runs to the label's edge";
}

struct Screen {
    const char* name;
    std::vector<std::string> args;
    int width;
    int height;
};

void PrintTo(const Screen& screen, std::ostream* os) { *os << screen.name; }

class SampleGameScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(SampleGameScreen, DrawsBricksPaddleBallAndScoreWhereItLaidThemOut) {
    TempDir writable;
    std::string out;
    const Shot shot = runSample(writable, GetParam().args, 120, &out);
    Layout layout;
    ASSERT_TRUE(readLayout(out, &layout)) << out;
    ASSERT_EQ(shot.width, GetParam().width);
    ASSERT_EQ(shot.height, GetParam().height);
    EXPECT_EQ(layout.width, shot.width);
    EXPECT_EQ(layout.height, shot.height);
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    EXPECT_LE(layout.left + layout.cols * (layout.brickW + layout.gap) - layout.gap, shot.width);

    const Blob ball = findBall(shot);
    expectBricks(shot, layout, ball);
    expectPaddle(shot, layout);
    expectBall(ball, layout);
    expectText(shot, layout);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SampleGameScreen,
    ::testing::Values(Screen{"Default", {}, 750, 1334}, Screen{"SmallPhone", {"--size", "320x568"}, 640, 1136},
                      Screen{"Landscape", {"--size", "480x320", "--scale", "1"}, 480, 320}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// Left alone, the game plays by itself: the ball moves, bricks fall, and the best score is kept for
// the next run.
TEST(SampleGame, PlaysByItselfAndKeepsTheBestScore) {
    TempDir writable;
    std::string early, late, again;
    const Blob before = findBall(runSample(writable, {}, 30, &early));
    const Blob after = findBall(runSample(writable, {}, 240, &late));
    Layout layout;
    ASSERT_TRUE(readLayout(late, &layout));
    EXPECT_GT(std::hypot(after.cx() - before.cx(), after.cy() - before.cy()), 2.0 * layout.ballR) << "the ball stands still";
    ASSERT_FALSE(layout.hit.empty()) << "no brick was hit in four seconds" << late;

    runSample(writable, {}, 1, &again);
    EXPECT_NE(again.find("JS: bouncer started, best " + std::to_string(layout.bestScore) + "\n"), std::string::npos)
        << again;
}

} // namespace
