/*
 * Reads what the GL context can do and answers later questions from the stored result. The first
 * getInstance runs init, which collects GLFacts from GL; gatherGPUInfo then turns them into
 * members and _valueDict entries, and probeExtensions searches the extension text for the rest.
 * The supports methods pass a probed value through answer, where an override wins. Overrides are
 * atomics kept apart from the probed data, so setting one leaves the members and _valueDict as
 * they were.
 */
#include "base/VLConfiguration.h"

#include "base/VLLog.h"

#include <GLES2/gl2ext.h>

#include <cstring>
#include <new>

namespace velamo {

namespace {

constexpr GLint kCompressedRGB8ETC2 = 0x9274;
constexpr GLint kCompressedRGBA8ETC2EAC = 0x9278;
// GL_MAX_SAMPLES; ES 2.0 knows it only through one of the multisample extensions.
constexpr GLenum kMaxSamples = 0x8D57;
const char* const kMaxSamplesExtensions[] = {"GL_APPLE_framebuffer_multisample",
                                              "GL_EXT_multisampled_render_to_texture",
                                              "GL_ANGLE_framebuffer_multisample",
                                              "GL_NV_framebuffer_multisample"};

// glGetString gives null when no context is current, and a std::string must not be built from
// null.
std::string glText(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The whole text matches "OpenGL ES 3.*" as an ECMAScript pattern: the prefix, then anything
// but line breaks.
bool isOpenglES3(const std::string& version) {
    // OpenGL ES 3.2 matches and OpenGL ES 2.0 does not; a text shorter than the prefix fails the
    // compare.
    static const std::string prefix = "OpenGL ES 3";
    return version.compare(0, prefix.size(), prefix) == 0 &&
           version.find_first_of("\n\r", prefix.size()) == std::string::npos;
}

std::vector<GLint> readCompressedTextureFormats() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    // GL writes as many values as it counted, so the vector is sized first. A count left at zero
    // asks for nothing.
    std::vector<GLint> formats(count > 0 ? static_cast<size_t>(count) : 0);
    if (!formats.empty()) {
        glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    }
    return formats;
}

// One of the two formats is not enough: a list with only 0x9274 counts 1 and gives false; with
// 0x9278 as well it counts 2 and gives true.
bool hasBothETC2Formats(const std::vector<GLint>& formats) {
    int found = 0;
    for (GLint format : formats) {
        if (format == kCompressedRGB8ETC2 || format == kCompressedRGBA8ETC2EAC) {
            ++found;
        }
    }
    return found >= 2;
}

// Before ES 3 one listed extension suffices; without an extension text the answer is no.
bool canAskMaxSamples(bool es3, const char* extensions) {
    if (es3) {
        return true;
    }
    for (const char* name : kMaxSamplesExtensions) {
        if (extensions != nullptr && std::strstr(extensions, name) != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace

Configuration* Configuration::s_sharedConfiguration = nullptr;

// The first call queries GL, so it must come on a thread where the context is current. When the
// allocation fails the result is null and the next call tries again.
Configuration* Configuration::getInstance() {
    if (s_sharedConfiguration == nullptr) {
        s_sharedConfiguration = new (std::nothrow) Configuration();
        if (s_sharedConfiguration != nullptr) {
            s_sharedConfiguration->init();
        }
    }
    return s_sharedConfiguration;
}

// The overrides must read -1 before the first question, as 0 means forced to false.
Configuration::Configuration() { clearCapabilityOverrides(); }

bool Configuration::init() {
    gatherGPUInfo();
    _valueDict["compiled_with_profiler"] = Value(false);
    _valueDict["compiled_with_gl_state_cache"] = Value(true);
    _valueDict["build_type"] = Value("DEBUG");
    return true;
}

void Configuration::gatherGPUInfo() { gatherGPUInfo(readGLFacts()); }

Configuration::GLFacts Configuration::readGLFacts() {
    GLFacts facts;
    facts.vendor = glText(GL_VENDOR);
    facts.renderer = glText(GL_RENDERER);
    facts.version = glText(GL_VERSION);
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    facts.hasExtensions = extensions != nullptr;
    facts.extensions = facts.hasExtensions ? reinterpret_cast<const char*>(extensions) : "";
    facts.compressedTextureFormats = readCompressedTextureFormats();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &facts.maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &facts.maxTextureUnits);
    // Asking a context that does not know the limit would leave a GL error behind at every start.
    if (canAskMaxSamples(isOpenglES3(facts.version), facts.hasExtensions ? facts.extensions.c_str() : nullptr)) {
        glGetIntegerv(kMaxSamples, &facts.maxSamples);
    }
    // Read after the queries so that it covers them. glGetError reports what was recorded since it
    // was last asked, so an error left by earlier code shows up here too.
    facts.error = glGetError();
    return facts;
}

// Makes no GL call itself: it works from the facts alone. The version and extension members must
// be set before probeExtensions, which reads them.
void Configuration::gatherGPUInfo(const GLFacts& facts) {
    _valueDict["gl.vendor"] = Value(facts.vendor.c_str());
    _valueDict["gl.renderer"] = Value(facts.renderer.c_str());
    _valueDict["gl.version"] = Value(facts.version.c_str());
    _isOpenglES3 = isOpenglES3(facts.version);
    _hasGLExtensions = facts.hasExtensions;
    _glExtensions = facts.extensions;

    _supportsETC2 = hasBothETC2Formats(facts.compressedTextureFormats);
    storeFlag("gl.supports_ETC2", _supportsETC2);

    _maxTextureSize = facts.maxTextureSize;
    _valueDict["gl.max_texture_size"] = Value(static_cast<int>(_maxTextureSize));
    _maxTextureUnits = facts.maxTextureUnits;
    _valueDict["gl.max_texture_units"] = Value(static_cast<int>(_maxTextureUnits));
    _maxSamplesAllowed = facts.maxSamples;
    _valueDict["gl.max_samples_allowed"] = Value(static_cast<int>(_maxSamplesAllowed));

    probeExtensions();

    // The error is only logged: the values stored above stay.
    if (facts.error != GL_NO_ERROR) {
        log("OpenGL error 0x%04X in %s %s %d\n", facts.error, __FILE__, "gatherGPUInfo", __LINE__);
    }
}

void Configuration::probeExtensions() {
    _supportsETC1 = storeExtensionFlag("gl.supports_ETC1", "GL_OES_compressed_ETC1_RGB8_texture");
    _supportsS3TC = storeExtensionFlag("gl.supports_S3TC", "GL_EXT_texture_compression_s3tc");
    _supportsATITC = storeExtensionFlag("gl.supports_ATITC", "GL_AMD_compressed_ATC_texture");
    _supportsPVRTC = storeExtensionFlag("gl.supports_PVRTC", "GL_IMG_texture_compression_pvrtc");

    _supportsNPOT = true;
    storeFlag("gl.supports_NPOT", true);

    // The search is for a substring, so this text also finds the name ending in BGRA8888.
    _supportsBGRA8888 = storeExtensionFlag("gl.supports_BGRA8888", "GL_IMG_texture_format_BGRA888");
    _supportsDiscardFramebuffer = storeExtensionFlag("gl.supports_discard_framebuffer", "GL_EXT_discard_framebuffer");
    _supportsOESMapBuffer = storeExtensionFlag("gl.supports_OES_map_buffer", "GL_OES_mapbuffer");
    _supportsOESDepth24 = storeExtensionFlag("gl.supports_OES_depth24", "GL_OES_depth24");
    _supportsOESPackedDepthStencil =
        storeExtensionFlag("gl.supports_OES_packed_depth_stencil", "GL_OES_packed_depth_stencil");

    // These three are core features in ES 3, so the extension text is not searched for them.
    if (_isOpenglES3) {
        _supportsStandardDerivatives = true;
        _supportsFloatTexture = true;
        _supportsShareableVAO = true;
        return;
    }
    _supportsStandardDerivatives = storeExtensionFlag("gl.supports_standard_derivatives", "OES_standard_derivatives");
    // ES 2.0 names float textures GL_OES_texture_float; the desktop name never appears there.
    _supportsFloatTexture = checkForGLExtension("GL_OES_texture_float") || checkForGLExtension("GL_ARB_texture_float");
    storeFlag("gl.supports_float_texture", _supportsFloatTexture);
    // Given without a vendor prefix, so GL_OES_vertex_array_object matches and so does another
    // vendor's.
    _supportsShareableVAO = storeExtensionFlag("gl.supports_vertex_array_object", "vertex_array_object");
}

void Configuration::storeFlag(const char* key, bool value) { _valueDict[key] = Value(value); }

bool Configuration::storeExtensionFlag(const char* key, const char* extension) {
    const bool supported = checkForGLExtension(extension);
    storeFlag(key, supported);
    return supported;
}

// A plain substring search: a name that is the start of a longer listed one is found too. False
// when GL gave no extension text.
bool Configuration::checkForGLExtension(const std::string& searchName) const {
    return _hasGLExtensions && _glExtensions.find(searchName) != std::string::npos;
}

// Asks GL afresh, so it needs a current context; neither the stored flag nor an override counts
// here.
bool Configuration::checkForETC2() const { return hasBothETC2Formats(readCompressedTextureFormats()); }

// A stored -1 lets the probed value through, 0 gives false and 1 gives true. The acquire load
// pairs with the release stores of the two override methods.
bool Configuration::answer(Capability capability, bool probed) const {
    const int8_t forced = _overrides[static_cast<size_t>(capability)].load(std::memory_order_acquire);
    return forced < 0 ? probed : forced != 0;
}

bool Configuration::supportsNPOT() const { return answer(Capability::NPOT, _supportsNPOT); }
bool Configuration::supportsPVRTC() const { return answer(Capability::PVRTC, _supportsPVRTC); }
// No probed value is passed here or in supportsS3TC: both are true only while overridden.
bool Configuration::supportsETC() const { return answer(Capability::ETC, false); }
bool Configuration::supportsETC2() const { return answer(Capability::ETC2, _supportsETC2); }
bool Configuration::supportsS3TC() const { return answer(Capability::S3TC, false); }
bool Configuration::supportsBGRA8888() const { return answer(Capability::BGRA8888, _supportsBGRA8888); }
bool Configuration::supportsShareableVAO() const { return answer(Capability::ShareableVAO, _supportsShareableVAO); }
bool Configuration::supportsFloatTexture() const { return answer(Capability::FloatTexture, _supportsFloatTexture); }
bool Configuration::supportsStandardDerivatives() const {
    return answer(Capability::StandardDerivatives, _supportsStandardDerivatives);
}

void Configuration::overrideCapability(Capability capability, bool supported) {
    _overrides[static_cast<size_t>(capability)].store(supported ? 1 : 0, std::memory_order_release);
}

void Configuration::clearCapabilityOverrides() {
    for (std::atomic<int8_t>& forced : _overrides) {
        forced.store(-1, std::memory_order_release);
    }
}

} // namespace velamo
