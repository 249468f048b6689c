// Textures and pixel transfer on `__gl`: units, binding, uploads (plain, sub-image, compressed,
// copied), texture parameters, mipmaps, pixel-store state and readPixels. Main thread only.

#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "base/VLGLUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_pixels.h"

#include <cstdint>
#include <vector>

namespace {

// Checks what a script passes for textures before GL sees it. Each entry point converts its
// arguments, refuses bad ones with a WebGL error code left pending, makes the GL or velamo call
// and reads GL's error back. Uncompressed uploads go through prepareUpload, which measures the
// buffer, applies flip and premultiply to a copy if asked, and sets the unpack alignment last,
// just before the GL call. The shared state is the pixel-store settings: uploads read the unpack
// flags and readPixels asks GL for the pack alignment.
constexpr GLenum kUnpackFlipY = 0x9240;
constexpr GLenum kUnpackPremultiplyAlpha = 0x9241;
constexpr GLenum kUnpackColorspaceConversion = 0x9243;

// These are the targets for binding and parameters. Uploads name a cube face such as
// GL_TEXTURE_CUBE_MAP_POSITIVE_X instead, so they do not use this test and leave the target to GL.
bool isTextureTarget(GLenum target) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP;
}

// A newer GL would accept more names, GL_TEXTURE_WRAP_R for one, so the list has to be enforced
// here rather than left to the driver.
bool isTexParameterName(GLenum pname) {
    return pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_WRAP_S ||
           pname == GL_TEXTURE_WRAP_T;
}

// Unsized formats only: GL_RGBA passes and GL_RGBA8 does not. copyTexImageError applies the same
// list to an internal format.
bool isUploadFormat(GLenum format) {
    return format == GL_ALPHA || format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE ||
           format == GL_LUMINANCE_ALPHA;
}

// Judges the type alone; whether it suits the format is not decided here. The three packed types
// hold a whole pixel in two bytes, so bytes per pixel depend on type as well as format.
bool isUploadType(GLenum type) {
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
           type == GL_UNSIGNED_SHORT_5_5_5_1;
}

// The unpack alignment an upload will run under: the script's choice, or the largest one the
// real row length (packed types included) allows.
GLint uploadAlignment(uint32_t requested, GLsizei width, GLenum format, GLenum type) {
    // 0 means the script made no choice. Any other value is returned unchecked, so it must have
    // passed isValidAlignment first, as uploadAcceptable sees to.
    if (requested != 0) {
        return static_cast<GLint>(requested);
    }
    // A negative width counts as an empty row; cast directly, -1 would become 4294967295 pixels.
    const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
    // Packed GL_RGB bytes 3 pixels wide make 9-byte rows, but under GL's initial alignment of 4
    // each row would be expected 12 bytes after the last. The alignment therefore has to follow
    // the row length.
    return velamo::webgl::unpackAlignmentForRow(w, velamo::webgl::uploadBytesPerPixel(format, type));
}

// The pixels of one texImage2D/texSubImage2D after the checks: what GL reads, possibly a
// transformed copy of the script's bytes, which stay untouched.
struct UploadPixels {
    // Points either at the script's buffer or into `copy`, so the struct must stay alive, and not
    // be copied elsewhere, until the GL call has returned.
    const GLvoid* data = nullptr;
    std::vector<uint8_t> copy;
};

void prepareUploadPixels(GLvoid* data, GLenum format, GLenum type, GLsizei width, GLsizei height,
                         GLint alignment, UploadPixels* out) {
    out->data = data;
    // The flags are read at each upload, so a change affects later uploads and not textures
    // already filled.
    const velamo::webgl::UnpackTransform transform{velamo::vlIsUnpackFlipY(), velamo::vlIsPremultiplyAlpha()};
    // With no pixels, an empty image or both flags off there is nothing to transform, and GL reads
    // the script's buffer in place without the cost of a copy.
    if (data == nullptr || width <= 0 || height <= 0 || (!transform.flipY && !transform.premultiplyAlpha)) {
        return;
    }
    // The copy is made with the same alignment GL is about to be given; with another one, rows
    // would be looked for at the wrong offsets.
    velamo::webgl::transformedUploadCopy(static_cast<const uint8_t*>(data), format, type, width, height,
                                         static_cast<uint32_t>(alignment), transform, &out->copy);
    // Taken only after the copy is filled, because filling a vector can move its storage.
    out->data = out->copy.data();
}

// The checks shared by texImage2D and texSubImage2D after the conversions; false with the
// pending code set. The buffer must hold every row GL reads, padding included.
bool uploadAcceptable(GLenum format, GLenum type, GLsizei width, GLsizei height, uint32_t alignment,
                      const GLvoid* data, GLsizei byteLength, GLenum* error) {
    // Both entry points have already tested this. It is repeated because the size arithmetic below
    // relies on a known format and type, whoever calls.
    if (!isUploadFormat(format) || !isUploadType(type)) {
        *error = GL_INVALID_ENUM;
        return false;
    }
    // 0 is let through because uploadAlignment replaces it with a computed value.
    if (alignment != 0 && !velamo::webgl::isValidAlignment(alignment)) {
        *error = GL_INVALID_VALUE;
        return false;
    }
    // Null has no length to measure; for texImage2D it asks GL to allocate the image without
    // filling it.
    if (data == nullptr) {
        return true;
    }
    const GLint used = uploadAlignment(alignment, width, format, type);
    // The alignment changes the answer: for two 9-byte rows, the second starts at byte 9 under
    // alignment 1 but at byte 12 under alignment 4.
    const uint64_t required = velamo::webgl::imageByteSize(
        width, height, velamo::webgl::uploadBytesPerPixel(format, type), static_cast<uint32_t>(used));
    // The sign is tested first because a count of -1 cast to 64 unsigned bits would be huge and
    // pass any size comparison.
    if (byteLength < 0 || required > static_cast<uint64_t>(byteLength)) {
        *error = GL_INVALID_OPERATION;
        return false;
    }
    return true;
}

// The setting outlives the upload. Since prepareUpload sets it each time, a value left by an
// earlier upload does not carry over to the next one.
void applyUnpackAlignment(GLint alignment) {
    velamo::vlPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The checks an upload makes after its format checks, then the pixels GL is to read (a
// transformed copy when the unpack flags ask for one) and the unpack alignment they need.
bool prepareUpload(const webgl::Site& site, GLenum format, GLenum type, GLsizei width, GLsizei height,
                   uint32_t alignment, const webgl::Bytes& pixels, UploadPixels* out) {
    GLenum error = GL_NO_ERROR;
    // On refusal neither `out` nor the unpack alignment has been touched.
    if (!uploadAcceptable(format, type, width, height, alignment, pixels.data, pixels.count, &error)) {
        return webgl::refuse(site, error);
    }
    // Must be computed from the same inputs as in uploadAcceptable; otherwise GL would read with a
    // row padding other than the one the buffer was measured for.
    const GLint used = uploadAlignment(alignment, width, format, type);
    prepareUploadPixels(pixels.data, format, type, width, height, used, out);
    applyUnpackAlignment(used);
    return true;
}

// The script's argument types are deduced from the signature of vlActiveTexture, so changing that
// signature changes what scripts must pass.
WEBGL_FORWARD(JSB_glActiveTexture, velamo::vlActiveTexture, "vlActiveTexture((GLenum)arg0)")

GLenum bindTextureError(GLenum target, WebGLTexture* /*texture*/) {
    // A null texture is allowed: nameOf turns it into 0, which unbinds the target.
    return isTextureTarget(target) ? GL_NO_ERROR : GL_INVALID_ENUM;
}

// The types are listed because the script passes a texture object where vlBindTexture takes a GL
// name; forwardCall gives the check the record and the call its name.
WEBGL_FORWARD_AS_CHECKED(JSB_glBindTexture, velamo::vlBindTexture, bindTextureError,
                         "vlBindTexture((GLenum)arg0 , textureId)", GLenum, WebGLTexture*)

bool JSB_glTexImage2D(se::State& s) {
    GLenum target = 0, format = 0, type = 0;
    GLint level = 0, internalformat = 0, width = 0, height = 0, border = 0;
    webgl::Bytes pixels;
    uint32_t alignment = 0;
    // Exactly ten arguments, one more than WebGL's own form: the alignment comes last and must be
    // a number or boolean, 0 to have it chosen here.
    WEBGL_ARGS(s, target, level, internalformat, width, height, border, format, type, pixels, alignment);
    WEBGL_VALIDATE(isUploadFormat(format), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isUploadType(type), GL_INVALID_ENUM);
    // WebGL 1 does no format conversion on upload, so GL_RGBA storage with GL_RGB pixels is
    // refused. As `format` has passed its check, equality also vouches for internalformat.
    WEBGL_VALIDATE(static_cast<uint32_t>(internalformat) == format, GL_INVALID_OPERATION);
    // Declared outside the call because it may own the bytes GL reads.
    UploadPixels upload;
    if (!prepareUpload(WEBGL_HERE, format, type, width, height, alignment, pixels, &upload)) {
        return false;
    }
    // Target, level, size limits and border are left to GL, whose error ends the call with false.
    WEBGL_GL_CHECKED_AS("glTexImage2D((GLenum)target , (GLint)level , (GLint)internalformat , (GLsizei)width , "
                        "(GLsizei)height , (GLint)border , (GLenum)format , (GLenum)type , (GLvoid*)pixels)",
                        glTexImage2D(target, level, internalformat, width, height, border, format, type, upload.data));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glTexImage2D)

bool JSB_glTexSubImage2D(se::State& s) {
    GLenum target = 0, format = 0, type = 0;
    GLint level = 0, xoffset = 0, yoffset = 0, width = 0, height = 0;
    webgl::Bytes pixels;
    uint32_t alignment = 0;
    // Also ten arguments: the offsets take the place of internalformat and border, and the storage
    // format was fixed when the image was defined.
    WEBGL_ARGS(s, target, level, xoffset, yoffset, width, height, format, type, pixels, alignment);
    WEBGL_VALIDATE(isUploadFormat(format), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isUploadType(type), GL_INVALID_ENUM);
    UploadPixels upload;
    if (!prepareUpload(WEBGL_HERE, format, type, width, height, alignment, pixels, &upload)) {
        return false;
    }
    WEBGL_GL_CHECKED_AS("glTexSubImage2D((GLenum)target , (GLint)level , (GLint)xoffset , (GLint)yoffset , "
                        "(GLsizei)width , (GLsizei)height , (GLenum)format , (GLenum)type , (GLvoid*)pixels)",
                        glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, upload.data));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glTexSubImage2D)

bool JSB_glCompressedTexImage2D(se::State& s) {
    GLenum target = 0, internalformat = 0;
    GLint level = 0, width = 0, height = 0, border = 0;
    webgl::Bytes data;
    // The script gives no image size; the buffer's byte length is passed to GL as the size.
    WEBGL_ARGS(s, target, level, internalformat, width, height, border, data);
    WEBGL_GL_CHECKED_AS("glCompressedTexImage2D((GLenum)arg0 , (GLint)arg1 , (GLenum)arg2 , (GLsizei)arg3 , "
                        "(GLsizei)arg4 , (GLint)arg5 , (GLsizei)count , (GLvoid*)arg6 )",
                        glCompressedTexImage2D(target, level, internalformat, width, height, border, data.count,
                                               data.data));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glCompressedTexImage2D)

bool JSB_glCompressedTexSubImage2D(se::State& s) {
    GLenum target = 0, format = 0;
    GLint level = 0, xoffset = 0, yoffset = 0, width = 0, height = 0, imageSize = 0;
    webgl::Bytes data;
    WEBGL_ARGS(s, target, level, xoffset, yoffset, width, height, format, imageSize, data);
    // GL would read imageSize bytes whatever the buffer holds.
    WEBGL_VALIDATE(imageSize <= data.count, GL_INVALID_VALUE);
    // An imageSize below the buffer's length is accepted, and GL then takes only the first bytes,
    // for example 8 out of 16.
    WEBGL_GL_CHECKED_AS("glCompressedTexSubImage2D((GLenum)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , "
                        "(GLsizei)arg4 , (GLsizei)arg5 , (GLenum)arg6 , (GLsizei)arg7 , (GLvoid*)arg8 )",
                        glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize,
                                                  data.data));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glCompressedTexSubImage2D)

GLenum copyTexImageError(GLenum /*target*/, GLint /*level*/, GLenum internalformat, GLint /*x*/, GLint /*y*/,
                         GLsizei /*width*/, GLsizei /*height*/, GLint /*border*/) {
    // forwardCall passes the check all converted arguments, so the parameter list must match
    // glCopyTexImage2D even though one is used.
    return isUploadFormat(internalformat) ? GL_NO_ERROR : GL_INVALID_ENUM;
}

WEBGL_FORWARD_CHECKED(JSB_glCopyTexImage2D, glCopyTexImage2D, copyTexImageError,
                      "glCopyTexImage2D((GLenum)arg0 , (GLint)arg1 , (GLenum)arg2 , (GLint)arg3 , (GLint)arg4 , "
                      "(GLsizei)arg5 , (GLsizei)arg6 , (GLint)arg7 )")

WEBGL_FORWARD(JSB_glCopyTexSubImage2D, glCopyTexSubImage2D,
              "glCopyTexSubImage2D((GLenum)arg0 , (GLint)arg1 , (GLint)arg2 , (GLint)arg3 , (GLint)arg4 , "
              "(GLint)arg5 , (GLsizei)arg6 , (GLsizei)arg7 )")

// texParameterf and texParameteri: the WebGL 1 targets and parameter names only.
template <typename T, void (*Fn)(GLenum, GLenum, T)>
bool texParameter(se::State& s, const webgl::Site& site, const char* text) {
    GLenum target = 0, pname = 0;
    T param = 0;
    // The site comes from the entry point, so reports name that function and not this shared
    // template.
    if (!webgl::takeArgs(s, site, target, pname, param)) {
        return false;
    }
    if (!isTextureTarget(target) || !isTexParameterName(pname)) {
        return webgl::refuse(site, GL_INVALID_ENUM);
    }
    // The value itself is not checked here; a filter or wrap mode GL does not know shows up as
    // GL's error just below.
    Fn(target, pname, param);
    return webgl::checkGLError(site.file, site.line, text);
}

bool JSB_glTexParameterf(se::State& s) {
    // As a float parameter, a boolean or NaN is refused during conversion.
    return texParameter<GLfloat, glTexParameterf>(s, WEBGL_HERE, "glTexParameterf((GLenum)arg0 , (GLenum)arg1 , (GLfloat)arg2 )");
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glTexParameterf)

bool JSB_glTexParameteri(se::State& s) {
    // The integer conversion takes booleans as well as numbers, unlike the float variant.
    return texParameter<GLint, glTexParameteri>(s, WEBGL_HERE, "glTexParameteri((GLenum)arg0 , (GLenum)arg1 , (GLint)arg2 )");
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glTexParameteri)

bool JSB_glGetTexParameterfv(se::State& s) {
    // Count and conversion are done by hand because these messages carry the function's name,
    // which the WEBGL_ARGS texts do not.
    if (s.args().size() != 2) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__,
                                     "JSB_glGetTexParameterfv: Invalid number of arguments");
        return false;
    }
    GLenum target = 0, pname = 0;
    if (!webgl::convertArgs(s.args(), target, pname)) {
        webgl::reportLocationMessage(__FILE__, __LINE__, __FUNCTION__,
                                     "JSB_glGetTexParameterfv: Error processing arguments");
        return false;
    }
    WEBGL_VALIDATE(isTextureTarget(target), GL_INVALID_ENUM);
    WEBGL_VALIDATE(isTexParameterName(pname), GL_INVALID_ENUM);
    GLfloat param = 0;
    WEBGL_GL_CHECKED_AS("glGetTexParameterfv(arg0, arg1, &param)", glGetTexParameterfv(target, pname, &param));
    // Enum results come back as numbers too: GL_LINEAR is returned as 9729, which a float holds
    // exactly.
    s.rval().setFloat(param);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetTexParameterfv)

WEBGL_FORWARD(JSB_glGenerateMipmap, glGenerateMipmap, "glGenerateMipmap((GLenum)arg0 )")

bool isPixelStoreName(GLenum pname) {
    // Names such as GL_UNPACK_ROW_LENGTH must stay out: a newer GL would accept them, and the row
    // sizes computed for uploads would no longer match what GL reads.
    return pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT || pname == kUnpackFlipY ||
           pname == kUnpackPremultiplyAlpha || pname == kUnpackColorspaceConversion;
}

bool JSB_glPixelStorei(se::State& s) {
    WEBGL_ARGC_CHECK(s, 2);
    // Tested before the conversion, which would also fail on null but leave no error code pending.
    // It needs the count check above it, since it reads the first argument.
    WEBGL_VALIDATE(!s.args()[0].isNullOrUndefined(), GL_INVALID_ENUM);
    GLenum pname = 0;
    GLint param = 0;
    WEBGL_ARGS(s, pname, param);
    WEBGL_VALIDATE(isPixelStoreName(pname), GL_INVALID_ENUM);
    // Goes through the velamo wrapper because the kUnpack names belong to WebGL and mean nothing
    // to glPixelStorei.
    WEBGL_GL_CHECKED_AS("vlPixelStorei((GLenum)arg0 , (GLint)arg1)", velamo::vlPixelStorei(pname, param));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glPixelStorei)

// Bytes glReadPixels writes for the request under the current pack alignment; 0 when the
// format/type pair cannot be sized.
bool readPixelsSize(GLsizei width, GLsizei height, GLenum format, GLenum type, uint64_t* size) {
    const uint32_t bytesPerPixel = velamo::webgl::readBytesPerPixel(format, type);
    if (bytesPerPixel == 0) {
        return false;
    }
    // 4 is GL's initial pack alignment and stands if the query writes nothing.
    GLint packAlignment = 4;
    // Asked of GL at each read because scripts can change it through pixelStorei. Under 4, a
    // 9-byte row takes 12 bytes.
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    *size = velamo::webgl::imageByteSize(width, height, bytesPerPixel, static_cast<uint32_t>(packAlignment));
    return true;
}

bool JSB_glReadPixels(se::State& s) {
    GLint x = 0, y = 0, width = 0, height = 0;
    GLenum format = 0, type = 0;
    webgl::Bytes pixels;
    WEBGL_ARGS(s, x, y, width, height, format, type, pixels);
    // Narrower than isUploadFormat: the luminance formats can be uploaded but not read back.
    WEBGL_VALIDATE(format == GL_ALPHA || format == GL_RGB || format == GL_RGBA, GL_INVALID_ENUM);
    uint64_t required = 0;
    // GL writes into the script's buffer: it must be there and hold every padded row.
    WEBGL_VALIDATE(readPixelsSize(width, height, format, type, &required), GL_INVALID_ENUM);
    WEBGL_VALIDATE(pixels.data != nullptr, GL_INVALID_VALUE);
    // As for uploads, a negative count is caught before the unsigned cast. A buffer of exactly the
    // required size passes.
    WEBGL_VALIDATE(pixels.count >= 0 && required <= static_cast<uint64_t>(pixels.count), GL_INVALID_OPERATION);
    WEBGL_GL_CHECKED_AS("glReadPixels((GLint)arg0 , (GLint)arg1 , (GLsizei)arg2 , (GLsizei)arg3 , (GLenum)arg4 , "
                        "(GLenum)arg5 , (GLvoid*)arg6 )",
                        glReadPixels(x, y, width, height, format, type, pixels.data));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glReadPixels)

} // namespace

// Binds the script-visible names to the wrappers that SE_FUNC_ENTRY_WITHOUT_THIS generates. An
// entry point without a line here cannot be reached under `__gl`.
bool register_webgl_textures(WebGLContextFunctions* gl) {
    gl->defineFunction("activeTexture", JSB_glActiveTextureRegistry);
    gl->defineFunction("bindTexture", JSB_glBindTextureRegistry);
    gl->defineFunction("compressedTexImage2D", JSB_glCompressedTexImage2DRegistry);
    gl->defineFunction("compressedTexSubImage2D", JSB_glCompressedTexSubImage2DRegistry);
    gl->defineFunction("copyTexImage2D", JSB_glCopyTexImage2DRegistry);
    gl->defineFunction("copyTexSubImage2D", JSB_glCopyTexSubImage2DRegistry);
    gl->defineFunction("generateMipmap", JSB_glGenerateMipmapRegistry);
    // The float query serves the generic WebGL name; there is no integer counterpart.
    gl->defineFunction("getTexParameter", JSB_glGetTexParameterfvRegistry);
    gl->defineFunction("pixelStorei", JSB_glPixelStoreiRegistry);
    gl->defineFunction("readPixels", JSB_glReadPixelsRegistry);
    gl->defineFunction("texImage2D", JSB_glTexImage2DRegistry);
    gl->defineFunction("texParameterf", JSB_glTexParameterfRegistry);
    gl->defineFunction("texParameteri", JSB_glTexParameteriRegistry);
    gl->defineFunction("texSubImage2D", JSB_glTexSubImage2DRegistry);
    return true;
}
