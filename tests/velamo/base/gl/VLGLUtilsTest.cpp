/*
 * Tests the GL state cache against a real context. The usual pattern sets state through a vl
 * function, changes it behind the cache with the plain gl function, repeats the vl call and then
 * asks GL: if the outside change is still there, the call was skipped. Other tests cover the
 * records kept for attributes and texture units, and the unpack options that live only in the
 * cache. The fixture starts each test with an invalidated cache and two new buffer names, and
 * requires that no GL error is left pending at its end.
 */
#include "base/VLGLUtils.h"

#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <ostream>

namespace {

using namespace velamo;

// These names come from WebGL and not from ES 2.0, so they are given by value.
constexpr GLenum kUnpackFlipYWebGL = 0x9240;
constexpr GLenum kUnpackPremultiplyAlphaWebGL = 0x9241;
constexpr GLenum kUnpackColorspaceConversionWebGL = 0x9243;

// A query that GL refuses leaves the variable untouched, so -1 shows a failed query; no state read
// here has that value.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

GLint attribute(GLuint index, GLenum name) {
    GLint value = -1;
    glGetVertexAttribiv(index, name, &value);
    return value;
}

// Real GL under the cache: a call the cache skips shows as GL state that the cache did not set.
class GLStateCache : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // release() hands ownership to the static pointer; TearDownTestSuite deletes it.
        s_surface = shim::GLSurface::create(shim::HeadlessGLContext::create(&error), 4, 4, &error).release();
        ASSERT_NE(s_surface, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete s_surface;
        s_surface = nullptr;
    }

    void SetUp() override {
        // The context has to be current before the buffers are generated. The cache outlives a
        // test, so it is invalidated here to forget what an earlier one left.
        ASSERT_TRUE(s_surface->makeCurrent());
        vlInvalidateStateCache();
        glGenBuffers(2, buffers);
    }
    void TearDown() override {
        // The plain gl call does not tell the cache that these names are gone, so the invalidation
        // must follow it.
        glDeleteBuffers(2, buffers);
        vlInvalidateStateCache();
        // A test that provokes an error has to fetch it with glGetError itself, which also clears
        // it; otherwise it fails here.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The derived GLStateCacheBuffers suite uses this same pointer. Each suite creates and deletes
    // its own surface, which works because suites run one after another.
    static shim::GLSurface* s_surface;
    GLuint buffers[2] = {0, 0};
};

shim::GLSurface* GLStateCache::s_surface = nullptr;

struct BufferTarget {
    GLenum target;
    // The name under which GL reports what is bound to the target.
    GLenum binding;
};
void PrintTo(const BufferTarget& c, std::ostream* os) { *os << (c.target == GL_ARRAY_BUFFER ? "ARRAY_BUFFER" : "ELEMENT_ARRAY_BUFFER"); }

class GLStateCacheBuffers : public GLStateCache, public testing::WithParamInterface<BufferTarget> {};

TEST_P(GLStateCacheBuffers, RepeatedBindIsSkippedUntilTheCacheIsInvalidated) {
    const BufferTarget t = GetParam();
    vlBindBuffer(t.target, buffers[0]);
    glBindBuffer(t.target, buffers[1]); // behind the cache's back
    vlBindBuffer(t.target, buffers[0]);
    // GL still holds the outside buffer, which proves that the second vlBindBuffer did not reach
    // it.
    EXPECT_EQ(integer(t.binding), static_cast<GLint>(buffers[1]));

    vlInvalidateStateCache();
    vlBindBuffer(t.target, buffers[0]);
    EXPECT_EQ(integer(t.binding), static_cast<GLint>(buffers[0]));
}

TEST_P(GLStateCacheBuffers, DeletingTheCachedBufferMakesTheNextBindReachGL) {
    const BufferTarget t = GetParam();
    vlBindBuffer(t.target, buffers[0]);
    const GLuint deleted = buffers[0];
    vlDeleteBuffers(1, &deleted);
    // -1 means that no binding is cached. It is distinct from 0, which is a real state: no buffer
    // bound.
    EXPECT_EQ(t.target == GL_ARRAY_BUFFER ? vlGetBoundVertexBuffer() : vlGetBoundIndexBuffer(), -1);

    // GL may give out the deleted name again. Were it still cached, the next bind would be skipped
    // and GL would stay at 0.
    glGenBuffers(1, &buffers[0]);
    vlBindBuffer(t.target, buffers[0]);
    EXPECT_EQ(integer(t.binding), static_cast<GLint>(buffers[0]));
}

INSTANTIATE_TEST_SUITE_P(Targets, GLStateCacheBuffers,
                         testing::Values(BufferTarget{GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING},
                                         BufferTarget{GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING}));

TEST_F(GLStateCache, DeletingABufferCachedAsBothArrayAndElementBufferForgetsBoth) {
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
    const GLuint deleted = buffers[0];
    vlDeleteBuffers(1, &deleted);
    EXPECT_EQ(vlGetBoundVertexBuffer(), -1);
    EXPECT_EQ(vlGetBoundIndexBuffer(), -1);

    // The name bound again: a skipped bind would leave draws reading indices from client memory.
    vlBindBuffer(GL_ELEMENT_ARRAY_BUFFER, deleted);
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(deleted));
}

TEST_F(GLStateCache, BindToAnyOtherTargetAlwaysReachesGL) {
    vlBindBuffer(0x8C8E, buffers[0]); // a target ES 2.0 does not know
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // The same bind again: a second error shows that it was not skipped as a repeat.
    vlBindBuffer(0x8C8E, buffers[0]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(GLStateCache, AttributeArraysChangeOnlyWhenTheCachedBitChanges) {
    vlEnableVertexAttribArray(3);
    glDisableVertexAttribArray(3);
    vlEnableVertexAttribArray(3); // skipped: the cache believes 3 is on
    EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);

    glEnableVertexAttribArray(4);
    vlDisableVertexAttribArray(4); // skipped: never enabled through the cache
    EXPECT_EQ(attribute(4, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
    // Done with the plain call, as the cache already believes 4 is off and would skip it.
    glDisableVertexAttribArray(4);

    // GL has 3 off already; this call only brings the cached bit into line, so that the next
    // enable counts as a change.
    vlDisableVertexAttribArray(3);
    glEnableVertexAttribArray(3);
    // This enable and the disable after it each change the cached bit, so both reach GL, and the
    // array ends up off despite the outside enable.
    vlEnableVertexAttribArray(3);
    vlDisableVertexAttribArray(3);
    EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
}

TEST_F(GLStateCache, AttributeIndicesFromSixteenOnAreIgnored) {
    ASSERT_LE(integer(GL_MAX_VERTEX_ATTRIBS), 16) << "GL would accept index 16 and hide a call";
    // GL would answer index 16 with GL_INVALID_VALUE, so the absence of an error means that none
    // of the three calls was passed on.
    vlEnableVertexAttribArray(16);
    vlDisableVertexAttribArray(16);
    vlVertexAttribPointer(16, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(getVertexAttribPointerInfo(16), nullptr);
}

TEST_F(GLStateCache, PointerRecordsTheCachedArrayBufferOfItsMoment) {
    // The pointer is recorded even while the attribute is off; only the lookup requires it to be
    // enabled, so the record appears after the enable below.
    vlVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    EXPECT_EQ(getVertexAttribPointerInfo(2), nullptr) << "not enabled through the cache";
    vlEnableVertexAttribArray(2);
    const VertexAttributePointerInfo* before = getVertexAttribPointerInfo(2);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->buffer, static_cast<GLuint>(-1));
    // A pointer set while no binding is cached counts as long as none is.
    EXPECT_EQ(vlGetBufferDataSize(), 12u);

    vlBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Attribute 2 was recorded with no cached buffer, so it stops counting once buffers[0] is the
    // cached binding.
    EXPECT_EQ(vlGetBufferDataSize(), 0u);
    // Normalized flag, stride and offset all differ from the first call, so a stale field in the
    // record would show.
    vlVertexAttribPointer(2, 3, GL_FLOAT, GL_TRUE, 16, reinterpret_cast<const GLvoid*>(8));
    const VertexAttributePointerInfo* info = getVertexAttribPointerInfo(2);
    EXPECT_EQ(info->index, 2u);
    EXPECT_EQ(info->buffer, buffers[0]);
    EXPECT_EQ(info->size, 3);
    EXPECT_EQ(info->type, static_cast<GLenum>(GL_FLOAT));
    EXPECT_EQ(info->normalized, GL_TRUE);
    EXPECT_EQ(info->stride, 16);
    EXPECT_EQ(info->pointer, reinterpret_cast<const GLvoid*>(8));
    // GL's own answer must agree with the recorded buffer.
    GLint glBuffer = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &glBuffer);
    EXPECT_EQ(glBuffer, static_cast<GLint>(buffers[0]));
}

// The draw checks read an attribute's buffer from the record: it must never name a buffer GL does
// not read from.
TEST_F(GLStateCache, RecordedAttributeBufferNeverContradictsGL) {
    vlEnableVertexAttribArray(2);
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    vlVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    vlVertexAttribPointer(2, 5, GL_FLOAT, GL_FALSE, 0, nullptr); // refused by GL: size 5
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(attribute(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[0]));
    // The cache has buffers[1] bound while the attribute in GL still reads buffers[0]. The record
    // names neither and falls back to the value for unknown.
    EXPECT_EQ(getVertexAttribPointerInfo(2)->buffer, kBufferNotCached) << "GL kept the earlier buffer";

    // A valid call gives the record a definite buffer again, buffers[1], so that deleting it has
    // something to clear.
    vlVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    const GLuint deleted = buffers[1];
    vlDeleteBuffers(1, &deleted);
    EXPECT_EQ(attribute(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(getVertexAttribPointerInfo(2)->buffer, 0u) << "a later buffer may reuse the name";
    // Puts a live name back into the array, which TearDown deletes as a whole.
    glGenBuffers(1, &buffers[1]);
    vlDisableVertexAttribArray(2);
}

TEST_F(GLStateCache, CurrentProgramIsAskedOfGLAfterEachUse) {
    const GLuint unlinked = glCreateProgram();
    vlUseProgram(0);
    EXPECT_EQ(vlGetCurrentProgram(), 0);
    vlUseProgram(unlinked); // refused by GL: never linked
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Had the cache stored the argument of vlUseProgram, it would report the refused program here.
    EXPECT_EQ(vlGetCurrentProgram(), 0);
    glDeleteProgram(unlinked);
}

TEST_F(GLStateCache, BufferDataSizeSumsTheEnabledAttributesOnTheBoundBuffer) {
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    vlEnableVertexAttribArray(0);
    vlVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    vlEnableVertexAttribArray(1);
    vlVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const GLvoid*>(12));
    vlEnableVertexAttribArray(5);
    vlVertexAttribPointer(5, 2, GL_SHORT, GL_FALSE, 0, nullptr);
    vlDisableVertexAttribArray(5);
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    vlEnableVertexAttribArray(6);
    vlVertexAttribPointer(6, 2, GL_SHORT, GL_FALSE, 0, nullptr);
    // The sum covers only attributes recorded on the buffer bound at the time of asking, so
    // buffers[0] must be bound again.
    vlBindBuffer(GL_ARRAY_BUFFER, buffers[0]);

    // Three floats are 12 bytes and four unsigned bytes are 4, together 16; the strides, 16 each,
    // are not added. Attribute 5 is disabled and attribute 6 reads buffers[1]; either would have
    // added 4 more.
    EXPECT_EQ(vlGetBufferDataSize(), 16u);
    vlDisableVertexAttribArray(0);
    vlDisableVertexAttribArray(1);
    vlDisableVertexAttribArray(6);
}

TEST_F(GLStateCache, UnpackAlignmentIsSkippedWhenUnchangedUntilInvalidated) {
    vlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    vlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The outside value 1 survives because the cache already held 4 and skipped the repeat.
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    vlInvalidateStateCache();
    vlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4);
}

TEST_F(GLStateCache, WebGLUnpackOptionsAreRecordedWithoutReachingGL) {
    // Any non-zero value switches the option on, here 2.
    vlPixelStorei(kUnpackFlipYWebGL, 2);
    vlPixelStorei(kUnpackPremultiplyAlphaWebGL, 1);
    EXPECT_TRUE(vlIsUnpackFlipY());
    EXPECT_TRUE(vlIsPremultiplyAlpha());
    vlPixelStorei(kUnpackFlipYWebGL, 0);
    EXPECT_FALSE(vlIsUnpackFlipY());

    testing::internal::CaptureStdout();
    vlPixelStorei(kUnpackColorspaceConversionWebGL, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: UNPACK_COLORSPACE_CONVERSION_WEBGL is unsupported\n\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL rejects these names";

    // Premultiplying is still on at this point, so the check below shows that invalidation resets
    // the options as well.
    vlInvalidateStateCache();
    EXPECT_FALSE(vlIsPremultiplyAlpha());
}

TEST_F(GLStateCache, TextureBindsAreRecordedPerActiveUnitAndSurviveInvalidation) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    vlActiveTexture(GL_TEXTURE0 + 2);
    vlBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    // Unlike buffer bindings, the texture records and the active unit are kept: both are still in
    // force below.
    vlInvalidateStateCache();
    ASSERT_NE(getBoundTextureInfo(2), nullptr);
    EXPECT_EQ(getBoundTextureInfo(2)->target, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(getBoundTextureInfo(2)->texture, texture);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(texture));
    // Nothing has been bound to unit 5, so its record shows the default target.
    EXPECT_EQ(getBoundTextureInfo(5)->target, static_cast<GLenum>(GL_TEXTURE_2D));
    // Records exist for units 0 to 31, so 32 is the first index without one.
    EXPECT_EQ(getBoundTextureInfo(32), nullptr);

    // A unit beyond the cache's 32 reaches GL but is not recorded: binds land on unit 2's record.
    vlActiveTexture(GL_TEXTURE0 + 40);
    // Takes away the error that GL raises if it has no unit 40; left pending, it would fail
    // TearDown.
    glGetError(); // GL may have fewer units
    vlBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(getBoundTextureInfo(2)->target, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(getBoundTextureInfo(2)->texture, 0u);

    // Invalidation does not reset the active unit, so later tests would otherwise bind to the
    // wrong one.
    vlActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

// Upload what the helpers made and read it back: the texture holds the processed bytes.
TEST_F(GLStateCache, FlippedAndPremultipliedUploadLandsInTheTextureAsWebGLExpects) {
    // Image order, top row first: opaque red over half-transparent white.
    std::vector<GLubyte> pixels = {255, 0, 0, 255, 255, 255, 255, 128};
    vlPixelStorei(kUnpackFlipYWebGL, 1);
    vlPixelStorei(kUnpackPremultiplyAlphaWebGL, 1);
    // The options are merely stored until this call applies them to the client's bytes, so it must
    // come before the upload.
    vlFlipYOrPremultiptyAlphaIfNeeded(GL_RGBA, 1, 2, static_cast<uint32_t>(pixels.size()), pixels.data());

    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    vlBindTexture(GL_TEXTURE_2D, texture);
    vlPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenFramebuffers(1, &framebuffer);
    vlBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // ES 2.0 cannot read a texture directly, so it is attached to a framebuffer and read from
    // there.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GLubyte read[8] = {};
    glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, read);

    // GL row 0 is the bottom of the texture: flipped, the image's top row ends up on top.
    const GLubyte expected[8] = {128, 128, 128, 128, 255, 0, 0, 255};
    EXPECT_EQ(std::vector<GLubyte>(read, read + 8), std::vector<GLubyte>(expected, expected + 8));
    // Deleting a bound framebuffer makes GL fall back to framebuffer 0, so the surface's own is
    // bound again first for the tests that follow.
    vlBindFramebuffer(GL_FRAMEBUFFER, s_surface->framebuffer());
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

} // namespace
