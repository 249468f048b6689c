// Textures and pixel transfer on `__gl`: units, binding, uploads (plain, sub-image, compressed,
// copied), texture parameters, mipmaps, pixel-store state and readPixels. Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include "base/VLGLUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_pixels.h"

#include <cstdint>
#include <vector>

namespace {

constexpr GLenum kUnpackFlipY = 0x9240;
constexpr GLenum kUnpackPremultiplyAlpha = 0x9241;
constexpr GLenum kUnpackColorspaceConversion = 0x9243;

// A tested GL call's error check with its documented call text.
#define TEX_GL_CHECK(text)                                        \
    do {                                                          \
        if (!webgl::checkGLError(__FILE__, __LINE__, text)) {     \
            return false;                                         \
        }                                                         \
    } while (0)

bool isTextureTarget(GLenum target) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP;
}

bool isTexParameterName(GLenum pname) {
    return pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_WRAP_S ||
           pname == GL_TEXTURE_WRAP_T;
}

bool isUploadFormat(GLenum format) {
    return format == GL_ALPHA || format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE ||
           format == GL_LUMINANCE_ALPHA;
}

bool isUploadType(GLenum type) {
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
           type == GL_UNSIGNED_SHORT_5_5_5_1;
}

// The unpack alignment an upload will run under: the script's choice, or the largest one the
// real row length (packed types included) allows.
GLint uploadAlignment(uint32_t requested, GLsizei width, GLenum format, GLenum type) {
    if (requested != 0) {
        return static_cast<GLint>(requested);
    }
    const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
    return velamo::webgl::unpackAlignmentForRow(w, velamo::webgl::uploadBytesPerPixel(format, type));
}

// The pixels of one texImage2D/texSubImage2D after the checks: what GL reads, possibly a
// transformed copy of the script's bytes, which stay untouched.
struct UploadPixels {
    const GLvoid* data = nullptr;
    std::vector<uint8_t> copy;
};

void prepareUploadPixels(GLvoid* data, GLenum format, GLenum type, GLsizei width, GLsizei height,
                         GLint alignment, UploadPixels* out) {
    out->data = data;
    const velamo::webgl::UnpackTransform transform{velamo::vlIsUnpackFlipY(), velamo::vlIsPremultiplyAlpha()};
    if (data == nullptr || width <= 0 || height <= 0 || (!transform.flipY && !transform.premultiplyAlpha)) {
        return;
    }
    velamo::webgl::transformedUploadCopy(static_cast<const uint8_t*>(data), format, type, width, height,
                                         static_cast<uint32_t>(alignment), transform, &out->copy);
    out->data = out->copy.data();
}

// The checks shared by texImage2D and texSubImage2D after the conversions; false with the
// pending code set. The buffer must hold every row GL reads, padding included.
bool uploadAcceptable(GLenum format, GLenum type, GLsizei width, GLsizei height, uint32_t alignment,
                      const GLvoid* data, GLsizei byteLength, GLenum* error) {
    if (!isUploadFormat(format) || !isUploadType(type)) {
        *error = GL_INVALID_ENUM;
        return false;
    }
    if (alignment != 0 && !velamo::webgl::isValidAlignment(alignment)) {
        *error = GL_INVALID_VALUE;
        return false;
    }
    if (data == nullptr) {
        return true;
    }
    const GLint used = uploadAlignment(alignment, width, format, type);
    const uint64_t required = velamo::webgl::imageByteSize(
        width, height, velamo::webgl::uploadBytesPerPixel(format, type), static_cast<uint32_t>(used));
    if (byteLength < 0 || required > static_cast<uint64_t>(byteLength)) {
        *error = GL_INVALID_OPERATION;
        return false;
    }
    return true;
}

void applyUnpackAlignment(GLint alignment) {
    velamo::vlPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

bool JSB_glActiveTexture(se::State& s) {
    WEBGL_ARGC_CHECK(s, 1);
    uint32_t unit = 0;
    WEBGL_ARGS_CHECK(seval_to_uint32(s.args()[0], &unit));
    velamo::vlActiveTexture(unit);
    TEX_GL_CHECK("vlActiveTexture((GLenum)arg0)");
    return true;
}
SE_FUNC_ENTRY(JSB_glActiveTexture)

bool JSB_glBindTexture(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    uint32_t target = 0;
    WebGLTexture* texture = nullptr;
    bool ok = seval_to_uint32(s.args()[0], &target);
    ok &= seval_to_native_ptr(s.args()[1], &texture);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isTextureTarget(target), GL_INVALID_ENUM);
    velamo::vlBindTexture(target, texture != nullptr ? texture->_id : 0);
    TEX_GL_CHECK("vlBindTexture((GLenum)arg0 , textureId)");
    return true;
}
SE_FUNC_ENTRY(JSB_glBindTexture)

bool JSB_glTexImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 10);
    const auto& args = s.args();
    uint32_t target = 0, format = 0, type = 0, alignment = 0;
    int32_t level = 0, internalformat = 0, width = 0, height = 0, border = 0;
    GLsizei count = 0;
    GLvoid* pixels = nullptr;
    bool ok = seval_to_uint32(args[0], &target);
    ok &= seval_to_int32(args[1], &level);
    ok &= seval_to_int32(args[2], &internalformat);
    ok &= seval_to_int32(args[3], &width);
    ok &= seval_to_int32(args[4], &height);
    ok &= seval_to_int32(args[5], &border);
    ok &= seval_to_uint32(args[6], &format);
    ok &= seval_to_uint32(args[7], &type);
    ok &= JSB_get_arraybufferview_dataptr(args[8], &count, &pixels);
    ok &= seval_to_uint32(args[9], &alignment);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isUploadFormat(format), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isUploadType(type), GL_INVALID_ENUM);
    WEBGL_VALIDATE(static_cast<uint32_t>(internalformat) == format, GL_INVALID_OPERATION);
    GLenum error = GL_NO_ERROR;
    WEBGL_VALIDATE(uploadAcceptable(format, type, width, height, alignment, pixels, count, &error), error);
    const GLint used = uploadAlignment(alignment, width, format, type);
    UploadPixels upload;
    prepareUploadPixels(pixels, format, type, width, height, used, &upload);
    applyUnpackAlignment(used);
    glTexImage2D(target, level, internalformat, width, height, border, format, type, upload.data);
    TEX_GL_CHECK("glTexImage2D((GLenum)target , (GLint)level , (GLint)internalformat , (GLsizei)width , "
                 "(GLsizei)height , (GLint)border , (GLenum)format , (GLenum)type , (GLvoid*)pixels)");
    return true;
}
SE_FUNC_ENTRY(JSB_glTexImage2D)

bool JSB_glTexSubImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 10);
    const auto& args = s.args();
    uint32_t target = 0, format = 0, type = 0, alignment = 0;
    int32_t level = 0, xoffset = 0, yoffset = 0, width = 0, height = 0;
    GLsizei count = 0;
    GLvoid* pixels = nullptr;
    bool ok = seval_to_uint32(args[0], &target);
    ok &= seval_to_int32(args[1], &level);
    ok &= seval_to_int32(args[2], &xoffset);
    ok &= seval_to_int32(args[3], &yoffset);
    ok &= seval_to_int32(args[4], &width);
    ok &= seval_to_int32(args[5], &height);
    ok &= seval_to_uint32(args[6], &format);
    ok &= seval_to_uint32(args[7], &type);
    ok &= JSB_get_arraybufferview_dataptr(args[8], &count, &pixels);
    ok &= seval_to_uint32(args[9], &alignment);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isUploadFormat(format), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isUploadType(type), GL_INVALID_ENUM);
    GLenum error = GL_NO_ERROR;
    WEBGL_VALIDATE(uploadAcceptable(format, type, width, height, alignment, pixels, count, &error), error);
    const GLint used = uploadAlignment(alignment, width, format, type);
    UploadPixels upload;
    prepareUploadPixels(pixels, format, type, width, height, used, &upload);
    applyUnpackAlignment(used);
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, upload.data);
    TEX_GL_CHECK("glTexSubImage2D((GLenum)target , (GLint)level , (GLint)xoffset , (GLint)yoffset , "
                 "(GLsizei)width , (GLsizei)height , (GLenum)format , (GLenum)type , (GLvoid*)pixels)");
    return true;
}
SE_FUNC_ENTRY(JSB_glTexSubImage2D)

bool JSB_glCompressedTexImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 7);
    const auto& args = s.args();
    uint32_t target = 0, internalformat = 0;
    int32_t level = 0, width = 0, height = 0, border = 0;
    GLsizei count = 0;
    GLvoid* data = nullptr;
    bool ok = seval_to_uint32(args[0], &target);
    ok &= seval_to_int32(args[1], &level);
    ok &= seval_to_uint32(args[2], &internalformat);
    ok &= seval_to_int32(args[3], &width);
    ok &= seval_to_int32(args[4], &height);
    ok &= seval_to_int32(args[5], &border);
    ok &= JSB_get_arraybufferview_dataptr(args[6], &count, &data);
    WEBGL_ARGS_CHECK(ok);
    glCompressedTexImage2D(target, level, internalformat, width, height, border, count, data);
    TEX_GL_CHECK("glCompressedTexImage2D((GLenum)arg0 , (GLint)arg1 , (GLenum)arg2 , (GLsizei)arg3 , (GLsizei)arg4 "
                 ", (GLint)arg5 , (GLsizei)count , (GLvoid*)arg6 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glCompressedTexImage2D)

bool JSB_glCompressedTexSubImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 9);
    const auto& args = s.args();
    uint32_t target = 0, format = 0;
    int32_t level = 0, xoffset = 0, yoffset = 0, width = 0, height = 0, imageSize = 0;
    GLsizei count = 0;
    GLvoid* data = nullptr;
    bool ok = seval_to_uint32(args[0], &target);
    ok &= seval_to_int32(args[1], &level);
    ok &= seval_to_int32(args[2], &xoffset);
    ok &= seval_to_int32(args[3], &yoffset);
    ok &= seval_to_int32(args[4], &width);
    ok &= seval_to_int32(args[5], &height);
    ok &= seval_to_uint32(args[6], &format);
    ok &= seval_to_int32(args[7], &imageSize);
    ok &= JSB_get_arraybufferview_dataptr(args[8], &count, &data);
    WEBGL_ARGS_CHECK(ok);
    // GL would read imageSize bytes whatever the buffer holds.
    WEBGL_VALIDATE(imageSize <= count, GL_INVALID_VALUE);
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
    TEX_GL_CHECK("glCompressedTexSubImage2D((GLenum)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , (GLsizei)arg4 "
                 ", (GLsizei)arg5 , (GLenum)arg6 , (GLsizei)arg7 , (GLvoid*)arg8 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glCompressedTexSubImage2D)

bool JSB_glCopyTexImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 8);
    const auto& args = s.args();
    uint32_t target = 0, internalformat = 0;
    int32_t level = 0, x = 0, y = 0, width = 0, height = 0, border = 0;
    bool ok = seval_to_uint32(args[0], &target);
    ok &= seval_to_int32(args[1], &level);
    ok &= seval_to_uint32(args[2], &internalformat);
    ok &= seval_to_int32(args[3], &x);
    ok &= seval_to_int32(args[4], &y);
    ok &= seval_to_int32(args[5], &width);
    ok &= seval_to_int32(args[6], &height);
    ok &= seval_to_int32(args[7], &border);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isUploadFormat(internalformat), GL_INVALID_ENUM);
    glCopyTexImage2D(target, level, internalformat, x, y, width, height, border);
    TEX_GL_CHECK("glCopyTexImage2D((GLenum)arg0 , (GLint)arg1 , (GLenum)arg2 , (GLint)arg3 , (GLint)arg4 , "
                 "(GLsizei)arg5 , (GLsizei)arg6 , (GLint)arg7 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glCopyTexImage2D)

bool JSB_glCopyTexSubImage2D(se::State& s) {
    WEBGL_ARGC_CHECK(s, 8);
    const auto& args = s.args();
    uint32_t target = 0;
    int32_t v[7] = {};
    bool ok = seval_to_uint32(args[0], &target);
    for (int i = 0; i < 7; ++i) {
        ok &= seval_to_int32(args[static_cast<size_t>(i) + 1], &v[i]);
    }
    WEBGL_ARGS_CHECK(ok);
    glCopyTexSubImage2D(target, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    TEX_GL_CHECK("glCopyTexSubImage2D((GLenum)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , (GLint)arg4 , "
                 "(GLint)arg5 , (GLsizei)arg6 , (GLsizei)arg7 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glCopyTexSubImage2D)

bool JSB_glTexParameterf(se::State& s) {
    WEBGL_ARGC_CHECK(s, 3);
    uint32_t target = 0, pname = 0;
    float param = 0;
    bool ok = seval_to_uint32(s.args()[0], &target);
    ok &= seval_to_uint32(s.args()[1], &pname);
    ok &= seval_to_float(s.args()[2], &param);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isTextureTarget(target), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isTexParameterName(pname), GL_INVALID_ENUM);
    glTexParameterf(target, pname, param);
    TEX_GL_CHECK("glTexParameterf((GLenum)arg0 , (GLenum)arg1 , (GLfloat)arg2 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glTexParameterf)

bool JSB_glTexParameteri(se::State& s) {
    WEBGL_ARGC_CHECK(s, 3);
    uint32_t target = 0, pname = 0;
    int32_t param = 0;
    bool ok = seval_to_uint32(s.args()[0], &target);
    ok &= seval_to_uint32(s.args()[1], &pname);
    ok &= seval_to_int32(s.args()[2], &param);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isTextureTarget(target), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isTexParameterName(pname), GL_INVALID_ENUM);
    glTexParameteri(target, pname, param);
    TEX_GL_CHECK("glTexParameteri((GLenum)arg0 , (GLenum)arg1 , (GLint)arg2 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glTexParameteri)

bool JSB_glGetTexParameterfv(se::State& s) {
    if (s.args().size() != 2) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__,
                                     "JSB_glGetTexParameterfv: Invalid number of arguments");
        return false;
    }
    uint32_t target = 0, pname = 0;
    bool ok = seval_to_uint32(s.args()[0], &target);
    ok &= seval_to_uint32(s.args()[1], &pname);
    if (!ok) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__,
                                     "JSB_glGetTexParameterfv: Error processing arguments");
        return false;
    }
    WEBGL_VALIDATE(isTextureTarget(target), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isTexParameterName(pname), GL_INVALID_ENUM);
    GLfloat param = 0;
    glGetTexParameterfv(target, pname, &param);
    TEX_GL_CHECK("glGetTexParameterfv(arg0, arg1, &param)");
    s.rval().setFloat(param);
    return true;
}
SE_FUNC_ENTRY(JSB_glGetTexParameterfv)

bool JSB_glGenerateMipmap(se::State& s) {
    WEBGL_ARGC_CHECK(s, 1);
    uint32_t target = 0;
    WEBGL_ARGS_CHECK(seval_to_uint32(s.args()[0], &target));
    glGenerateMipmap(target);
    TEX_GL_CHECK("glGenerateMipmap((GLenum)arg0 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glGenerateMipmap)

bool isPixelStoreName(GLenum pname) {
    return pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT || pname == kUnpackFlipY ||
           pname == kUnpackPremultiplyAlpha || pname == kUnpackColorspaceConversion;
}

bool JSB_glPixelStorei(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    WEBGL_VALIDATE(!s.args()[0].isNullOrUndefined(), GL_INVALID_ENUM);
    uint32_t pname = 0;
    int32_t param = 0;
    bool ok = seval_to_uint32(s.args()[0], &pname);
    ok &= seval_to_int32(s.args()[1], &param);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(isPixelStoreName(pname), GL_INVALID_ENUM);
    velamo::vlPixelStorei(pname, param);
    TEX_GL_CHECK("vlPixelStorei((GLenum)arg0 , (GLint)arg1)");
    return true;
}
SE_FUNC_ENTRY(JSB_glPixelStorei)

// Bytes glReadPixels writes for the request under the current pack alignment; 0 when the
// format/type pair cannot be sized.
bool readPixelsSize(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* size) {
    const uint32_t bytesPerPixel = velamo::webgl::readBytesPerPixel(format, type);
    if (bytesPerPixel == 0) {
        return false;
    }
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    *size = velamo::webgl::imageByteSize(width, height, bytesPerPixel, static_cast<uint32_t>(packAlignment));
    return true;
}

bool JSB_glReadPixels(se::State& s) {
    WEBGL_ARGC_CHECK(s, 7);
    const auto& args = s.args();
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t format = 0, type = 0;
    GLsizei count = 0;
    GLvoid* pixels = nullptr;
    bool ok = seval_to_int32(args[0], &x);
    ok &= seval_to_int32(args[1], &y);
    ok &= seval_to_int32(args[2], &width);
    ok &= seval_to_int32(args[3], &height);
    ok &= seval_to_uint32(args[4], &format);
    ok &= seval_to_uint32(args[5], &type);
    ok &= JSB_get_arraybufferview_dataptr(args[6], &count, &pixels);
    WEBGL_ARGS_CHECK(ok);
    WEBGL_VALIDATE(format == GL_ALPHA || format == GL_RGB || format == GL_RGBA, GL_INVALID_ENUM);
    uint64_t required = 0;
    // GL writes into the script's buffer: it must be there and hold every padded row.
    WEBGL_VALIDATE(readPixelsSize(width, height, format, type, &required), GL_INVALID_ENUM);
    WEBGL_VALIDATE(pixels != nullptr, GL_INVALID_VALUE);
    WEBGL_VALIDATE(count >= 0 && required <= static_cast<uint64_t>(count), GL_INVALID_OPERATION);
    glReadPixels(x, y, width, height, format, type, pixels);
    TEX_GL_CHECK("glReadPixels((GLint)arg0 , (GLint)arg1 , (GLsizei)arg2 , (GLsizei)arg3 , (GLenum)arg4 , "
                 "(GLenum)arg5 , (GLvoid*)arg6 )");
    return true;
}
SE_FUNC_ENTRY(JSB_glReadPixels)

} // namespace

bool register_webgl_textures(se::Object* gl) {
    gl->defineFunction("activeTexture", JSB_glActiveTextureRegistry);
    gl->defineFunction("bindTexture", JSB_glBindTextureRegistry);
    gl->defineFunction("compressedTexImage2D", JSB_glCompressedTexImage2DRegistry);
    gl->defineFunction("compressedTexSubImage2D", JSB_glCompressedTexSubImage2DRegistry);
    gl->defineFunction("copyTexImage2D", JSB_glCopyTexImage2DRegistry);
    gl->defineFunction("copyTexSubImage2D", JSB_glCopyTexSubImage2DRegistry);
    gl->defineFunction("generateMipmap", JSB_glGenerateMipmapRegistry);
    gl->defineFunction("getTexParameter", JSB_glGetTexParameterfvRegistry);
    gl->defineFunction("pixelStorei", JSB_glPixelStoreiRegistry);
    gl->defineFunction("readPixels", JSB_glReadPixelsRegistry);
    gl->defineFunction("texImage2D", JSB_glTexImage2DRegistry);
    gl->defineFunction("texParameterf", JSB_glTexParameterfRegistry);
    gl->defineFunction("texParameteri", JSB_glTexParameteriRegistry);
    gl->defineFunction("texSubImage2D", JSB_glTexSubImage2DRegistry);
    return true;
}
