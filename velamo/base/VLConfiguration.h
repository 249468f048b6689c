#pragma once

#include "base/VLRef.h"
#include "base/VLValue.h"

#include <GLES2/gl2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velamo {

// What the current GL context can do, asked once and answered from then on: texture limits,
// compressed formats and optional extensions, plus an information map of "gl." entries.
// Created and probed on the main thread; the questions may be asked from any thread afterwards.
class Configuration : public Ref {
public:
    // The answers a test can force, to reach code paths the local GL would not.
    enum class Capability : uint8_t {
        NPOT,
        PVRTC,
        ETC,
        ETC2,
        S3TC,
        BGRA8888,
        ShareableVAO,
        FloatTexture,
        StandardDerivatives,
    };

    // What the probe reads from the context. Null strings are kept as absent.
    struct GLFacts {
        std::string vendor;
        std::string renderer;
        std::string version;
        bool hasExtensions = false;
        std::string extensions;
        std::vector<GLint> compressedTextureFormats;
        GLint maxTextureSize = 0;
        GLint maxTextureUnits = 0;
        GLint maxSamples = 0;
        // glGetError after all the queries.
        GLenum error = GL_NO_ERROR;
    };

    // The singleton, probed on the current context at the first call; null only when it
    // cannot be allocated (the next call tries again).
    static Configuration* getInstance();

    // Public so that a test can probe a context of its own; the engine uses the singleton.
    Configuration();

    // Probes the current context and adds the build entries. Returns true.
    bool init();
    void gatherGPUInfo();
    // The probe's rules applied to what was read from a context.
    void gatherGPUInfo(const GLFacts& facts);

    // Whether the recorded extension text contains `searchName` anywhere (no word boundaries).
    bool checkForGLExtension(const std::string& searchName) const;
    // Whether the current context lists both ETC2 formats among its compressed formats.
    bool checkForETC2() const;

    bool supportsNPOT() const;
    bool supportsPVRTC() const;
    // Always false: the ETC1 probe only reaches the information map.
    bool supportsETC() const;
    bool supportsETC2() const;
    // Always false: the S3TC probe only reaches the information map.
    bool supportsS3TC() const;
    bool supportsBGRA8888() const;
    bool supportsShareableVAO() const;
    bool supportsFloatTexture() const;
    bool supportsStandardDerivatives() const;

    // The "gl." entries of the probe and the three build entries.
    const ValueMap& getInfo() const { return _valueDict; }

    // For tests: the question about `capability` answers `supported` until the overrides are
    // cleared, whatever the probe found.
    void overrideCapability(Capability capability, bool supported);
    void clearCapabilityOverrides();

    static Configuration* s_sharedConfiguration;

private:
    static constexpr size_t kCapabilities = static_cast<size_t>(Capability::StandardDerivatives) + 1;

    static GLFacts readGLFacts();
    bool answer(Capability capability, bool probed) const;
    void storeFlag(const char* key, bool value);
    bool storeExtensionFlag(const char* key, const char* extension);
    void probeExtensions();

    GLint _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsETC2 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    bool _supportsOESMapBuffer = false;
    bool _supportsOESDepth24 = false;
    bool _supportsOESPackedDepthStencil = false;
    bool _supportsFloatTexture = false;
    bool _supportsStandardDerivatives = false;
    bool _isOpenglES3 = false;
    GLint _maxSamplesAllowed = 0;
    GLint _maxTextureUnits = 0;
    // A copy of the extension text: the context's own string dies with the context.
    bool _hasGLExtensions = false;
    std::string _glExtensions;
    ValueMap _valueDict;
    // -1 = no override, else the forced answer.
    std::array<std::atomic<int8_t>, kCapabilities> _overrides;
};

} // namespace velamo
