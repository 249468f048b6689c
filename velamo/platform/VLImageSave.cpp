/*
 * Saves an Image's pixels as PNG or JPEG without putting an existing file at risk. The file name
 * picks the encoder, alpha is stripped into a scratch buffer where the output will not carry it,
 * and the encoder writes to a temporary file. Only a complete, flushed result is renamed over the
 * target.
 */
#include "platform/VLImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velamo {

namespace {

// A file written beside its final path and renamed over it on commit, so a failed save leaves an
// existing file as it was. Removed when not committed.
class ReplacingFile {
public:
    // The temporary name extends the final path, so both lie in the same directory and rename can
    // replace the target in one step. mkstemp writes the real name over the X characters.
    explicit ReplacingFile(const std::string& path) : _path(path), _temporary(path + ".XXXXXX") {
        const int fd = mkstemp(&_temporary[0]);
        if (fd < 0) {
            // An empty name tells the destructor that there is nothing to unlink.
            _temporary.clear();
            return;
        }
        // mkstemp creates the file for its owner only; this lets others read the saved image.
        fchmod(fd, 0644);
        _file = fdopen(fd, "wb");
        if (_file == nullptr) {
            // Without a stream nothing else would close the descriptor. The name is kept, so the
            // destructor still removes the file.
            close(fd);
        }
    }
    ~ReplacingFile() {
        if (_file != nullptr) {
            std::fclose(_file);
        }
        if (!_temporary.empty()) {
            unlink(_temporary.c_str());
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    std::FILE* file() const { return _file; }

    // Needs a non-null file(), and can be called once. Data is flushed and synced before the
    // rename, so the final name does not point at unwritten content.
    bool commit() {
        const bool flushed = std::fflush(_file) == 0 && fsync(fileno(_file)) == 0;
        const bool closed = std::fclose(_file) == 0;
        // fclose ends the stream even when it reports an error, so the destructor must not close
        // it again.
        _file = nullptr;
        if (!flushed || !closed || std::rename(_temporary.c_str(), _path.c_str()) != 0) {
            return false;
        }
        _temporary.clear();
        return true;
    }

private:
    std::string _path;
    std::string _temporary;
    std::FILE* _file = nullptr;
};

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Matches anywhere in the name, whatever the case: "A.PNG" counts, and so does "a.png.jpg".
bool containsPngSuffix(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find(".png") != std::string::npos;
}

// The colour bytes of RGBA pixels; alpha is dropped, not blended.
std::unique_ptr<unsigned char, FreeDeleter> dropAlpha(const unsigned char* rgba, int64_t pixels) {
    std::unique_ptr<unsigned char, FreeDeleter> rgb(static_cast<unsigned char*>(std::malloc(size_t(pixels) * 3)));
    if (rgb != nullptr) {
        unsigned char* out = rgb.get();
        for (int64_t i = 0; i < pixels; ++i, rgba += 4, out += 3) {
            out[0] = rgba[0];
            out[1] = rgba[1];
            out[2] = rgba[2];
        }
    }
    return rgb;
}

} // namespace

bool Image::saveToFile(const std::string& filename, bool isToRGB) {
    const bool rgba = _renderFormat == PixelFormat::RGBA8888;
    if ((!rgba && _renderFormat != PixelFormat::RGB888) || _data == nullptr || _width <= 0 || _height <= 0) {
        return false;
    }
    const bool png = containsPngSuffix(filename);
    // RGBA keeps its alpha only in a PNG saved without isToRGB; a JPEG always gets three bytes per
    // pixel.
    const bool writeAlpha = rgba && png && !isToRGB;

    std::unique_ptr<unsigned char, FreeDeleter> scratch;
    const unsigned char* pixels = _data;
    if (rgba && !writeAlpha) {
        scratch = dropAlpha(_data, int64_t(_width) * _height);
        if (scratch == nullptr) {
            return false;
        }
        pixels = scratch.get();
    }

    ReplacingFile out(filename);
    if (out.file() == nullptr) {
        return false;
    }
    const bool encoded = png ? savePng(out.file(), writeAlpha, pixels) : saveJpg(out.file(), pixels);
    // When encoding fails, commit is skipped and the destructor of out deletes the temporary file.
    return encoded && out.commit();
}

} // namespace velamo
