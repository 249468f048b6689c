/*
 * Loads images for scripts without blocking them, and saves raw pixels to a file. A load starts on
 * the main thread, where the callback is filed under an id and the bytes are located by download,
 * base64 decoding or file lookup. The request then goes to a pool thread that decodes it and
 * builds an ImageInfo, and the scheduler brings the result back to the main thread, where the
 * callback is looked up by id and called. Registration supplies the pool, and a cleanup hook drops
 * callbacks still waiting.
 */
#include "jsb_image_loader.h"

#include "jsb_conversions.h"

#include "base/VLData.h"
#include "base/EngineScheduler.h"
#include "base/VLLog.h"
#include "base/RefPtr.h"
#include "base/VLThreadPool.h"
#include "base/base64.h"
#include "platform/FileUtils.h"
#include "platform/VLImage.h"
#include "network/VLDownloader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <utility>

namespace {

constexpr uint32_t kGL_ALPHA = 0x1906;
constexpr uint32_t kGL_RGB = 0x1907;
constexpr uint32_t kGL_RGBA = 0x1908;
constexpr uint32_t kGL_LUMINANCE = 0x1909;
constexpr uint32_t kGL_LUMINANCE_ALPHA = 0x190A;
constexpr uint32_t kGL_UNSIGNED_BYTE = 0x1401;

// Weak, so the loader never keeps the decoding threads alive. Once the owner lets go, continueLoad
// decodes on the calling thread.
std::weak_ptr<velamo::ThreadPool> g_threadPool;

// Main thread only: the callbacks of loads in flight by load id. Decoding threads carry only the id,
// so every script value is released on the main thread.
std::unordered_map<uint64_t, se::Value> g_pendingCallbacks;
// Ids only count up and aren't reused, so a completion that arrives late can't pick up the
// callback of another load.
uint64_t g_nextLoadId = 1;
// A counter of its own for download identifiers; the first download is named
// "jsb_loadimage_1000000".
uint64_t g_localDownloaderTaskId = 1000000;

using ImagePtr = velamo::RefPtr<velamo::Image>;
using SharedBytes = std::shared_ptr<unsigned char>;

// Takes ownership even of a null pointer: the result then compares equal to nullptr, and free
// accepts null. The bytes must come from malloc.
SharedBytes takeMallocBytes(unsigned char* bytes) { return SharedBytes(bytes, [](unsigned char* p) { std::free(p); }); }

// One load between the script call and the decoding thread: exactly one of fullPath, bytes or
// errorText is set.
struct LoadRequest {
    // The key into g_pendingCallbacks, and the only link from a request back to its callback.
    uint64_t id = 0;
    std::string scriptPath;
    std::string fullPath;
    SharedBytes bytes;
    // The size of bytes; it has no meaning for a load from fullPath.
    int32_t length = 0;
    std::string errorText;
};

struct LoadResult {
    uint64_t id = 0;
    std::string scriptPath;
    std::string errorText;
    // Declared before info, and therefore destroyed after it, because info->data may point into
    // this image.
    ImagePtr image;
    std::unique_ptr<ImageInfo> info; // null when decoding failed
};

// ---- image info -------------------------------------------------------------------------------

// Bytes per source pixel of the layouts that expand to RGBA; 0 for the others.
uint32_t expandableBytesPerPixel(uint32_t format, uint32_t type) {
    if (type != kGL_UNSIGNED_BYTE) {
        return 0;
    }
    switch (format) {
    case kGL_LUMINANCE:
    case kGL_ALPHA:
        return 1;
    case kGL_LUMINANCE_ALPHA:
        return 2;
    case kGL_RGB:
        return 3;
    default:
        return 0;
    }
}

// Packed 16-bit layouts (RGB565 among them) upload as they are.
bool isPackedSixteenBit(const ImageInfo& info) { return info.glType != kGL_UNSIGNED_BYTE && info.bpp == 16; }

void expandToRGBA(const velamo::Image& image, ImageInfo* info) {
    const uint32_t sourceBytes = expandableBytesPerPixel(info->glFormat, info->glType);
    // Widened to 64 bits before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and make the
    // size checks below pass.
    const uint64_t pixels = uint64_t(info->width) * info->height;
    const uint64_t outLength = pixels * 4;
    // Data shorter than its label claims (a mislabelled payload) must not be read past its end.
    const bool fits = sourceBytes != 0 && outLength <= UINT32_MAX && image.getData() != nullptr &&
                      uint64_t(image.getDataLen()) >= pixels * sourceBytes;
    info->data = nullptr;
    // A 2x2 RGB image has 4 pixels: it needs at least 12 source bytes and gives 16 output bytes.
    // The length is the size of the output, which is also what the converters expect as their
    // argument.
    info->length = fits ? uint32_t(outLength) : 0;
    if (fits) {
        const unsigned char* source = image.getData();
        info->ownedData = sourceBytes == 1   ? convertI2RGBA(info->length, source)
                          : sourceBytes == 2 ? convertIA2RGBA(info->length, source)
                                             : convertRGB2RGBA(info->length, source);
        // data is a plain view of the buffer that ownedData owns, so both have to stay together in
        // one record.
        info->data = info->ownedData.get();
    } else {
        std::fprintf(stderr, "unknown image format");
        std::fflush(stderr);
    }
    // Set even when nothing was expanded. The record then describes an RGBA picture of the same
    // width and height whose data is null and whose length is 0.
    info->hasAlpha = true;
    info->bpp = 32;
    info->glFormat = kGL_RGBA;
    info->glInternalFormat = kGL_RGBA;
}

// The output of an expansion. Every whole pixel gets written, so only the bytes after the last one
// are cleared: zero-filling a whole picture first would add a pass over it.
std::unique_ptr<unsigned char[]> newExpansionBuffer(uint32_t length) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[length]);
    // For a length of 10 the whole pixels end at 10 & ~3 = 8, and the last 2 bytes are cleared.
    // For a multiple of four nothing is cleared.
    std::memset(out.get() + (length & ~3u), 0, length & 3u);
    return out;
}

// ---- script objects ---------------------------------------------------------------------------

se::Object* newMipmapArray(const velamo::Image& image, uint8_t count) {
    // The array is returned with the reference it was created with, and the caller wraps it in a
    // handle that releases it.
    se::Object* array = se::Object::createArrayObject(count);
    const velamo::_MipmapInfo* mipmaps = image.getMipmaps();
    for (uint8_t i = 0; i < count; ++i) {
        // The handle lets go of each level at the end of its pass; the array keeps the level from
        // then on.
        se::HandleObject level(se::Object::createPlainObject());
        level->setProperty("offset", se::Value(int32_t(mipmaps[i].offset)));
        level->setProperty("length", se::Value(int32_t(mipmaps[i].len)));
        array->setArrayElement(i, se::Value(level));
    }
    return array;
}

// Builds the object that the script callback receives. The property names are what scripts read,
// so renaming one breaks them. The caller takes over the returned reference.
se::Object* newImageInfoObject(const ImageInfo& info, const velamo::Image& image) {
    se::Object* obj = se::Object::createPlainObject();
    if (info.data != nullptr && info.length != 0) {
        se::HandleObject bytes(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, info.data, info.length));
        obj->setProperty("data", se::Value(bytes));
    } else {
        // A picture without usable pixels is still delivered with its other facts, so scripts have
        // to test data for null.
        obj->setProperty("data", se::Value(se::Value::Type::Null));
    }
    obj->setProperty("width", se::Value(info.width));
    obj->setProperty("height", se::Value(info.height));
    obj->setProperty("premultiplyAlpha", se::Value(info.premultiplyAlpha));
    obj->setProperty("bpp", se::Value(info.bpp));
    obj->setProperty("hasAlpha", se::Value(info.hasAlpha));
    obj->setProperty("compressed", se::Value(info.compressed));
    obj->setProperty("numberOfMipmaps", se::Value(info.numberOfMipmaps));
    // Without mipmaps the property is left out altogether; scripts should go by numberOfMipmaps.
    if (info.numberOfMipmaps != 0) {
        se::HandleObject mipmaps(newMipmapArray(image, info.numberOfMipmaps));
        obj->setProperty("mipmaps", se::Value(mipmaps));
    }
    obj->setProperty("glFormat", se::Value(info.glFormat));
    obj->setProperty("glInternalFormat", se::Value(info.glInternalFormat));
    obj->setProperty("glType", se::Value(info.glType));
    return obj;
}

// ---- the stages of a load ---------------------------------------------------------------------

se::Value takePendingCallback(uint64_t id) {
    // Stays without an object when the id is unknown, which the caller takes as the sign that
    // nobody is waiting.
    se::Value callback;
    const auto found = g_pendingCallbacks.find(id);
    if (found != g_pendingCallbacks.end()) {
        // Moved out and erased together, so a callback can be taken only once, and the map is
        // already consistent if the callback starts another load.
        callback = std::move(found->second);
        g_pendingCallbacks.erase(found);
    }
    return callback;
}

// The last stage, on the main thread. The callback gets the info object on success and an object
// with errorMsg for a failed download. When decoding fails there is no error text, so it is called
// without arguments.
void completeLoad(LoadResult& result) {
    if (result.info == nullptr) {
        SE_REPORT_ERROR("initWithImageFile: %s failed!", result.scriptPath.c_str());
    }
    se::Value callback = takePendingCallback(result.id);
    // A load of an engine that has since been cleaned up has no callback left.
    if (!callback.isObject() || !se::ScriptEngine::getInstance()->isValid()) {
        return;
    }
    // This call comes from the scheduler and not from a script, so no handle scope can be counted
    // on to be open already.
    se::AutoHandleScope scope;
    se::ValueArray args;
    if (result.info != nullptr) {
        se::HandleObject info(newImageInfoObject(*result.info, *result.image));
        // Releases the record, and with it any expanded pixels, before the callback runs. The
        // image itself is let go after the call.
        result.info.reset();
        args.push_back(se::Value(info));
    }
    if (!result.errorText.empty()) {
        se::HandleObject error(se::Object::createPlainObject());
        error->setProperty("errorMsg", se::Value(result.errorText));
        args.push_back(se::Value(error));
    }
    callback.toObject()->call(args, nullptr);
    result.image.reset();
}

// Decoding thread: decodes, builds the record and queues the completion on the main thread.
void decodeLoad(LoadRequest& request) {
    // Shared because the scheduled lambda is stored as a copyable function, while the record
    // inside is held by a unique_ptr and can't be copied.
    auto result = std::make_shared<LoadResult>();
    result->id = request.id;
    result->scriptPath = std::move(request.scriptPath);
    result->errorText = std::move(request.errorText);
    // A request that already carries an error skips decoding and only travels on to the main
    // thread.
    if (result->errorText.empty()) {
        result->image = velamo::makeRef<velamo::Image>();
        const bool decoded = request.fullPath.empty()
                                 ? result->image->initWithImageData(request.bytes.get(), request.length)
                                 : result->image->initWithImageFile(request.fullPath);
        // The encoded bytes are no longer needed once decoding is done; freeing them now lowers
        // the peak before a possible expansion to RGBA.
        request.bytes.reset();
        if (decoded) {
            result->info = createImageInfo(*result->image);
        }
    }
    const std::shared_ptr<velamo::Scheduler> scheduler = velamo::EngineScheduler::get();
    if (scheduler == nullptr) {
        velamo::log("jsb.loadImage: no scheduler to deliver %s", result->scriptPath.c_str());
        // The result is dropped, but its callback stays filed until the cleanup hook clears the
        // map, since it may not be released on this thread.
        return;
    }
    scheduler->performFunctionInEngineThread([result]() { completeLoad(*result); });
}

// The load continuation: hands the request to the decoding pool. Without one (the system refused
// its threads) the image decodes here; its callback still comes from the scheduler.
void continueLoad(LoadRequest request) {
    // The locked pointer keeps the pool alive until the task has been handed over.
    const std::shared_ptr<velamo::ThreadPool> pool = g_threadPool.lock();
    if (pool == nullptr) {
        decodeLoad(request);
        return;
    }
    // The lambda has to be mutable because decodeLoad moves the strings out of the request it
    // captured.
    pool->pushTask([request = std::move(request)](int) mutable { decodeLoad(request); });
}

// Main thread only: the loader's downloader (made by the first remote load, kept until
// jsb_end_image_downloads) and the requests of its downloads in flight by task identifier.
std::shared_ptr<velamo::network::Downloader> g_localDownloader;
// An entry lives from the start of a download until its success or failure is reported, or until
// the downloads are ended.
std::unordered_map<std::string, LoadRequest> g_localDownloaderHandlers;

// Takes the pending request of a finished download; false (reported) when there is none.
bool takeDownloadRequest(const velamo::network::DownloadTask& task, LoadRequest* request) {
    const auto found = g_localDownloaderHandlers.find(task.identifier);
    if (found == g_localDownloaderHandlers.end()) {
        SE_REPORT_ERROR("Getting image from (%s), callback not found!!", task.requestURL.c_str());
        return false;
    }
    *request = std::move(found->second);
    // Erased on first use, so a second report for the same task finds nothing and can't answer the
    // callback twice.
    g_localDownloaderHandlers.erase(found);
    return true;
}

void onImageDownloadFailed(const velamo::network::DownloadTask& task, const std::string& errorText) {
    SE_REPORT_ERROR("Getting image from (%s) failed!", task.requestURL.c_str());
    LoadRequest request;
    if (takeDownloadRequest(task, &request)) {
        // The failure takes the same way as a success, through continueLoad and the scheduler, so
        // scripts get both kinds of answer from the main loop.
        request.errorText = errorText;
        continueLoad(std::move(request));
    }
}

void onImageDownloaded(const velamo::network::DownloadTask& task, std::vector<unsigned char>& data) {
    // An empty body (or one too long to decode) answers the callback as a failed download would.
    if (data.empty() || data.size() > size_t(INT32_MAX)) {
        // The upper limit comes from LoadRequest::length, which is a signed 32-bit number.
        onImageDownloadFailed(task, data.empty() ? "Empty response body" : "Response body too large");
        return;
    }
    // The body is copied because the vector belongs to the downloader, while decoding happens
    // later on another thread. malloc matches the free in takeMallocBytes.
    auto* bytes = static_cast<unsigned char*>(std::malloc(data.size()));
    if (bytes == nullptr) {
        onImageDownloadFailed(task, "Out of memory");
        return;
    }
    std::memcpy(bytes, data.data(), data.size());
    LoadRequest request;
    // Owned before the request is looked up, so the copy is freed when there is no such request.
    SharedBytes owned = takeMallocBytes(bytes);
    if (takeDownloadRequest(task, &request)) {
        request.bytes = std::move(owned);
        request.length = int32_t(data.size());
        continueLoad(std::move(request));
    }
}

velamo::network::Downloader& localDownloader() {
    if (g_localDownloader == nullptr) {
        g_localDownloader = std::make_shared<velamo::network::Downloader>(velamo::network::DownloaderHints{6, 45, ".tmp"});
        // Both handlers are set as part of creating the downloader, before any task can be given
        // to it.
        g_localDownloader->onDataTaskSuccess = onImageDownloaded;
        g_localDownloader->onTaskError = [](const velamo::network::DownloadTask& task, int, int,
                                            const std::string& errorText) { onImageDownloadFailed(task, errorText); };
    }
    return *g_localDownloader;
}

void startRemoteLoad(LoadRequest request) {
    const std::string identifier = "jsb_loadimage_" + std::to_string(g_localDownloaderTaskId++);
    // Copied before the request is moved into the map, which leaves its scriptPath unspecified.
    const std::string url = request.scriptPath;
    // Filed before the task starts: its callbacks come from the main loop, never from this call.
    g_localDownloaderHandlers.emplace(identifier, std::move(request));
    localDownloader().createDownloadDataTask(url, identifier);
}

// Searching backwards from position 0 tests only the start of the text, so a long data URL isn't
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool startDataUrlLoad(LoadRequest request) {
    const std::string marker = "base64,";
    // Needs a path that contains the marker, which the caller has checked. In
    // "data:image/png;base64,AAAA" the marker starts at 15 and is 7 long, so the payload begins at
    // 22.
    const std::string text = request.scriptPath.substr(request.scriptPath.find(marker) + marker.size());
    unsigned char* decoded = nullptr;
    const int length = velamo::base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned int>(text.size()), &decoded);
    // Takes the buffer before the length is tested, so it is freed on the failure path as well.
    SharedBytes bytes = takeMallocBytes(decoded);
    if (length <= 0 || bytes == nullptr) {
        SE_REPORT_ERROR("Decode base64 image data failed!");
        return false;
    }
    request.bytes = std::move(bytes);
    request.length = length;
    continueLoad(std::move(request));
    return true;
}

bool startFileLoad(LoadRequest request) {
    std::string path = request.scriptPath;
    if (startsWith(path, "file://")) {
        path.erase(0, 7);
    }
    request.fullPath = velamo::FileUtils::getInstance()->fullPathForFilename(path);
    // A missing file is refused before anything is queued. The script then gets false from the
    // call itself, and its callback isn't used.
    if (request.fullPath.empty()) {
        SE_REPORT_ERROR("File (%s) doesn't exist!", request.scriptPath.c_str());
        return false;
    }
    continueLoad(std::move(request));
    return true;
}

// ---- saving -----------------------------------------------------------------------------------

bool saveImageData(const velamo::Data& data, uint32_t width, uint32_t height, const std::string& path) {
    // The image takes signed sizes; a larger value would turn negative in the casts below.
    if (width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX)) {
        velamo::log("saveImageData: %ux%u is too large", width, height);
        return false;
    }
    const ImagePtr image = velamo::makeRef<velamo::Image>();
    // initWithRawData refuses data shorter than width x height x 4 bytes.
    if (!image->initWithRawData(data.getBytes(), data.getSize(), int(width), int(height), 8, false)) {
        return false;
    }
    return image->saveToFile(path, false);
}

} // namespace

// ---- public -----------------------------------------------------------------------------------

std::unique_ptr<unsigned char[]> convertI2RGBA(uint32_t length, const unsigned char* data) {
    // length counts output bytes, not source bytes: a length of 8 reads 2 source bytes. A grey
    // value of 80 becomes 80, 80, 80, 255.
    std::unique_ptr<unsigned char[]> out = newExpansionBuffer(length);
    for (uint32_t i = 0; i + 3 < length; i += 4, ++data) {
        out[i] = out[i + 1] = out[i + 2] = *data;
        out[i + 3] = 255;
    }
    return out;
}

std::unique_ptr<unsigned char[]> convertIA2RGBA(uint32_t length, const unsigned char* data) {
    // Two source bytes make one pixel, and the second becomes alpha: 80, 128 gives 80, 80, 80,
    // 128. The source must hold length / 4 * 2 bytes.
    std::unique_ptr<unsigned char[]> out = newExpansionBuffer(length);
    for (uint32_t i = 0; i + 3 < length; i += 4, data += 2) {
        out[i] = out[i + 1] = out[i + 2] = data[0];
        out[i + 3] = data[1];
    }
    return out;
}

std::unique_ptr<unsigned char[]> convertRGB2RGBA(uint32_t length, const unsigned char* data) {
    // Three source bytes make one opaque pixel: 10, 20, 30 gives 10, 20, 30, 255. The source must
    // hold length / 4 * 3 bytes.
    std::unique_ptr<unsigned char[]> out = newExpansionBuffer(length);
    for (uint32_t i = 0; i + 3 < length; i += 4, data += 3) {
        out[i] = data[0];
        out[i + 1] = data[1];
        out[i + 2] = data[2];
        out[i + 3] = 255;
    }
    return out;
}

std::unique_ptr<ImageInfo> createImageInfo(const velamo::Image& image) {
    auto info = std::make_unique<ImageInfo>();
    const velamo::Image::PixelFormatInfo& row = image.getPixelFormatInfo();
    info->length = uint32_t(image.getDataLen());
    info->width = uint32_t(image.getWidth());
    info->height = uint32_t(image.getHeight());
    // Borrowed from the image, so the image must outlive the record unless the expansion below
    // replaces the pointer with a buffer of its own.
    info->data = image.getData();
    info->glFormat = row.format;
    info->glInternalFormat = row.internalFormat;
    info->glType = row.type;
    info->bpp = uint8_t(image.getBitPerPixel());
    info->numberOfMipmaps = uint8_t(image.getNumberOfMipmaps());
    info->hasAlpha = image.hasAlpha();
    info->premultiplyAlpha = image.hasPremultipliedAlpha();
    info->compressed = image.isCompressed();
    // Comes after the fields are filled, because the packed test reads glType and bpp. Compressed
    // data, RGBA and packed 16-bit pixels keep the image's own bytes; everything else goes through
    // the expansion.
    if (!info->compressed && info->glFormat != kGL_RGBA && !isPackedSixteenBit(*info)) {
        expandToRGBA(image, info.get());
    }
    return info;
}

// The callback must be a function object, which js_loadImage checks beforehand. False means the
// load never started and the callback won't be called; once true is returned, failures are told
// through the callback.
bool jsb_global_load_image(const std::string& path, const se::Value& callback) {
    if (path.empty()) {
        // An empty path is answered at once, within this call and without arguments, unlike the
        // other loads.
        callback.toObject()->call(se::EmptyValueArray, nullptr);
        return true;
    }
    // Kept in a local because the request is moved away before the id is needed again for the
    // clean-up below.
    const uint64_t id = g_nextLoadId++;
    LoadRequest request;
    request.id = id;
    request.scriptPath = path;
    // Filed before the load starts, so that the completion can find it by id.
    g_pendingCallbacks.emplace(id, se::Value(callback.toObject(), true));

    bool started = false;
    if (startsWith(path, "http://") || startsWith(path, "https://")) {
        startRemoteLoad(std::move(request));
        // A download counts as started whatever becomes of it; its errors arrive later through
        // onImageDownloadFailed.
        started = true;
    } else if (startsWith(path, "data:") && path.find("base64,") != std::string::npos) {
        started = startDataUrlLoad(std::move(request));
    } else {
        started = startFileLoad(std::move(request));
    }
    if (!started) {
        // Otherwise the callback of a load that will never complete would be held until the engine
        // is cleaned up.
        g_pendingCallbacks.erase(id);
    }
    return started;
}

bool js_loadImage(se::State& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 2);
        return false;
    }
    std::string path;
    seval_to_std_string(args[0], &path);
    if (!args[1].isObject() || !args[1].toObject()->isFunction()) {
        SE_PRECONDITION_ERROR("js_loadImage : Error processing arguments");
        return false;
    }
    return jsb_global_load_image(path, args[1]);
}
SE_FUNC_ENTRY(js_loadImage)

bool js_saveImageData(se::State& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 4);
        return false;
    }
    velamo::Data data;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string path;
    // Every argument is converted, so each bad one prints its own report.
    bool ok = seval_to_Data(args[0], &data);
    ok = seval_to_uint32(args[1], &width) && ok;
    ok = seval_to_uint32(args[2], &height) && ok;
    ok = seval_to_std_string(args[3], &path) && ok;
    if (!ok) {
        SE_PRECONDITION_ERROR("js_saveImageData : Error processing arguments");
        return false;
    }
    const bool saved = saveImageData(data, width, height, path);
    // The outcome is given twice: as the value the script sees and as the success of the binding
    // call.
    s.rval().setBoolean(saved);
    return saved;
}
SE_FUNC_ENTRY(js_saveImageData)

void jsb_end_image_downloads() {
    // Drops the downloader together with the requests waiting for it, without calling their script
    // callbacks. A later remote load makes a new downloader.
    g_localDownloader.reset();
    g_localDownloaderHandlers.clear();
}

bool jsb_register_image_functions(se::Object* jsbObj, const std::weak_ptr<velamo::ThreadPool>& pool) {
    // Replaces the pool of an earlier VM, so loads started from now on decode on the new threads.
    g_threadPool = pool;
    jsbObj->defineFunction("loadImage", js_loadImageRegistry);
    jsbObj->defineFunction("saveImageData", js_saveImageDataRegistry);
    // Callbacks of loads still in flight belong to the ending engine: unroot them while it lives.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { g_pendingCallbacks.clear(); });
    return true;
}
