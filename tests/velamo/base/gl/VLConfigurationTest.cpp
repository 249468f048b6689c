/*
 * Tests the record of what a GL context can do: a probe fills a map of keyed values, and the
 * supports methods answer from what it found. The probe runs in three settings: on a real headless
 * ES 2.0 surface, with no current context, and on hand-made facts given to gatherGPUInfo, which
 * describe a device without any GL. The size of the map shows which entries a probe wrote. The
 * shared instance comes already probed, so its test creates the surface before asking for it.
 */
#include "base/VLConfiguration.h"

#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <EGL/egl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <ostream>

namespace {

using velamo::Configuration;
using Capability = velamo::Configuration::Capability;

// The new surface's context is expected to be current on return, because the tests call init()
// straight afterwards. A failure is only recorded here, since ASSERT macros need a void function;
// callers must assert on the pointer themselves before using it.
std::unique_ptr<shim::GLSurface> makeSurface() {
    std::string error;
    auto surface = shim::GLSurface::create(shim::HeadlessGLContext::create(&error), 4, 4, &error);
    EXPECT_TRUE(surface) << error;
    return surface;
}

// A missing key fails the test and reads as false, so end() is never dereferenced. Where a key is
// meant to be absent, use has() instead.
bool flag(const Configuration& configuration, const char* key) {
    const auto found = configuration.getInfo().find(key);
    EXPECT_NE(found, configuration.getInfo().end()) << key;
    return found != configuration.getInfo().end() && found->second.asBool();
}

bool has(const Configuration& configuration, const char* key) { return configuration.getInfo().count(key) != 0; }

// Configurations are reference-counted engine objects.
struct Released {
    // unique_ptr would call delete by default, which bypasses the reference count; this gives up
    // the owner's reference instead.
    void operator()(Configuration* configuration) const { configuration->release(); }
};
using ConfigurationPtr = std::unique_ptr<Configuration, Released>;

// Skips init() and so needs no GL context. The entries that only init() adds are then absent: an
// ES 2.0 probe ends with 20 entries here, against 23 through init().
ConfigurationPtr probedOn(const Configuration::GLFacts& facts) {
    ConfigurationPtr configuration(new Configuration());
    configuration->gatherGPUInfo(facts);
    return configuration;
}

TEST(Configuration, ProbeOfATrueES2ContextRecordsWhatItCanDo) {
    auto surface = makeSurface();
    ASSERT_TRUE(surface);
    ConfigurationPtr configuration(new Configuration());
    // The probe prints a pending GL error rather than returning it, so silence on stdout is the
    // evidence that its queries were legal on ES 2.0.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(configuration->init());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a pending GL error was reported";

    const velamo::ValueMap& info = configuration->getInfo();
    EXPECT_EQ(info.size(), 23u);
    EXPECT_THAT(info.at("gl.version").asString(), testing::StartsWith("OpenGL ES 2.0"));
    EXPECT_EQ(info.at("gl.renderer").asString(), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    EXPECT_EQ(info.at("gl.max_texture_size").asInt(), maxTextureSize);
    EXPECT_GT(info.at("gl.max_texture_units").asInt(), 0);
    EXPECT_EQ(info.at("gl.max_samples_allowed").asInt(), 0);
    EXPECT_EQ(info.at("build_type").asString(), "DEBUG");
    EXPECT_TRUE(flag(*configuration, "compiled_with_gl_state_cache"));
    EXPECT_FALSE(flag(*configuration, "compiled_with_profiler"));

    // Mesa's ES 2.0 extensions: ETC1, S3TC, float textures, derivatives and vertex array objects.
    EXPECT_TRUE(flag(*configuration, "gl.supports_ETC1"));
    // The map entry and the method are not interchangeable: the entry repeats what the driver's
    // extensions say, while the method answers false here although the entry is true. S3TC below
    // behaves the same way.
    EXPECT_FALSE(configuration->supportsETC());
    EXPECT_TRUE(flag(*configuration, "gl.supports_S3TC"));
    EXPECT_FALSE(configuration->supportsS3TC());
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_TRUE(configuration->supportsFloatTexture());
    EXPECT_TRUE(configuration->supportsStandardDerivatives());
    EXPECT_TRUE(configuration->supportsShareableVAO());
    EXPECT_FALSE(configuration->supportsPVRTC());
    EXPECT_FALSE(configuration->supportsBGRA8888());
    // Whether a driver lists ETC2 formats varies, so the three ways of asking are only required to
    // agree.
    EXPECT_EQ(configuration->supportsETC2(), configuration->checkForETC2());
    EXPECT_EQ(configuration->supportsETC2(), flag(*configuration, "gl.supports_ETC2"));
}

TEST(Configuration, ProbeWithoutACurrentContextAnswersNoButNPOT) {
    // An earlier test may have left its context current, and init() would then read real values
    // instead of finding none.
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    ConfigurationPtr configuration(new Configuration());
    EXPECT_TRUE(configuration->init());
    EXPECT_EQ(configuration->getInfo().at("gl.version").asString(), "");
    // Textures of any size are answered yes with nothing from GL to support it, while the answers
    // that depend on extensions fall to no.
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_FALSE(configuration->supportsShareableVAO());
    EXPECT_FALSE(configuration->supportsETC2());
    // Real extension names begin with this prefix, so a false shows that there is no text to
    // search.
    EXPECT_FALSE(configuration->checkForGLExtension("GL_"));
}

TEST(Configuration, ExtensionTextOutlivesTheContextItCameFrom) {
    auto surface = makeSurface();
    ASSERT_TRUE(surface);
    ConfigurationPtr configuration(new Configuration());
    configuration->init();
    // The string from glGetString belongs to GL and goes with the context, so the checks below can
    // succeed only on a copy the configuration holds. The second one shows that the search still
    // tells names apart.
    surface.reset();
    EXPECT_TRUE(configuration->checkForGLExtension("GL_OES_depth24"));
    EXPECT_FALSE(configuration->checkForGLExtension("GL_IMG_texture_compression_pvrtc"));
}

TEST(Configuration, ES3ContextSetsTheThreeES3AnswersWithoutStoringThem) {
    Configuration::GLFacts facts;
    facts.version = "OpenGL ES 3.0 Device";
    // True with an empty text means that GL answered but listed nothing, which differs from having
    // no extension text at all.
    facts.hasExtensions = true;
    auto configuration = probedOn(facts);

    // These features are part of core ES 3.0, so the version alone settles them; the extension
    // text is empty and could not.
    EXPECT_TRUE(configuration->supportsStandardDerivatives());
    EXPECT_TRUE(configuration->supportsFloatTexture());
    EXPECT_TRUE(configuration->supportsShareableVAO());
    EXPECT_FALSE(has(*configuration, "gl.supports_standard_derivatives"));
    EXPECT_FALSE(has(*configuration, "gl.supports_float_texture"));
    EXPECT_FALSE(has(*configuration, "gl.supports_vertex_array_object"));
    // The 20 entries of an ES 2.0 probe less the three that are not stored.
    EXPECT_EQ(configuration->getInfo().size(), 17u);
}

struct VersionCase {
    const char* version;
    bool es3;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace as
// the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.version << '"'; }

class ConfigurationVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ConfigurationVersion, OnlyAWholeVersionTextBeginningWithOpenGLES3CountsAsES3) {
    Configuration::GLFacts facts;
    facts.version = GetParam().version;
    auto configuration = probedOn(facts);
    EXPECT_EQ(configuration->supportsFloatTexture(), GetParam().es3);
    // Of these two booleans exactly one must be true: the entry is written when the answer came
    // from the extensions, and left out when the version gave it.
    EXPECT_NE(has(*configuration, "gl.supports_float_texture"), GetParam().es3);
}

// A minor number is not required, but the text must start at once with the expected words and hold
// no line break: a leading space or a second line makes an ES 3.0 text count as not ES 3.
INSTANTIATE_TEST_SUITE_P(Texts, ConfigurationVersion,
                         testing::Values(VersionCase{"OpenGL ES 3.2 Mesa 22.3.6", true}, VersionCase{"OpenGL ES 3", true},
                                         VersionCase{"OpenGL ES 2.0 Mesa 22.3.6", false},
                                         VersionCase{" OpenGL ES 3.0", false},
                                         VersionCase{"OpenGL ES 3.0\nsecond line", false},
                                         VersionCase{"OpenGL ES-CM 1.1", false}, VersionCase{"", false}));

TEST(Configuration, ES2ContextTakesTheThreeAnswersFromItsExtensions) {
    Configuration::GLFacts facts;
    facts.version = "OpenGL ES 2.0 Device";
    facts.hasExtensions = true;
    // The APPLE name alone is enough for vertex array objects. No float texture or derivatives
    // name is listed, so those entries are written as false rather than left out.
    facts.extensions = "GL_APPLE_vertex_array_object GL_EXT_texture_compression_s3tc";
    auto configuration = probedOn(facts);

    EXPECT_TRUE(configuration->supportsShareableVAO());
    EXPECT_FALSE(configuration->supportsFloatTexture());
    EXPECT_FALSE(configuration->supportsStandardDerivatives());
    EXPECT_TRUE(flag(*configuration, "gl.supports_vertex_array_object"));
    EXPECT_FALSE(flag(*configuration, "gl.supports_float_texture"));
    EXPECT_TRUE(flag(*configuration, "gl.supports_S3TC"));
    EXPECT_FALSE(configuration->supportsS3TC());
    // 17 entries common to both versions plus the three taken from the extensions.
    EXPECT_EQ(configuration->getInfo().size(), 20u);
}

struct ETC2Case {
    std::vector<GLint> formats;
    bool supported;
};
void PrintTo(const ETC2Case& c, std::ostream* os) { *os << c.formats.size() << " formats, " << (c.supported ? "supported" : "unsupported"); }

class ConfigurationETC2 : public testing::TestWithParam<ETC2Case> {};

// The other facts keep their defaults, so the answer can come only from the list of format
// numbers.
TEST_P(ConfigurationETC2, NeedsTwoETC2EntriesAmongTheCompressedFormats) {
    Configuration::GLFacts facts;
    facts.compressedTextureFormats = GetParam().formats;
    auto configuration = probedOn(facts);
    EXPECT_EQ(configuration->supportsETC2(), GetParam().supported);
    EXPECT_EQ(flag(*configuration, "gl.supports_ETC2"), GetParam().supported);
}

// 0x9274 and 0x9278 count as ETC2 entries; 0x8D64 and 0x83F0 do not, so a list of two is not
// enough in itself. Entries are counted rather than distinct values, which is why 0x9278 given
// twice passes while 0x9274 alone fails.
INSTANTIATE_TEST_SUITE_P(Lists, ConfigurationETC2,
                         testing::Values(ETC2Case{{}, false}, ETC2Case{{0x9274}, false},
                                         ETC2Case{{0x9274, 0x8D64, 0x9278}, true}, ETC2Case{{0x9278, 0x9278}, true},
                                         ETC2Case{{0x8D64, 0x83F0}, false}));

TEST(Configuration, MissingExtensionTextMakesEveryExtensionCheckFalse) {
    Configuration::GLFacts facts;
    auto configuration = probedOn(facts);
    // An empty name can be found in any text, even an empty one, so false here shows that the
    // missing text is tested before any search.
    EXPECT_FALSE(configuration->checkForGLExtension(""));
    EXPECT_FALSE(configuration->supportsShareableVAO());
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_EQ(configuration->getInfo().at("gl.version").asString(), "");
}

TEST(Configuration, PendingGLErrorIsLoggedAndTheAnswersStand) {
    Configuration::GLFacts facts;
    facts.hasExtensions = true;
    facts.extensions = "GL_IMG_texture_compression_pvrtc";
    // Plays the part of a code that glGetError would have returned.
    facts.error = GL_INVALID_ENUM;
    testing::internal::CaptureStdout();
    auto configuration = probedOn(facts);
    const std::string output = testing::internal::GetCapturedStdout();

    // The whole output must match, including both line ends. The source line is matched as digits
    // only, so that edits to the implementation do not break the test; 0x0500 is GL_INVALID_ENUM.
    EXPECT_THAT(output, testing::MatchesRegex(
                            "OpenGL error 0x0500 in velamo/base/VLConfiguration\\.cpp gatherGPUInfo [0-9]+\n\n"));
    EXPECT_TRUE(configuration->supportsPVRTC());
}

TEST(Configuration, SingletonIsProbedOnceAndTestsCanForceItsAnswers) {
    auto surface = makeSurface();
    ASSERT_TRUE(surface);
    // The surface above has to exist before this call, because the instance arrives with its probe
    // done and does not look at GL again for a later context.
    Configuration* configuration = Configuration::getInstance();
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(Configuration::getInstance(), configuration);
    EXPECT_EQ(Configuration::s_sharedConfiguration, configuration);
    EXPECT_EQ(configuration->getInfo().size(), 23u);

    // An override replaces the probed answer in either direction, here two from no to yes and one
    // from yes to no. ETC has none and keeps its probed answer.
    configuration->overrideCapability(Capability::PVRTC, true);
    configuration->overrideCapability(Capability::S3TC, true);
    configuration->overrideCapability(Capability::NPOT, false);
    EXPECT_TRUE(configuration->supportsPVRTC());
    EXPECT_TRUE(configuration->supportsS3TC());
    EXPECT_FALSE(configuration->supportsNPOT());
    EXPECT_FALSE(configuration->supportsETC());

    // The instance outlives this test, so overrides left in place would reach other tests in the
    // same process. Clearing them brings the probed answers back.
    configuration->clearCapabilityOverrides();
    EXPECT_FALSE(configuration->supportsPVRTC());
    EXPECT_FALSE(configuration->supportsS3TC());
    EXPECT_TRUE(configuration->supportsNPOT());
}

} // namespace
