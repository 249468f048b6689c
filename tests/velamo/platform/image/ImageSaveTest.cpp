/*
 * Saves small images to a temporary directory and judges the result from outside the image code:
 * by signature and colour type bytes, by the pixels ImageMagick reads back, and by the names left
 * in the directory. PNG output has to match byte for byte, while JPEG output only has to stay
 * close, measured as a signal-to-noise ratio. The failing saves also check that nothing was
 * created, replaced or left behind.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using velamo_test::Bytes;
using velamo_test::ImagePtr;

// The odd sizes make padding visible: an RGB row is 13 * 3 = 39 bytes, which is not a multiple of
// 4.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// Straight RGBA, many pixels with colour above their alpha (which premultiplied data cannot hold).
Bytes straightPixels() {
    Bytes pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(i * 3);
        pixels[i + 1] = uint8_t(255 - i);
        pixels[i + 2] = uint8_t(i * 7 + 40);
        // Every fifth pixel is opaque. The pixel at byte 4 is 12, 251, 68 with alpha 44, and the
        // one at byte 256 has alpha 0 but green 255, which a round trip through premultiplied data
        // would lose.
        pixels[i + 3] = uint8_t(i % 5 == 0 ? 255 : i * 11);
    }
    return pixels;
}

ImagePtr rgbaImage(const Bytes& pixels) {
    ImagePtr image = velamo_test::newImage();
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns one. The last argument marks the pixels as not premultiplied.
    EXPECT_TRUE(image->initWithRawData(pixels.data(), int64_t(pixels.size()), kWidth, kHeight, 8, false));
    return image;
}

// The file's pixels as ImageMagick reads them: "rgba" or "rgb" samples, 8 bits each.
Bytes readWithImageMagick(const std::string& path, const char* layout) {
    // Error output is dropped and the exit status is not looked at, so a failed conversion shows
    // up as missing pixels in the caller's comparison. The path sits in single quotes and must not
    // contain one itself.
    const std::string command = "convert '" + path + "' -depth 8 " + layout + ":- 2>/dev/null";
    Bytes out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    unsigned char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
    }
    pclose(pipe);
    return out;
}

// Copies the first three of every four bytes, leaving the colours unscaled by alpha.
Bytes rgbOf(const Bytes& rgba) {
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i + 3));
    }
    return rgb;
}

// Peak signal-to-noise ratio in decibels: a mean squared error of 1 gives 10 * log10(65025), about
// 48.1. Identical data would divide by zero, so it answers 99. Empty input takes that path too, so
// only the size check above the loop reports a file that could not be read.
double psnr(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    double squares = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / double(a.size())));
}

// A file shorter than the prefix compares as unequal, so truncated or empty output needs no length
// check first.
bool startsWith(const std::string& bytes, const std::string& prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; }

const std::string kPngStart("\x89PNG\r\n\x1a\n", 8);
const std::string kJpegStart("\xFF\xD8", 2);

// Byte 25 of a PNG is the colour type of its header chunk.
int pngColourType(const std::string& file) { return file.size() > 25 ? static_cast<unsigned char>(file[25]) : -1; }

// Entries come in whatever order the directory yields them, so callers expecting several names
// must sort. A directory that cannot be opened looks like an empty one.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

TEST(SaveToFile, PngKeepsStraightRgbaExactly) {
    velamo_test::TempDir dir;
    const Bytes pixels = straightPixels();
    ASSERT_TRUE(rgbaImage(pixels)->saveToFile(dir / "out.png", false));
    const std::string file = velamo_test::readFile(dir / "out.png");
    EXPECT_TRUE(startsWith(file, kPngStart));
    // Colour type 6 is RGB with alpha and 2 is plain RGB. The byte sits at 25 because the 8-byte
    // signature, chunk length and type (4 + 4), width and height (4 + 4) and the bit depth (1)
    // come before it.
    EXPECT_EQ(pngColourType(file), 6);
    EXPECT_EQ(readWithImageMagick(dir / "out.png", "rgba"), pixels);
}

TEST(SaveToFile, PngToRgbDropsAlphaWithoutBlending) {
    velamo_test::TempDir dir;
    const Bytes pixels = straightPixels();
    ASSERT_TRUE(rgbaImage(pixels)->saveToFile(dir / "out.png", true));
    EXPECT_EQ(pngColourType(velamo_test::readFile(dir / "out.png")), 2);
    // Blending would have scaled the colours by alpha or mixed in a background. Equality with the
    // source colours rules out both.
    EXPECT_EQ(readWithImageMagick(dir / "out.png", "rgb"), rgbOf(pixels));
}

TEST(SaveToFile, RgbImageIsWrittenAsItIs) {
    velamo_test::TempDir dir;
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/png/rgb8.png"), &ok);
    ASSERT_TRUE(ok);
    // Alpha is asked to be kept, but the source has none, so the colour type stays 2.
    ASSERT_TRUE(image->saveToFile(dir / "rgb.png", false));
    EXPECT_EQ(pngColourType(velamo_test::readFile(dir / "rgb.png")), 2);
    EXPECT_EQ(readWithImageMagick(dir / "rgb.png", "rgb"), velamo_test::pixelsOf(*image));
}

struct NameCase {
    const char* name;
    bool png;
};

TEST(SaveToFile, PngWhereverTheLowerCasedNameContainsDotPngElseJpeg) {
    velamo_test::TempDir dir;
    // The search covers the whole name and not just its ending, which is why a.png.jpg becomes a
    // PNG. Unknown endings and names without one fall back to JPEG.
    const NameCase cases[] = {{"CAPS.PNG", true},  {"a.png.jpg", true}, {"photo.jpeg", false},
                              {"pic.webp", false}, {"plain.jpg", false}, {"noextension", false}};
    const Bytes pixels = straightPixels();
    for (const NameCase& c : cases) {
        ASSERT_TRUE(rgbaImage(pixels)->saveToFile(dir / c.name, false)) << c.name;
        const std::string file = velamo_test::readFile(dir / c.name);
        EXPECT_TRUE(startsWith(file, c.png ? kPngStart : kJpegStart)) << c.name;
    }
}

TEST(SaveToFile, JpegAtHighestQualityKeepsTheColourBytes) {
    velamo_test::TempDir dir;
    const Bytes pixels = straightPixels();
    ASSERT_TRUE(rgbaImage(pixels)->saveToFile(dir / "out.jpg", false));
    // 38 dB allows a mean squared error of about 10.3, or roughly 3 steps per sample. Colours
    // multiplied by alpha would be much further off.
    EXPECT_GT(psnr(readWithImageMagick(dir / "out.jpg", "rgb"), rgbOf(pixels)), 38.0);
}

TEST(SaveToFile, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    velamo_test::TempDir dir;
    velamo_test::writeFile(dir / "out.png", "old contents");
    ASSERT_TRUE(rgbaImage(straightPixels())->saveToFile(dir / "out.png", false));
    EXPECT_TRUE(startsWith(velamo_test::readFile(dir / "out.png"), kPngStart));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.png"});
}

// The image goes to a temporary file renamed over the target: a device, a pipe, a directory or a
// symbolic link there would be replaced by it, so such a target is refused with one line.
TEST(SaveToFile, RefusesTargetsThatAreNotRegularFiles) {
    velamo_test::TempDir dir;
    const std::string fifo = dir / "fifo.png";
    // Opening a pipe for writing blocks until a reader comes, so the target has to be refused
    // before it is opened or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    velamo_test::makeDir(dir / "directory.jpg");
    velamo_test::writeFile(dir / "real.png", "real");
    ASSERT_EQ(symlink((dir / "real.png").c_str(), (dir / "link.png").c_str()), 0);
    for (const std::string& target : {fifo, dir / "directory.jpg", dir / "link.png"}) {
        velamo_test::CapturedOutput output;
        EXPECT_FALSE(rgbaImage(straightPixels())->saveToFile(target, false)) << target;
        EXPECT_EQ(output.log(), "Image: cannot save \"" + target + "\": it exists and is not a regular file\n");
    }
    // lstat looks at the link itself. stat would follow it to real.png and could not tell whether
    // the link had been replaced.
    struct stat st {};
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat((dir / "link.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(velamo_test::readFile(dir / "real.png"), "real");
    std::vector<std::string> names = namesIn(dir.path());
    // Sorted because directory order is not fixed. The exact list also shows that no temporary
    // file stayed behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"directory.jpg", "fifo.png", "link.png", "real.png"}));
}

TEST(SaveToFile, MissingDirectoryFails) {
    velamo_test::TempDir dir;
    EXPECT_FALSE(rgbaImage(straightPixels())->saveToFile(dir / "missing/out.png", false));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(SaveToFile, RefusesImagesThatAreNotRgbOrRgba) {
    velamo_test::TempDir dir;
    bool ok = false;
    const auto grey = velamo_test::decode(velamo_test::fixtureBytes("image/png/grey8.png"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(grey->saveToFile(dir / "grey.png", false));
    // An image that was never given pixels has no format to save and is refused like the grey one.
    EXPECT_FALSE(velamo_test::newImage()->saveToFile(dir / "empty.png", false));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
