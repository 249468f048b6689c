/*
 * Backs the script-side WebGL context with native GL calls: it converts and checks arguments,
 * refuses what WebGL refuses, calls GL or the velamo state cache and hands back results. GL names
 * travel in WebGLObject records that are the private data of script objects and are entered by
 * name in one map per kind, so a name read from GL can be turned back into its script object.
 * Buffer and program calls keep mirrors that the draw checks read before a draw reaches GL.
 * JSB_register_opengl must run first, as it reads the screen framebuffer, makes the classes and
 * replaces __gl.
 */
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_thunks.h"

#include "velamo/base/VLGLUtils.h"
#include "velamo/renderer/gfx/GFXUtils.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <type_traits>
#include <vector>

// The pending error of the binding itself, kept apart from GL's own error flag. JSB_glGetError
// hands it out first and resets it.
GLenum __glErrorCode = 0;
// The framebuffer that was bound when JSB_register_opengl ran, which stands for the screen. It
// need not be 0, so code that means "no framebuffer" has to use this name instead of 0.
GLint __defaultFbo = 0;

// The six maps lead from a GL name to its live record. They hold bare pointers and own nothing: a
// record enters itself in its constructor, and safeRemoveElementFromGLObjectMap takes it out on an
// explicit delete or in the destructor, before the pointer can dangle.
WebGLObjectMap __webglTextureMap;
WebGLObjectMap __webglBufferMap;
WebGLObjectMap __webglRenderbufferMap;
WebGLObjectMap __webglFramebufferMap;
WebGLObjectMap __webglProgramMap;
WebGLObjectMap __webglShaderMap;
// The script values of created shaders by GL name. An entry is added by JSB_glCreateShader and
// goes when the shader is deleted or finalized, or when the engine cleans up.
std::unordered_map<GLuint, se::Value> __shaders;

// The script classes, null until JSB_register_opengl fills them in. The converters compare an
// object's class with these pointers to learn which kind of record it carries.
se::Class* __jsb_WebGLObject_class = nullptr;
se::Class* __jsb_WebGLTexture_class = nullptr;
se::Class* __jsb_WebGLProgram_class = nullptr;
se::Class* __jsb_WebGLBuffer_class = nullptr;
se::Class* __jsb_WebGLRenderbuffer_class = nullptr;
se::Class* __jsb_WebGLFramebuffer_class = nullptr;
se::Class* __jsb_WebGLShader_class = nullptr;
se::Class* __jsb_WebGLActiveInfo_class = nullptr;

// ---- reports ----------------------------------------------------------------------------------

namespace webgl {

// Flushed at once, so the line is not left in a buffer if the process ends soon after.
void reportLocation(const char* file, int line, const char* function) {
    std::fprintf(stderr, "jsb: ERROR: File %s: Line: %d, Function: %s\n", file, line, function);
    std::fflush(stderr);
}

// The message is printed through "%s", so a percent sign inside it is not read as a format, and no
// newline is added: the caller supplies it.
void reportLocationMessage(const char* file, int line, const char* function, const char* message) {
    reportLocation(file, line, function);
    std::fprintf(stderr, "%s", message);
    std::fflush(stderr);
}

// The constant false lets a caller report and fail in one statement.
bool reportGLError(const char* file, int line, const char* call, GLenum error) {
    std::fprintf(stderr, "[ERROR] (%s, %d): %s; GL error 0x%x: %s\n", file, line, call, error,
                 velamo::glEnumName(error));
    std::fflush(stderr);
    return false;
}

} // namespace webgl

// ---- records ----------------------------------------------------------------------------------

namespace {

// A GL call whose error is reported with `text` and then ignored (destructors go on regardless).
#define WEBGL_GL_REPORTED(text, call)                            \
    do {                                                         \
        call;                                                    \
        webgl::checkGLError(__FILE__, __LINE__, #text);          \
    } while (0)

// What the record code needs to know about one kind: the map its names live in and the log line of
// its destructor, whose single %u takes the GL name.
struct KindInfo {
    WebGLObjectMap* map;
    const char* destroyLine;
};

const KindInfo& kindInfo(WebGLObject::Type type) {
    static const KindInfo kinds[] = {
        {&__webglTextureMap, "Destroy WebGLTexture (%u) by GC\n"},
        {&__webglBufferMap, "Destroy WebGLBuffer (%u) by GC\n"},
        {&__webglRenderbufferMap, "Destroy WebGLRenderbuffer (%u) by GC\n"},
        {&__webglFramebufferMap, "Destroy WebGLFramebuffer (%u) by GC\n"},
        {&__webglProgramMap, "Destroy WebGLProgram (%u) by GC\n"},
        {&__webglShaderMap, "Destroy WebGLShader (%u) by GC\n"},
    };
    // The type is used directly as the index, so the rows above must stay in the order of
    // WebGLObject::Type. A new kind needs its row at the matching place, or records would enter
    // and leave the wrong map.
    return kinds[static_cast<int>(type)];
}

// The GL delete of a record's kind, with the text its destructor reports.
void destroyGLObject(WebGLObject::Type type, GLuint id) {
    switch (type) {
    case WebGLObject::Type::TEXTURE:
        WEBGL_GL_REPORTED(glDeleteTextures(1, &_id), glDeleteTextures(1, &id));
        break;
    case WebGLObject::Type::BUFFER:
        // The mirror goes before the name does. GL may give the same number to a later buffer, and
        // a leftover size would then let draws pass that the new buffer cannot serve.
        webgl::forgetBuffer(id);
        WEBGL_GL_REPORTED(vlDeleteBuffers(1, &_id), velamo::vlDeleteBuffers(1, &id));
        break;
    case WebGLObject::Type::RENDERBUFFER:
        WEBGL_GL_REPORTED(glDeleteRenderbuffers(1, &_id), glDeleteRenderbuffers(1, &id));
        break;
    case WebGLObject::Type::FRAMEBUFFER:
        // Goes through the helper because the framebuffer may be the bound one, in which case the
        // screen's has to be bound again.
        WEBGL_GL_REPORTED(glDeleteFramebuffers(1, &_id), webglDeleteFramebufferName(id));
        break;
    case WebGLObject::Type::PROGRAM:
        // Also drops the attribute locations stored for this program, which a later program with
        // the same name must not inherit.
        WEBGL_GL_REPORTED(glDeleteProgram(_id), webgl::deleteProgram(id));
        break;
    case WebGLObject::Type::SHADER:
        WEBGL_GL_REPORTED(glDeleteShader(_id), glDeleteShader(id));
        break;
    }
}

// The name of a record that no longer stands for a GL object of its own: the screen's framebuffer
// for framebuffers, 0 for the other kinds. The destructor takes a record with this name as already
// dealt with.
GLuint neutralName(WebGLObject::Type type) {
    return type == WebGLObject::Type::FRAMEBUFFER ? static_cast<GLuint>(__defaultFbo) : 0;
}

} // namespace

WebGLObject::WebGLObject(Type type, GLuint id) : _id(id), _type(type) {
    // Name 0 (a failed glCreateProgram/glCreateShader) is never entered: nothing would remove it.
    if (id != 0) {
        kindInfo(type).map->emplace(id, this);
    }
}

WebGLObject::~WebGLObject() {
    // An explicit delete has already given the record its neutral name, so the GL object is not
    // deleted a second time, and the screen's framebuffer is not deleted at all.
    if (_id == neutralName(_type)) {
        return;
    }
    std::printf(kindInfo(_type).destroyLine, _id);
    std::fflush(stdout);
    // The GL delete needs the real name, and the removal below overwrites _id with the neutral
    // one, so the order of these two calls matters.
    destroyGLObject(_type, _id);
    safeRemoveElementFromGLObjectMap(*kindInfo(_type).map, _id);
}

WebGLTexture::WebGLTexture(GLuint id) : WebGLObject(Type::TEXTURE, id) {}
WebGLBuffer::WebGLBuffer(GLuint id) : WebGLObject(Type::BUFFER, id) {}
WebGLRenderbuffer::WebGLRenderbuffer(GLuint id) : WebGLObject(Type::RENDERBUFFER, id) {}
WebGLFramebuffer::WebGLFramebuffer(GLuint id) : WebGLObject(Type::FRAMEBUFFER, id) {}
WebGLProgram::WebGLProgram(GLuint id) : WebGLObject(Type::PROGRAM, id) {}
WebGLShader::WebGLShader(GLuint id) : WebGLObject(Type::SHADER, id) {}

// Takes a name out of its map and makes the record neutral in the same step, so a record that
// outlives its GL object cannot name whatever GL later creates under that number. An unknown name,
// 0 included, changes nothing.
void safeRemoveElementFromGLObjectMap(WebGLObjectMap& map, GLuint id) {
    auto it = map.find(id);
    if (it == map.end()) {
        return;
    }
    // Has to come before the erase, which invalidates the iterator.
    it->second->_id = neutralName(it->second->_type);
    map.erase(it);
}

// Two lookups: the GL name leads to the record and the record's address to the script object
// wrapped around it. Null means either that the name is not in the map or that no script object is
// registered for its record.
se::Object* webglScriptObjectFor(const WebGLObjectMap& map, GLuint id) {
    auto it = map.find(id);
    if (it == map.end()) {
        return nullptr;
    }
    auto found = se::NativePtrToObjectMap::find(it->second);
    return found == se::NativePtrToObjectMap::end() ? nullptr : found->second;
}

// ---- converters -------------------------------------------------------------------------------

namespace {

// Whether a script object is an instance made by one of the six WebGL object classes, so its
// native data is a WebGLObject and not some other engine object.
bool isWebGLRecordObject(se::Object* obj) {
    // The private data is an untyped pointer, so the class is the evidence for what it points to.
    // An object without a class fails here before its data is cast.
    se::Class* cls = obj->_getClass();
    return cls != nullptr &&
           (cls == __jsb_WebGLTexture_class || cls == __jsb_WebGLProgram_class || cls == __jsb_WebGLBuffer_class ||
            cls == __jsb_WebGLRenderbuffer_class || cls == __jsb_WebGLFramebuffer_class ||
            cls == __jsb_WebGLShader_class);
}

// Maps a record type to its script class. The specializations read the global when they are
// called, not at start-up, because the classes do not exist until registration.
template <typename T>
se::Class* recordClass();
template <>
se::Class* recordClass<WebGLTexture>() { return __jsb_WebGLTexture_class; }
template <>
se::Class* recordClass<WebGLBuffer>() { return __jsb_WebGLBuffer_class; }
template <>
se::Class* recordClass<WebGLRenderbuffer>() { return __jsb_WebGLRenderbuffer_class; }
template <>
se::Class* recordClass<WebGLFramebuffer>() { return __jsb_WebGLFramebuffer_class; }
template <>
se::Class* recordClass<WebGLProgram>() { return __jsb_WebGLProgram_class; }
template <>
se::Class* recordClass<WebGLShader>() { return __jsb_WebGLShader_class; }

// A record of another kind would name a GL object of that kind: refused as WebGL 1 refuses it.
template <typename T>
bool isRecordOfKind(se::Object* obj) {
    if constexpr (std::is_same_v<T, WebGLObject>) {
        return isWebGLRecordObject(obj);
    } else {
        // The null test matters before registration, when the class globals are null too: without
        // it an object with no class would compare equal to a class that has not been made.
        return obj->_getClass() != nullptr && obj->_getClass() == recordClass<T>();
    }
}

// Turns a script value into a record pointer of kind T. True with a null result means that null or
// undefined was passed; false means a value that is not an object, an object without native data
// or a record of the wrong kind. A WebGLTexture passed where a WebGLBuffer is expected fails,
// although both hold a WebGLObject.
template <typename T>
bool toRecord(const se::Value& v, T** ret) {
    *ret = nullptr;
    // Null is a valid argument in WebGL, as in bindBuffer(target, null), so it is passed on as a
    // null record and not treated as a failed conversion.
    if (v.isNullOrUndefined()) {
        return true;
    }
    if (!v.isObject()) {
        return false;
    }
    se::Object* obj = v.toObject();
    void* data = obj->getPrivateData();
    // The check comes before the cast below, which reinterprets the pointer without any test of
    // its own.
    if (data == nullptr || !isRecordOfKind<T>(obj)) {
        return false;
    }
    *ret = static_cast<T*>(static_cast<WebGLObject*>(data));
    return true;
}

} // namespace

// One overload for each record type, so argument conversion picks the kind check from the type of
// the variable it fills. The WebGLObject version accepts all six kinds, which the isX functions
// need in order to answer false for another kind.
bool seval_to_native_ptr(const se::Value& v, WebGLObject** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLTexture** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLBuffer** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLRenderbuffer** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLFramebuffer** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLProgram** ret) { return toRecord(v, ret); }
bool seval_to_native_ptr(const se::Value& v, WebGLShader** ret) { return toRecord(v, ret); }

// Gives the bytes behind a typed array or ArrayBuffer without copying them, so the pointer is good
// only while the script's buffer is. The count is in bytes, not elements: a Float32Array of 3
// gives 12. Null and undefined succeed with a null pointer and a count of 0.
bool JSB_get_arraybufferview_dataptr(const se::Value& v, GLsizei* count, GLvoid** data) {
    if (v.isNullOrUndefined()) {
        *count = 0;
        *data = nullptr;
        return true;
    }
    if (v.isObject()) {
        se::Object* obj = v.toObject();
        uint8_t* bytes = nullptr;
        size_t length = 0;
        // A typed array is asked for its own data, as it may cover just a part of its buffer. An
        // object that is neither form falls through to the error below.
        const bool ok = obj->isTypedArray()     ? obj->getTypedArrayData(&bytes, &length)
                        : obj->isArrayBuffer() ? obj->getArrayBufferData(&bytes, &length)
                                               : false;
        // A view past 2 GiB cannot be described by GL's size type.
        if (ok && length <= static_cast<size_t>(INT32_MAX)) {
            *count = static_cast<GLsizei>(length);
            *data = bytes;
            return true;
        }
    }
    std::fprintf(stderr, "JSB_get_arraybufferview_dataptr: isn't a typed array!\n");
    std::fflush(stderr);
    return false;
}

namespace {

// Converts one array element to float or int. Booleans are let through as 1 and 0; strings, null
// and objects are refused, which makes the whole array fail.
template <typename T>
bool elementTo(const se::Value& v, T* out) {
    if (!v.isNumber() && !v.isBoolean()) {
        return false;
    }
    if constexpr (std::is_same_v<T, float>) {
        *out = v.toFloat();
    } else {
        *out = v.toInt32();
    }
    return true;
}

// Copies a plain script array into a new block of T. An empty array is refused, as is one that
// holds an element which is neither a number nor a boolean.
template <typename T>
bool plainArrayTo(se::Object* obj, GLData<T>& data) {
    uint32_t length = 0;
    if (!obj->getArrayLength(&length) || length == 0) {
        std::fprintf(stderr, "Failed to get array data");
        std::fflush(stderr);
        return false;
    }
    // Zeroed memory, because an element that cannot be fetched is skipped below and then keeps the
    // value 0.
    T* elements = static_cast<T*>(std::calloc(length, sizeof(T)));
    if (elements == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!obj->getArrayElement(i, &element)) {
            continue;
        }
        if (!elementTo(element, &elements[i])) {
            // The block is not yet in the hands of data, so this exit has to free it itself.
            std::free(elements);
            std::fprintf(stderr, "Failed to get array data");
            std::fflush(stderr);
            return false;
        }
    }
    // The true passes ownership of the block to data, which is why no free follows.
    data.setData(elements, length, true);
    return true;
}

} // namespace

// Gives the numbers of a script array as T. A plain array is converted element by element into its
// own block, while a typed array or ArrayBuffer is used in place. In the second case the bytes are
// reinterpreted and not converted, so the script has to pass an array of the matching element
// type.
template <typename T>
bool JSB_jsval_typedarray_to_data(const se::Value& v, GLData<T>& data) {
    if (!v.isObject()) {
        return false;
    }
    se::Object* obj = v.toObject();
    if (obj->isArray()) {
        return plainArrayTo(obj, data);
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (obj->isTypedArray()) {
        obj->getTypedArrayData(&bytes, &length);
    } else if (obj->isArrayBuffer()) {
        obj->getArrayBufferData(&bytes, &length);
    } else {
        return false;
    }
    // Also catches a failed data call above, which leaves length at its initial 0.
    if (length == 0) {
        std::fprintf(stderr, "Failed to get typed array data");
        std::fflush(stderr);
        return false;
    }
    // The length is in bytes and both instantiated types take 4, so a Float32Array of 48 bytes
    // gives 12 elements; an odd remainder is dropped, 10 bytes giving 2. The false marks the
    // memory as borrowed from the script object, not to be freed with data.
    data.setData(reinterpret_cast<T*>(bytes), length / 4, false);
    return true;
}

// The template body lives in this source, so each element type that other sources use has to be
// instantiated here.
template bool JSB_jsval_typedarray_to_data<float>(const se::Value& v, GLData<float>& data);
template bool JSB_jsval_typedarray_to_data<int32_t>(const se::Value& v, GLData<int32_t>& data);

// ---- buffer stores and draw checks --------------------------------------------------------------

namespace {

// The binding's mirror of one GL buffer, kept because ES 2.0 offers no way to read a buffer back.
// Attribute checks need just the size; index checks need the bytes too, to find the largest index.
struct BufferStore {
    GLsizeiptr size = 0;
    // A copy of the store when it was last filled through ELEMENT_ARRAY_BUFFER, else empty.
    std::vector<uint8_t> indices;
    // Kept apart from indices.empty(), since a store filled through ELEMENT_ARRAY_BUFFER with size
    // 0 is an index store as well.
    bool hasIndices = false;
};

// The mirrors by buffer name. A buffer appears here once bufferDataChanged has seen it filled;
// until then a draw that reads it is refused.
std::unordered_map<GLuint, BufferStore> s_bufferStores;

// The buffer bound to one of the two buffer targets. The state cache answers when it can; a
// negative value means it does not know, and GL is asked instead. Targets other than
// GL_ARRAY_BUFFER are treated as the index target, so callers test with isBufferTarget first or
// pass a constant.
GLuint boundBufferName(GLenum target) {
    GLint name = target == GL_ARRAY_BUFFER ? velamo::vlGetBoundVertexBuffer() : velamo::vlGetBoundIndexBuffer();
    if (name < 0) {
        glGetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &name);
    }
    return static_cast<GLuint>(name);
}

bool isBufferTarget(GLenum target) { return target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER; }

// Size of one component in bytes, or 0 for a type that is not accepted as vertex data. The 0
// doubles as the "unknown type" answer, so callers that divide by the result must rule it out
// first.
GLint componentBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Whether `count` elements of `elementBytes` every `stride` bytes from `offset` fit in `size`
// bytes; every sum and product is checked, as the parts come from scripts.
bool rangeFits(int64_t offset, int64_t stride, int64_t lastElement, int64_t elementBytes, int64_t size) {
    // Four vertices of two floats, 20 bytes apart and starting at byte 12, end at 12 + 20 * 3 + 8
    // = 80: they fit a store of 80 bytes and not one of 79. The last element counts with its own
    // size and not with a full stride, so padding after it may be missing.
    int64_t span = 0;
    int64_t end = 0;
    return offset >= 0 && lastElement >= 0 && !__builtin_mul_overflow(stride, lastElement, &span) &&
           !__builtin_add_overflow(offset, span, &end) && !__builtin_add_overflow(end, elementBytes, &end) &&
           end <= size;
}

// The active attribute locations of each program drawn with, until it is linked again or deleted.
std::unordered_map<GLuint, std::vector<GLuint>> s_programAttributes;

// Changes with every change the binding makes to what the attribute checks read: a buffer's size,
// the attributes of a program.
uint64_t s_attributeInputsVersion = 0;

// What the attribute checks last proved while nothing they read has changed (neither in the GL
// state cache nor here): every vertex up to `passesUpTo` lies inside the buffers the current
// program's attributes read. A frame draws with the same attributes hundreds of times.
struct ProvedAttributes {
    // The two version numbers under which the proof was made. If either differs from the current
    // one, something the checks read may have changed and the proof no longer counts.
    uint64_t cacheVersion = 0;
    uint64_t inputsVersion = 0;
    // The initial -1 lies below every vertex number, so nothing counts as proved before the first
    // full check.
    int64_t passesUpTo = -1;
};
ProvedAttributes s_provedAttributes;

// Asks GL for the locations of all active attributes of a program. This takes several GL queries
// for each attribute, which is why activeAttributeLocations stores the result.
std::vector<GLuint> queryAttributeLocations(GLuint program) {
    std::vector<GLuint> locations;
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    // Sized for the longest name including its terminator; the minimum of 1 keeps the buffer
    // usable when the program reports no attributes.
    std::vector<GLchar> name(static_cast<size_t>(std::max(maxLength, 1)), 0);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                          nullptr, &size, &type, name.data());
        const GLint location = glGetAttribLocation(program, name.data());
        // Built-in attributes such as gl_VertexID style inputs have no location and give -1; there
        // is no array to check for them.
        if (location >= 0) {
            locations.push_back(static_cast<GLuint>(location));
        }
    }
    return locations;
}

// The attribute locations the current program reads (its active attributes), as WebGL 1 checks
// only those: attributes left enabled for another program do not stop a draw.
const std::vector<GLuint>& activeAttributeLocations() {
    static const std::vector<GLuint> none;
    const GLint program = velamo::vlGetCurrentProgram();
    // Covers both no program, 0, and a negative answer from the cache. The reference returned is
    // to a static empty list, so it stays valid.
    if (program <= 0) {
        return none;
    }
    const GLuint name = static_cast<GLuint>(program);
    // The list is filled on the first draw with a program and reused until linkProgram,
    // deleteProgram or engine cleanup drops it, since linking can assign other locations.
    auto known = s_programAttributes.find(name);
    if (known == s_programAttributes.end()) {
        known = s_programAttributes.emplace(name, queryAttributeLocations(name)).first;
    }
    return known->second;
}

// The array buffer an enabled attribute reads, from the cache when it knows it.
GLuint attributeBuffer(const velamo::VertexAttributePointerInfo& info) {
    if (info.buffer != velamo::kBufferNotCached) {
        return info.buffer;
    }
    GLint buffer = 0;
    glGetVertexAttribiv(info.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    return static_cast<GLuint>(buffer);
}

// Every enabled attribute the current program reads must read vertices 0..lastVertex inside its
// own buffer.
GLenum validateAttributes(int64_t lastVertex) {
    // Read once at the start, so the proof stored at the end carries the same version that the
    // comparison used.
    const uint64_t cacheVersion = velamo::vlGetVertexStateVersion();
    const bool unchanged = s_provedAttributes.cacheVersion == cacheVersion &&
                           s_provedAttributes.inputsVersion == s_attributeInputsVersion;
    // The quick way out for repeated draws. After a proof up to vertex 299, a draw that ends at
    // vertex 150 returns here without looking at one attribute.
    if (unchanged && lastVertex <= s_provedAttributes.passesUpTo) {
        return GL_NO_ERROR;
    }
    // A pass proves every smaller lastVertex too (strides of cached pointers are never negative);
    // an attribute whose buffer only GL knows is asked every time.
    bool provable = true;
    for (GLuint index : activeAttributeLocations()) {
        const velamo::VertexAttributePointerInfo* info = velamo::getVertexAttribPointerInfo(index);
        // Without pointer information the attribute is not read from an array, so there is no
        // range to check.
        if (info == nullptr) {
            continue;
        }
        provable = provable && info->buffer != velamo::kBufferNotCached;
        const GLuint buffer = attributeBuffer(*info);
        auto store = s_bufferStores.find(buffer);
        // No buffer: GL would take the offset as a client-memory address.
        if (buffer == 0 || store == s_bufferStores.end()) {
            return GL_INVALID_OPERATION;
        }
        // Two GL_FLOAT components give 2 * 4 = 8 bytes for each vertex.
        const int64_t elementBytes = static_cast<int64_t>(info->size) * componentBytes(info->type);
        // A stride of 0 means tightly packed in GL. Taken literally, it would put all vertices at
        // the same offset and let a draw pass that runs off the end of the buffer.
        const int64_t stride = info->stride != 0 ? info->stride : elementBytes;
        // With a buffer bound, GL's pointer argument is really a byte offset, so it is turned back
        // into a number here.
        const int64_t offset = static_cast<int64_t>(reinterpret_cast<intptr_t>(info->pointer));
        if (!rangeFits(offset, stride, lastVertex, elementBytes, static_cast<int64_t>(store->second.size))) {
            return GL_INVALID_OPERATION;
        }
    }
    if (provable) {
        // Under unchanged versions the earlier proof still holds, so the larger limit is kept;
        // after a change the old limit means nothing and the new one replaces it.
        const int64_t passesUpTo = unchanged ? std::max(s_provedAttributes.passesUpTo, lastVertex) : lastVertex;
        s_provedAttributes = ProvedAttributes{cacheVersion, s_attributeInputsVersion, passesUpTo};
    }
    return GL_NO_ERROR;
}

// A negative answer from the cache counts as no program, just like 0.
bool hasCurrentProgram() { return velamo::vlGetCurrentProgram() > 0; }

// Finds the highest vertex an indexed draw reads, which then serves as lastVertex for the
// attribute check. The byte indices 0, 1, 2, 2, 1, 3 give 3. Types other than GL_UNSIGNED_BYTE are
// read as 16-bit, and the caller has already made sure that count indices lie inside bytes.
int64_t largestIndex(const uint8_t* bytes, GLsizei count, GLenum type) {
    int64_t largest = 0;
    for (GLsizei i = 0; i < count; ++i) {
        int64_t value = 0;
        if (type == GL_UNSIGNED_BYTE) {
            value = bytes[i];
        } else {
            uint16_t index = 0;
            // Copied and not read through a uint16_t pointer, so the bytes need no particular
            // alignment.
            std::memcpy(&index, bytes + 2 * static_cast<size_t>(i), sizeof index);
            value = index;
        }
        largest = std::max(largest, value);
    }
    return largest;
}

} // namespace

namespace webgl {

// Mirrors a glBufferData on the bound buffer. The new size replaces the old one, and the index
// copy is rebuilt or dropped according to the target, so refilling a former index buffer through
// ARRAY_BUFFER makes it unusable for indexed draws.
void bufferDataChanged(GLenum target, GLsizeiptr size, const void* data) {
    const GLuint name = isBufferTarget(target) ? boundBufferName(target) : 0;
    if (name == 0 || size < 0) {
        return;
    }
    // A buffer that shrinks can make a proved draw run out of range, so the stored proof must
    // lapse.
    ++s_attributeInputsVersion;
    BufferStore& store = s_bufferStores[name];
    store.size = size;
    store.hasIndices = target == GL_ELEMENT_ARRAY_BUFFER;
    // Clearing first makes the resize below fill the whole copy with zeros. Otherwise old indices
    // would survive when the store is made by size alone, without data.
    store.indices.clear();
    if (store.hasIndices) {
        store.indices.resize(static_cast<size_t>(size));
        if (data != nullptr) {
            std::memcpy(store.indices.data(), data, static_cast<size_t>(size));
        }
    }
}

// Carries a partial update into the index copy. Sizes do not change here, so the attribute proof
// stays valid and no version is raised; indices are scanned again at each draw.
void bufferSubDataChanged(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    const GLuint name = isBufferTarget(target) ? boundBufferName(target) : 0;
    auto it = s_bufferStores.find(name);
    if (it == s_bufferStores.end() || data == nullptr || offset < 0 || size < 0) {
        return;
    }
    BufferStore& store = it->second;
    // The offset and size are known not to be negative by now, so the casts keep their values.
    // Bytes 8 to 11 of a 12-byte copy pass as 8 + 4 = 12.
    if (static_cast<size_t>(offset) + static_cast<size_t>(size) > store.indices.size()) {
        // A store never filled as indices (or out of range, which GL refused) keeps no copy.
        return;
    }
    std::memcpy(store.indices.data() + offset, data, static_cast<size_t>(size));
}

// Has to accompany each deletion of a buffer name. The version goes up as well, because a proof
// may rest on the size of the buffer that is going.
void forgetBuffer(GLuint buffer) {
    ++s_attributeInputsVersion;
    s_bufferStores.erase(buffer);
}

// Use this in place of a bare glLinkProgram: a new link can change which attributes are active and
// where they sit, and the list would otherwise be stale. The next draw with the program queries it
// again.
void linkProgram(GLuint program) {
    ++s_attributeInputsVersion;
    s_programAttributes.erase(program);
    glLinkProgram(program);
}

// The counterpart of linkProgram for deletion, so a later program with the same name starts
// without a stored attribute list.
void deleteProgram(GLuint program) {
    ++s_attributeInputsVersion;
    s_programAttributes.erase(program);
    glDeleteProgram(program);
}

// The range part of the drawArrays check; first is expected to be 0 or more, which checkDrawArrays
// ensures. A count of 0 reads nothing and passes, and a negative count passes too so that GL can
// raise its own error for it.
GLenum validateDrawArrays(GLint first, GLsizei count) {
    if (count <= 0) {
        return GL_NO_ERROR;
    }
    // Starting at 3 with a count of 6 the last vertex is 3 + 6 - 1 = 8. The cast comes before the
    // sum, so two large 32-bit values cannot overflow.
    return validateAttributes(static_cast<int64_t>(first) + count - 1);
}

// Checks an indexed draw in two stages: the indices must lie inside the index store, and the
// vertices they name must lie inside the attribute buffers. The second stage depends on the first,
// because it reads the indices from the copy.
GLenum validateDrawElements(GLsizei count, GLenum type, GLintptr offset) {
    if (count == 0) {
        return GL_NO_ERROR;
    }
    auto it = s_bufferStores.find(boundBufferName(GL_ELEMENT_ARRAY_BUFFER));
    // Refuses a buffer that was last filled as vertex data, as there is no copy whose indices
    // could be examined.
    if (it == s_bufferStores.end() || !it->second.hasIndices) {
        return GL_INVALID_OPERATION;
    }
    const BufferStore& store = it->second;
    const int64_t elementSize = type == GL_UNSIGNED_BYTE ? 1 : 2;
    // Six 16-bit indices from byte 12 end at 12 + 2 * 5 + 2 = 24, so the copy must hold at least
    // 24 bytes.
    if (!rangeFits(offset, elementSize, static_cast<int64_t>(count) - 1, elementSize,
                   static_cast<int64_t>(store.indices.size()))) {
        return GL_INVALID_OPERATION;
    }
    // The largest index alone decides: if that vertex fits in each buffer, the smaller ones do
    // too.
    return validateAttributes(largestIndex(store.indices.data() + offset, count, type));
}

// The complete check before glDrawArrays: the error code to raise, or GL_NO_ERROR. A bad value is
// reported ahead of a missing program, so a call with both faults gives GL_INVALID_VALUE.
GLenum checkDrawArrays(GLint first, GLsizei count) {
    if (first < 0) {
        return GL_INVALID_VALUE;
    }
    if (!hasCurrentProgram()) {
        return GL_INVALID_OPERATION;
    }
    return validateDrawArrays(first, count);
}

// The complete check before glDrawElements, in the order enum, value, operation. The later steps
// lean on the earlier ones: the type test leaves sizes of 1 and 2, and the sign test gives the
// range check a usable offset.
GLenum checkDrawElements(GLsizei count, GLenum type, GLintptr offset) {
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT) {
        return GL_INVALID_ENUM;
    }
    if (count < 0 || offset < 0) {
        return GL_INVALID_VALUE;
    }
    // 16-bit indices must start at an even byte: offset 3 gives 3 % 2 = 1 and is refused, while
    // any offset is fine for bytes. The type test above has already excluded a divisor of 0.
    if (offset % componentBytes(type) != 0 || !hasCurrentProgram() || boundBufferName(GL_ELEMENT_ARRAY_BUFFER) == 0) {
        return GL_INVALID_OPERATION;
    }
    return validateDrawElements(count, type, offset);
}

// The WebGL rules for an attribute pointer. Three floats with stride 20 and offset 12 pass; stride
// 18 fails, as 18 % 4 leaves 2. The offset is not compared with the buffer's size here, since the
// buffer can still be refilled before a draw.
GLenum checkVertexAttribPointer(GLenum type, GLsizei stride, GLintptr offset) {
    const GLint align = componentBytes(type);
    // Must stay ahead of the modulo tests below, which divide by align.
    if (align == 0) {
        return GL_INVALID_ENUM;
    }
    // 255 is the largest stride WebGL allows. Refusing negative strides here is also what the
    // proof in validateAttributes builds on: a higher vertex then lies at a higher address.
    if (stride < 0 || stride > 255 || offset < 0) {
        return GL_INVALID_VALUE;
    }
    if (stride % align != 0 || offset % align != 0) {
        return GL_INVALID_OPERATION;
    }
    // Without an array buffer GL would take the offset as a client-memory address.
    if (boundBufferName(GL_ARRAY_BUFFER) == 0) {
        return GL_INVALID_OPERATION;
    }
    return GL_NO_ERROR;
}

} // namespace webgl

// ---- getError ---------------------------------------------------------------------------------

static bool JSB_glGetError(se::State& s) {
    WEBGL_ARGS(s);
    GLenum result = __glErrorCode;
    // One error is handed out for each call. If GL holds an error of its own as well, it stays
    // there and comes out at the next call.
    if (result != GL_NO_ERROR) {
        __glErrorCode = GL_NO_ERROR;
    } else {
        result = glGetError();
    }
    s.rval().setUint32(result);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetError)

// ---- render state -----------------------------------------------------------------------------

WEBGL_FORWARD(JSB_glBlendColor, glBlendColor,
              "glBlendColor((GLclampf)arg0 , (GLclampf)arg1 , (GLclampf)arg2 , (GLclampf)arg3 )")
WEBGL_FORWARD(JSB_glClear, glClear, "glClear((GLbitfield)arg0)")
WEBGL_FORWARD(JSB_glClearColor, glClearColor,
              "glClearColor((GLclampf)arg0 , (GLclampf)arg1 , (GLclampf)arg2 , (GLclampf)arg3 )")
WEBGL_FORWARD(JSB_glClearDepthf, glClearDepthf, "glClearDepthf((GLclampf)arg0 )")
WEBGL_FORWARD(JSB_glClearStencil, glClearStencil, "glClearStencil((GLint)arg0 )")
WEBGL_FORWARD(JSB_glColorMask, glColorMask,
              "glColorMask((GLboolean)arg0 , (GLboolean)arg1 , (GLboolean)arg2 , (GLboolean)arg3 )")
WEBGL_FORWARD(JSB_glCullFace, glCullFace, "glCullFace((GLenum)arg0 )")
WEBGL_FORWARD(JSB_glDepthFunc, glDepthFunc, "glDepthFunc((GLenum)arg0 )")
WEBGL_FORWARD(JSB_glDepthMask, glDepthMask, "glDepthMask((GLboolean)arg0 )")
WEBGL_FORWARD(JSB_glDisable, glDisable, "glDisable((GLenum)arg0 )")
WEBGL_FORWARD(JSB_glFrontFace, glFrontFace, "glFrontFace((GLenum)arg0 )")
WEBGL_FORWARD(JSB_glHint, glHint, "glHint((GLenum)arg0 , (GLenum)arg1 )")
WEBGL_FORWARD(JSB_glLineWidth, glLineWidth, "glLineWidth((GLfloat)arg0 )")
WEBGL_FORWARD(JSB_glPolygonOffset, glPolygonOffset, "glPolygonOffset((GLfloat)arg0 , (GLfloat)arg1 )")
WEBGL_FORWARD(JSB_glSampleCoverage, glSampleCoverage, "glSampleCoverage((GLclampf)arg0 , (GLboolean)arg1 )")
WEBGL_FORWARD(JSB_glScissor, velamo::vlScissor, "vlScissor((GLint)arg0 , (GLint)arg1 , (GLsizei)arg2 , (GLsizei)arg3 )")
WEBGL_FORWARD(JSB_glStencilFunc, glStencilFunc, "glStencilFunc((GLenum)arg0 , (GLint)arg1 , (GLuint)arg2 )")
WEBGL_FORWARD(JSB_glStencilFuncSeparate, glStencilFuncSeparate,
              "glStencilFuncSeparate((GLenum)arg0 , (GLenum)arg1 , (GLint)arg2 , (GLuint)arg3 )")
WEBGL_FORWARD(JSB_glStencilMask, glStencilMask, "glStencilMask((GLuint)arg0 )")
WEBGL_FORWARD(JSB_glStencilMaskSeparate, glStencilMaskSeparate, "glStencilMaskSeparate((GLenum)arg0 , (GLuint)arg1 )")
WEBGL_FORWARD(JSB_glStencilOp, glStencilOp, "glStencilOp((GLenum)arg0 , (GLenum)arg1 , (GLenum)arg2 )")
WEBGL_FORWARD(JSB_glStencilOpSeparate, glStencilOpSeparate,
              "glStencilOpSeparate((GLenum)arg0 , (GLenum)arg1 , (GLenum)arg2 , (GLenum)arg3 )")
WEBGL_FORWARD(JSB_glViewport, velamo::vlViewport, "vlViewport((GLint)arg0 , (GLint)arg1, (GLsizei)arg2 , (GLsizei)arg3)")
WEBGL_FORWARD(JSB_glFinish, glFinish, "glFinish( )")
WEBGL_FORWARD(JSB_glFlush, glFlush, "glFlush( )")
WEBGL_FORWARD(JSB_glReleaseShaderCompiler, glReleaseShaderCompiler, "glReleaseShaderCompiler( )")

namespace {

// The three equations of WebGL 1. Others that a driver may know, such as minimum and maximum, are
// refused here and do not reach GL.
bool isBlendMode(GLenum mode) {
    return mode == GL_FUNC_ADD || mode == GL_FUNC_SUBTRACT || mode == GL_FUNC_REVERSE_SUBTRACT;
}

// WebGL forbids mixing a constant-colour factor with a constant-alpha one.
bool mixesConstantFactors(GLenum a, GLenum b) {
    // The two groups are tested in both orders, since the pair is equally forbidden when source
    // and destination are swapped.
    auto isColor = [](GLenum f) { return f == GL_CONSTANT_COLOR || f == GL_ONE_MINUS_CONSTANT_COLOR; };
    auto isAlpha = [](GLenum f) { return f == GL_CONSTANT_ALPHA || f == GL_ONE_MINUS_CONSTANT_ALPHA; };
    return (isColor(a) && isAlpha(b)) || (isAlpha(a) && isColor(b));
}

bool isEnableCap(GLenum cap) {
    switch (cap) {
    case GL_BLEND:
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_DITHER:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
    case GL_SAMPLE_COVERAGE:
    case GL_SCISSOR_TEST:
    case GL_STENCIL_TEST:
        return true;
    default:
        return false;
    }
}

// The WebGL checks of the render-state calls: 0, or the code to leave pending.
GLenum blendEquationError(GLenum mode) { return isBlendMode(mode) ? GL_NO_ERROR : GL_INVALID_ENUM; }
// One bad mode is enough to refuse the call, so GL does not end up with half of the pair changed.
GLenum blendEquationSeparateError(GLenum rgb, GLenum alpha) {
    return isBlendMode(rgb) && isBlendMode(alpha) ? GL_NO_ERROR : GL_INVALID_ENUM;
}
// Covers just the rule that WebGL adds to GL. Unknown factors are left for GL itself to report.
GLenum blendFuncError(GLenum sfactor, GLenum dfactor) {
    return mixesConstantFactors(sfactor, dfactor) ? GL_INVALID_OPERATION : GL_NO_ERROR;
}
// The rule concerns the colour factors alone. The alpha factors appear in the signature because
// the check takes the same arguments as the GL call.
GLenum blendFuncSeparateError(GLenum srcRGB, GLenum dstRGB, GLenum /*srcAlpha*/, GLenum /*dstAlpha*/) {
    return blendFuncError(srcRGB, dstRGB);
}
// WebGL refuses a reversed range that plain GL would accept. Equal values pass; a NaN makes the
// comparison false and is refused.
GLenum depthRangeError(GLfloat zNear, GLfloat zFar) { return zNear <= zFar ? GL_NO_ERROR : GL_INVALID_OPERATION; }

} // namespace

// Each of these pairs a GL function with a check of the same parameter list, which decides from
// the converted arguments whether the call goes on to GL.
WEBGL_FORWARD_CHECKED(JSB_glBlendEquation, glBlendEquation, blendEquationError, "glBlendEquation((GLenum)arg0 )")
WEBGL_FORWARD_CHECKED(JSB_glBlendEquationSeparate, glBlendEquationSeparate, blendEquationSeparateError,
                      "glBlendEquationSeparate((GLenum)arg0 , (GLenum)arg1 )")
WEBGL_FORWARD_CHECKED(JSB_glBlendFunc, glBlendFunc, blendFuncError, "glBlendFunc((GLenum)arg0 , (GLenum)arg1 )")
WEBGL_FORWARD_CHECKED(JSB_glBlendFuncSeparate, glBlendFuncSeparate, blendFuncSeparateError,
                      "glBlendFuncSeparate((GLenum)arg0 , (GLenum)arg1 , (GLenum)arg2 , (GLenum)arg3 )")
WEBGL_FORWARD_CHECKED(JSB_glDepthRangef, glDepthRangef, depthRangeError, "glDepthRangef((GLclampf)arg0 , (GLclampf)arg1 )")

static bool JSB_glEnable(se::State& s) {
    // The count is checked separately, because the next line reads args()[0] before the arguments
    // are converted.
    WEBGL_ARGC_CHECK(s, 1);
    // A null or undefined capability is treated as a bad enum, the way WebGL does it, and not as a
    // failed conversion.
    WEBGL_VALIDATE(!s.args()[0].isNullOrUndefined(), GL_INVALID_ENUM);
    GLenum cap = 0;
    WEBGL_ARGS(s, cap);
    WEBGL_VALIDATE(isEnableCap(cap), GL_INVALID_ENUM);
    WEBGL_GL_CHECKED_AS("glEnable((GLenum)arg0 )", glEnable(cap));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glEnable)

static bool JSB_glIsEnabled(se::State& s) {
    GLenum cap = 0;
    WEBGL_ARGS(s, cap);
    s.rval().setBoolean(glIsEnabled(cap) != 0);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glIsEnabled)

// ---- object classes: create, delete, is ----------------------------------------------------------

using webgl::nameOf;

namespace {

// Wraps a new record of class R for `id` in a script object of `cls`, which becomes the result.
template <typename R>
void wrapRecord(se::State& s, se::Class* cls, GLuint id) {
    se::Object* obj = se::Object::createObjectWithClass(cls);
    // The object becomes the call's result before anything is attached to it.
    s.rval().setObject(obj);
    // A copy of the name for scripts to read. The native code works from the record's own _id,
    // which is also the one that a delete resets.
    obj->setProperty("_id", se::Value(static_cast<int32_t>(id)));
    // Links the new record to the script object; the class's finalizer later gives it back through
    // finalizeRecord. The constructor has by then entered it in the map of its kind.
    obj->setPrivateData(new R(id));
    // The caller's reference from createObjectWithClass is dropped by the object's finalization.
}

} // namespace

// Generates a create function for the kinds whose GL call has the form glGenX(1, &id). Programs
// and shaders are created by calls that return the name, so they are written out below.
#define WEBGL_CREATE(NAME, R, CLS, GEN_TEXT, GEN)        \
    static bool NAME(se::State& s) {                     \
        WEBGL_ARGS(s);                                   \
        GLuint id = 0;                                   \
        WEBGL_GL_CHECKED_AS(GEN_TEXT, GEN(1, &id));      \
        wrapRecord<R>(s, CLS, id);                       \
        return true;                                     \
    }                                                    \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// The record type and the script class must name the same kind: toRecord trusts the class when it
// casts the private data to the record type.
WEBGL_CREATE(JSB_glCreateTexture, WebGLTexture, __jsb_WebGLTexture_class, "glGenTextures(1, &texture)", glGenTextures)
WEBGL_CREATE(JSB_glCreateBuffer, WebGLBuffer, __jsb_WebGLBuffer_class, "glGenBuffers(1, &buffer)", glGenBuffers)
WEBGL_CREATE(JSB_glCreateRenderbuffer, WebGLRenderbuffer, __jsb_WebGLRenderbuffer_class,
             "glGenRenderbuffers(1, &renderbuffer)", glGenRenderbuffers)
WEBGL_CREATE(JSB_glCreateFramebuffer, WebGLFramebuffer, __jsb_WebGLFramebuffer_class,
             "glGenFramebuffers(1, &framebuffer)", glGenFramebuffers)

static bool JSB_glCreateProgram(se::State& s) {
    WEBGL_ARGS(s);
    // If GL could not make a program the name is 0. The script still gets an object, but its
    // record is not entered in the map.
    wrapRecord<WebGLProgram>(s, __jsb_WebGLProgram_class, glCreateProgram());
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glCreateProgram)

static bool JSB_glCreateShader(se::State& s) {
    GLenum type = 0;
    WEBGL_ARGS(s, type);
    // Tested before glCreateShader, so a bad type creates neither a GL object nor a record.
    WEBGL_VALIDATE(type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER, GL_INVALID_ENUM);
    const GLuint id = glCreateShader(type);
    wrapRecord<WebGLShader>(s, __jsb_WebGLShader_class, id);
    // Stored under the GL name, so JSB_glDeleteShader and the finalizer can find the entry without
    // knowing the script object.
    __shaders.emplace(id, se::Value(s.rval().toObject(), true));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glCreateShader)

static void deleteBufferName(GLuint id) {
    // The same pairing as in the destructor path: a buffer name is not deleted without dropping
    // its mirror.
    webgl::forgetBuffer(id);
    velamo::vlDeleteBuffers(1, &id);
}
// GL deletes textures and renderbuffers through an array. These wrappers give them the single-name
// form that WEBGL_DELETE expects.
static void deleteTextureName(GLuint id) { glDeleteTextures(1, &id); }
static void deleteRenderbufferName(GLuint id) { glDeleteRenderbuffers(1, &id); }

// Delete of texture, buffer, renderbuffer and program: GL delete, then the record is neutralised.
#define WEBGL_DELETE(NAME, R, MAP, TEXT, DELETE)                    \
    static bool NAME(se::State& s) {                                \
        R* record = nullptr;                                        \
        WEBGL_ARGS(s, record);                                      \
        const GLuint id = nameOf(record);                           \
        WEBGL_GL_CHECKED_AS(TEXT, DELETE(id));                      \
        safeRemoveElementFromGLObjectMap(MAP, id);                  \
        if (record != nullptr) {                                    \
            record->_id = 0;                                        \
        }                                                           \
        return true;                                                \
    }                                                               \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// Each line ties a kind to its own map. The delete functions for buffers and programs are the ones
// that also clear the draw-check mirrors, so a bare GL delete must not take their place.
WEBGL_DELETE(JSB_glDeleteTextures, WebGLTexture, __webglTextureMap, "glDeleteTextures(1, &id)", deleteTextureName)
WEBGL_DELETE(JSB_glDeleteBuffer, WebGLBuffer, __webglBufferMap, "vlDeleteBuffers(1, &bufferId)", deleteBufferName)
WEBGL_DELETE(JSB_glDeleteRenderbuffer, WebGLRenderbuffer, __webglRenderbufferMap,
             "glDeleteRenderbuffers(1, &renderBufferId)", deleteRenderbufferName)
WEBGL_DELETE(JSB_glDeleteProgram, WebGLProgram, __webglProgramMap, "glDeleteProgram(id)", webgl::deleteProgram)

static bool JSB_glDeleteShader(se::State& s) {
    WebGLShader* record = nullptr;
    WEBGL_ARGS(s, record);
    const GLuint id = nameOf(record);
    WEBGL_GL_CHECKED_AS("glDeleteShader(shaderId)", glDeleteShader(id));
    // The neutral name makes the destructor return early when the script object is finalized
    // later, so the shader is not deleted twice.
    if (record != nullptr) {
        record->_id = 0;
    }
    __shaders.erase(id);
    safeRemoveElementFromGLObjectMap(__webglShaderMap, id);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glDeleteShader)

void webglDeleteFramebufferName(GLuint id) {
    // Asked before the delete, because afterwards GL reports a different binding.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glDeleteFramebuffers(1, &id);
    // GL falls back to framebuffer 0 when the bound one is deleted, and 0 need not be the screen
    // here. Binding through the velamo call restores the screen's framebuffer and lets the state
    // cache see the change.
    if (bound == static_cast<GLint>(id)) {
        velamo::vlBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(__defaultFbo));
    }
}

// WebGL attaches only to framebuffer objects of the script's; the screen's is not one of them.
static bool screenFramebufferBound() {
    // Reads the binding from GL itself, so the answer does not depend on what a cache holds.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return bound == __defaultFbo;
}

namespace webgl {

// The checks before a renderbuffer is attached, also usable by other sources. The bound
// framebuffer is queried last, so a call with a bad enum costs no GL query.
GLenum checkFramebufferRenderbuffer(GLenum target, GLenum attachment) {
    if (target != GL_FRAMEBUFFER) {
        return GL_INVALID_ENUM;
    }
    // Besides the three ES 2.0 attachment points this allows the combined depth-stencil point,
    // which WEBGL_framebufferRenderbuffer splits into two calls.
    if (attachment != GL_COLOR_ATTACHMENT0 && attachment != GL_DEPTH_ATTACHMENT && attachment != GL_STENCIL_ATTACHMENT &&
        attachment != 0x821A) {
        return GL_INVALID_ENUM;
    }
    return screenFramebufferBound() ? GL_INVALID_OPERATION : GL_NO_ERROR;
}

// The same checks for a texture, with two differences: the combined depth-stencil point is not
// accepted, and the level has to be 0.
GLenum checkFramebufferTexture2D(GLenum target, GLenum attachment, GLint level) {
    if (target != GL_FRAMEBUFFER) {
        return GL_INVALID_ENUM;
    }
    if (attachment != GL_COLOR_ATTACHMENT0 && attachment != GL_DEPTH_ATTACHMENT && attachment != GL_STENCIL_ATTACHMENT) {
        return GL_INVALID_ENUM;
    }
    if (level != 0) {
        return GL_INVALID_VALUE;
    }
    return screenFramebufferBound() ? GL_INVALID_OPERATION : GL_NO_ERROR;
}

// Name 0 passes because it means "unbind" or "none" in GL. Other names pass while a live record in
// the map carries them.
bool isScriptObjectName(const WebGLObjectMap& map, GLuint name) { return name == 0 || map.count(name) != 0; }

} // namespace webgl

static bool JSB_glDeleteFramebuffer(se::State& s) {
    WebGLFramebuffer* record = nullptr;
    WEBGL_ARGS(s, record);
    // The screen's framebuffer is never deleted from script.
    if (record == nullptr || record->_id == static_cast<GLuint>(__defaultFbo)) {
        return true;
    }
    // Kept in a local because the removal below resets record->_id.
    const GLuint id = record->_id;
    WEBGL_GL_CHECKED_AS("glDeleteFramebuffers(1, &frameBufferId)", webglDeleteFramebufferName(id));
    safeRemoveElementFromGLObjectMap(__webglFramebufferMap, id);
    // For framebuffers the neutral name is the screen's, so binding this deleted record later
    // selects the screen and not a framebuffer that has reused the number.
    record->_id = static_cast<GLuint>(__defaultFbo);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glDeleteFramebuffer)

// isX: false without a GL call unless the argument is a live-or-deleted record of class R.
#define WEBGL_IS(NAME, R, GLIS)                                                  \
    static bool NAME(se::State& s) {                                             \
        WebGLObject* record = nullptr;                                           \
        WEBGL_ARGS(s, record);                                                   \
        const bool result = dynamic_cast<R*>(record) != nullptr && GLIS(record->_id) == GL_TRUE; \
        s.rval().setBoolean(result);                                             \
        return true;                                                             \
    }                                                                            \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

WEBGL_IS(JSB_glIsTexture, WebGLTexture, glIsTexture)
WEBGL_IS(JSB_glIsBuffer, WebGLBuffer, glIsBuffer)
WEBGL_IS(JSB_glIsRenderbuffer, WebGLRenderbuffer, glIsRenderbuffer)
WEBGL_IS(JSB_glIsFramebuffer, WebGLFramebuffer, glIsFramebuffer)
WEBGL_IS(JSB_glIsProgram, WebGLProgram, glIsProgram)
WEBGL_IS(JSB_glIsShader, WebGLShader, glIsShader)

// The script object is gone; its record goes now during cleanup, else at the end of the frame.
static void finalizeRecord(WebGLObject* record) {
    // The test separates an ordinary garbage collection from the end of the engine. Either way one
    // reference is given up, and the destructor then deletes the GL object if the script has not
    // done so.
    if (se::ScriptEngine::getInstance()->isInCleanup()) {
        record->release();
    } else {
        record->autorelease();
    }
}

// The private data was stored as a record pointer by wrapRecord, so the cast to the common base
// suits each kind and one body serves them all.
#define WEBGL_FINALIZER(NAME)                                                      \
    static bool NAME(se::State& s) {                                               \
        finalizeRecord(static_cast<WebGLObject*>(s.nativeThisObject()));           \
        return true;                                                               \
    }                                                                              \
    SE_FINALIZE_ENTRY(NAME)

// Shaders are missing from this list because their finalizer also has to clear the __shaders
// entry.
WEBGL_FINALIZER(JSB_glTextureFinalize)
WEBGL_FINALIZER(JSB_glBufferFinalize)
WEBGL_FINALIZER(JSB_glRenderbufferFinalize)
WEBGL_FINALIZER(JSB_glFramebufferFinalize)
WEBGL_FINALIZER(JSB_glProgramFinalize)

static bool JSB_glShaderFinalize(se::State& s) {
    auto* record = static_cast<WebGLObject*>(s.nativeThisObject());
    // The name must be read before finalizeRecord, which can destroy the record at once. After an
    // explicit delete _id is 0 and the real entry is already gone.
    __shaders.erase(record->_id);
    finalizeRecord(record);
    return true;
}
SE_FINALIZE_ENTRY(JSB_glShaderFinalize)

// ---- buffers, vertex attributes, draws -------------------------------------------------------

WEBGL_FORWARD_AS(JSB_glBindBuffer, velamo::vlBindBuffer, "vlBindBuffer((GLenum)arg0 , bufferId)", GLenum, WebGLBuffer*)

static bool JSB_glBufferData(se::State& s) {
    // The arguments are read by position below, so their number is settled first.
    WEBGL_ARGC_CHECK(s, 3);
    const auto& args = s.args();
    GLenum target = 0;
    GLenum usage = 0;
    webgl::Bytes bytes;
    // Written out by hand because the second argument has two forms. With ok placed last in each
    // condition, the remaining arguments are still converted after one has failed, and the result
    // is tested once for all three.
    bool ok = webgl::Arg<GLenum>::from(args[0], &target);
    // The store is a byte count or the bytes themselves.
    ok = (args[1].isNumber() ? seval_to_int32(args[1], &bytes.count) : webgl::Arg<webgl::Bytes>::from(args[1], &bytes)) &&
         ok;
    ok = webgl::Arg<GLenum>::from(args[2], &usage) && ok;
    WEBGL_ARGS_CHECK(ok);
    // The target test also protects the mirror, which tells just the two buffer targets apart.
    WEBGL_VALIDATE(isBufferTarget(target), GL_INVALID_ENUM);
    WEBGL_VALIDATE(usage == GL_STREAM_DRAW || usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW, GL_INVALID_ENUM);
    WEBGL_GL_CHECKED_AS("glBufferData((GLenum)arg0 , count, (GLvoid*)arg1 , (GLenum)arg2 )",
                        glBufferData(target, bytes.count, bytes.data, usage));
    // The mirror follows the GL call, so the next draw is measured against the size GL now has.
    webgl::bufferDataChanged(target, bytes.count, bytes.data);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glBufferData)

static bool JSB_glBufferSubData(se::State& s) {
    GLenum target = 0;
    GLint offset = 0;
    webgl::Bytes bytes;
    WEBGL_ARGS(s, target, offset, bytes);
    WEBGL_GL_CHECKED_AS("glBufferSubData((GLenum)arg0 , (GLintptr)arg1 , count, (GLvoid*)arg2 )",
                        glBufferSubData(target, offset, bytes.count, bytes.data));
    // Matters for index buffers: without it the draw check would judge a draw by the old indices
    // while GL uses the new ones.
    webgl::bufferSubDataChanged(target, offset, bytes.count, bytes.data);
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glBufferSubData)

namespace {

// getBufferParameter and getRenderbufferParameter: one integer, null when GL left it negative.
bool integerParameter(se::State& s, const webgl::Site& site, void (*query)(GLenum, GLenum, GLint*), const char* text) {
    GLenum target = 0;
    GLint pname = 0;
    if (!webgl::takeArgs(s, site, target, pname)) {
        return false;
    }
    // No valid answer is negative, so -1 serves as the mark that GL wrote nothing.
    GLint ret = -1;
    query(target, static_cast<GLenum>(pname), &ret);
    // The site comes from the calling binding, so the report names that function and not this
    // shared helper.
    if (!webgl::checkGLError(site.file, site.line, text)) {
        return false;
    }
    if (ret < 0) {
        s.rval().setNull();
    } else {
        s.rval().setInt32(ret);
    }
    return true;
}

} // namespace

static bool JSB_glGetBufferParameter(se::State& s) {
    return integerParameter(s, WEBGL_HERE, glGetBufferParameteriv,
                            "glGetBufferParameteriv((GLenum)target, (GLenum)pname, &ret)");
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetBufferParameter)

WEBGL_FORWARD(JSB_glVertexAttrib1f, glVertexAttrib1f, "glVertexAttrib1f((GLuint)arg0 , (GLfloat)arg1 )")
WEBGL_FORWARD(JSB_glVertexAttrib2f, glVertexAttrib2f, "glVertexAttrib2f((GLuint)arg0 , (GLfloat)arg1 , (GLfloat)arg2 )")
WEBGL_FORWARD(JSB_glVertexAttrib3f, glVertexAttrib3f,
              "glVertexAttrib3f((GLuint)arg0 , (GLfloat)arg1 , (GLfloat)arg2 , (GLfloat)arg3 )")
WEBGL_FORWARD(JSB_glVertexAttrib4f, glVertexAttrib4f,
              "glVertexAttrib4f((GLuint)arg0 , (GLfloat)arg1 , (GLfloat)arg2 , (GLfloat)arg3 , (GLfloat)arg4 )")

namespace {

// vertexAttribNfv: GL reads N floats, so fewer than N is refused rather than read past the array.
template <void (*Fn)(GLuint, const GLfloat*), uint64_t N>
bool vertexAttribVector(se::State& s, const webgl::Site& site, const char* text) {
    // Fn and N are template arguments, so each of the four bindings gets its own copy with the
    // required length built in.
    GLuint index = 0;
    GLData<float> values;
    if (!webgl::takeArgs(s, site, index, values)) {
        return false;
    }
    // An array longer than N is accepted, and GL reads just its first N values: five floats passed
    // to vertexAttrib3fv set three components.
    if (values.count() < N) {
        return webgl::refuse(site, GL_INVALID_VALUE);
    }
    Fn(index, values.data());
    return webgl::checkGLError(site.file, site.line, text);
}

} // namespace

// The braces build the Site inside the generated function, so reports carry the binding's own
// name.
#define WEBGL_VERTEX_ATTRIB_FV(NAME, FN, N, TEXT)                                                          \
    static bool NAME(se::State& s) { return vertexAttribVector<FN, N>(s, {__FILE__, __LINE__, #NAME}, TEXT); } \
    SE_FUNC_ENTRY_WITHOUT_THIS(NAME)

// The number must match the digit in the GL function's name, as it is the only guard on how many
// floats are read.
WEBGL_VERTEX_ATTRIB_FV(JSB_glVertexAttrib1fv, glVertexAttrib1fv, 1, "glVertexAttrib1fv((GLuint)arg0 , (GLfloat*)data.data())")
WEBGL_VERTEX_ATTRIB_FV(JSB_glVertexAttrib2fv, glVertexAttrib2fv, 2, "glVertexAttrib2fv((GLuint)arg0 , (GLfloat*)data.data() )")
WEBGL_VERTEX_ATTRIB_FV(JSB_glVertexAttrib3fv, glVertexAttrib3fv, 3, "glVertexAttrib3fv((GLuint)arg0 , (GLfloat*)data.data())")
WEBGL_VERTEX_ATTRIB_FV(JSB_glVertexAttrib4fv, glVertexAttrib4fv, 4, "glVertexAttrib4fv((GLuint)arg0 , (GLfloat*)data.data())")

static bool JSB_glVertexAttribPointer(se::State& s) {
    GLuint index = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLint stride = 0;
    GLint offset = 0;
    WEBGL_ARGS(s, index, size, type, normalized, stride, offset);
    // Runs before the velamo call, so a refused pointer does not get into the cache that the draw
    // checks read.
    const GLenum pointerError = webgl::checkVertexAttribPointer(type, stride, offset);
    WEBGL_VALIDATE(pointerError == GL_NO_ERROR, pointerError);
    WEBGL_GL_CHECKED_AS("vlVertexAttribPointer((GLuint)arg0 , (GLint)arg1 , (GLenum)arg2 , (GLboolean)arg3 , "
                        "(GLsizei)arg4 , (GLvoid*)(intptr_t)arg5 )",
                        velamo::vlVertexAttribPointer(index, size, type, normalized, stride,
                                                      reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset))));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glVertexAttribPointer)

WEBGL_FORWARD(JSB_glEnableVertexAttribArray, velamo::vlEnableVertexAttribArray, "vlEnableVertexAttribArray((GLuint)arg0 )")
WEBGL_FORWARD(JSB_glDisableVertexAttribArray, velamo::vlDisableVertexAttribArray,
              "vlDisableVertexAttribArray((GLuint)arg0 )")

static bool JSB_glGetVertexAttrib(se::State& s) {
    GLuint index = 0;
    GLenum pname = 0;
    WEBGL_ARGS(s, index, pname);
    if (pname == GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING) {
        GLint buffer = 0;
        WEBGL_GL_CHECKED_AS("glGetVertexAttribiv(index, pname, &buffer)", glGetVertexAttribiv(index, pname, &buffer));
        // GL answers with a number, but WebGL promises the buffer object the script once bound, so
        // the name is looked up. A name without a script object, 0 included, gives null.
        se::Object* obj = webglScriptObjectFor(__webglBufferMap, static_cast<GLuint>(buffer));
        if (obj != nullptr) {
            s.rval().setObject(obj);
        } else {
            s.rval().setNull();
        }
    } else if (pname == GL_CURRENT_VERTEX_ATTRIB) {
        GLfloat values[4] = {0, 0, 0, 0};
        WEBGL_GL_CHECKED_AS("glGetVertexAttribfv(index, pname, vertexAttrib)", glGetVertexAttribfv(index, pname, values));
        // The size is in bytes: four floats make 16. The values are read from the local array, so
        // the typed array has to be made before the function ends.
        se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, values, sizeof values));
        s.rval().setObject(array.get());
    } else {
        GLint value = 0;
        WEBGL_GL_CHECKED_AS("glGetVertexAttribiv(index, pname, &value)", glGetVertexAttribiv(index, pname, &value));
        // GL reports these two flags as integers, while scripts expect true or false. The size,
        // stride and type stay numbers.
        if (pname == GL_VERTEX_ATTRIB_ARRAY_ENABLED || pname == GL_VERTEX_ATTRIB_ARRAY_NORMALIZED) {
            s.rval().setBoolean(value != 0);
        } else {
            s.rval().setInt32(value);
        }
    }
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetVertexAttrib)

static bool JSB_glGetVertexAttribOffset(se::State& s) {
    GLuint index = 0;
    GLenum pname = 0;
    WEBGL_ARGS(s, index, pname);
    // GL_VERTEX_ATTRIB_ARRAY_POINTER is the one name with an offset. For another name the call
    // succeeds without setting a result or asking GL.
    if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
        return true;
    }
    GLvoid* pointer = nullptr;
    WEBGL_GL_CHECKED_AS("glGetVertexAttribPointerv(index, pname, &pointer)", glGetVertexAttribPointerv(index, pname, &pointer));
    // A double holds integers exactly up to 2 to the power of 53, far more than a 32-bit offset
    // needs.
    s.rval().setNumber(static_cast<double>(reinterpret_cast<intptr_t>(pointer)));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetVertexAttribOffset)

static GLenum drawArraysError(GLenum /*mode*/, GLint first, GLsizei count) { return webgl::checkDrawArrays(first, count); }

// The adapter above exists because the check must take the same three arguments as glDrawArrays.
// It ignores the mode, which GL judges itself.
WEBGL_FORWARD_CHECKED(JSB_glDrawArrays, glDrawArrays, drawArraysError,
                      "glDrawArrays((GLenum)arg0 , (GLint)arg1 , (GLsizei)arg2 )")

static bool JSB_glDrawElements(se::State& s) {
    WEBGL_ARGC_CHECK(s, 4);
    GLenum mode = 0;
    GLint count = 0;
    GLenum type = 0;
    GLint offset = 0;
    // Three of the four arguments are converted together; the offset is left out because it
    // follows a looser rule.
    bool ok = webgl::convertArgs(s.args(), mode, count, type);
    // A non-number offset (such as null) is offset 0.
    if (s.args()[3].isNumber()) {
        ok = webgl::Arg<GLint>::from(s.args()[3], &offset) && ok;
    }
    WEBGL_ARGS_CHECK(ok);
    // Everything that could make GL read outside a buffer is settled here, before the offset is
    // turned into a pointer for the call.
    const GLenum drawError = webgl::checkDrawElements(count, type, offset);
    WEBGL_VALIDATE(drawError == GL_NO_ERROR, drawError);
    WEBGL_GL_CHECKED_AS("glDrawElements((GLenum)arg0 , (GLsizei)arg1 , (GLenum)arg2 , (GLvoid*)arg3 )",
                        glDrawElements(mode, count, type, reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset))));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glDrawElements)

// ---- framebuffers and renderbuffers ---------------------------------------------------------------

// Depth-stencil attachment in ES 2.0 terms: the same renderbuffer on both attachment points.
void WEBGL_framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint name) {
    // ES 2.0 has no combined attachment point. Both calls use the same name, so passing 0 clears
    // depth and stencil together.
    if (attachment == 0x821A) {
        glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, renderbufferTarget, name);
        glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, renderbufferTarget, name);
        return;
    }
    glFramebufferRenderbuffer(target, attachment, renderbufferTarget, name);
}

// DEPTH_STENCIL storage is the packed 24/8 format.
void WEBGL_renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
    // Just this one format is translated; others go to GL as they are, and GL reports those it
    // does not know.
    glRenderbufferStorage(target, internalFormat == 0x84F9 ? 0x88F0 : internalFormat, width, height);
}

static bool JSB_glBindFramebuffer(se::State& s) {
    GLenum target = 0;
    WebGLFramebuffer* record = nullptr;
    WEBGL_ARGS(s, target, record);
    // Null means the screen in WebGL. GL would take 0 for it, but the screen's framebuffer can
    // have another name here.
    const GLuint frameBufferId = record != nullptr ? record->_id : static_cast<GLuint>(__defaultFbo);
    WEBGL_VALIDATE(target == GL_FRAMEBUFFER, GL_INVALID_ENUM);
    WEBGL_GL_CHECKED_AS("vlBindFramebuffer((GLenum)arg0 , frameBufferId)", velamo::vlBindFramebuffer(target, frameBufferId));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glBindFramebuffer)

WEBGL_FORWARD_AS(JSB_glBindRenderbuffer, glBindRenderbuffer, "glBindRenderbuffer((GLenum)arg0, renderBufferId)", GLenum,
                 WebGLRenderbuffer*)

static bool JSB_glFramebufferRenderbuffer(se::State& s) {
    GLenum target = 0;
    GLenum attachment = 0;
    GLenum renderbufferTarget = 0;
    WebGLRenderbuffer* record = nullptr;
    WEBGL_ARGS(s, target, attachment, renderbufferTarget, record);
    // Done before GL is called, so the screen's framebuffer cannot have its attachments replaced
    // by a script.
    const GLenum attachError = webgl::checkFramebufferRenderbuffer(target, attachment);
    WEBGL_VALIDATE(attachError == GL_NO_ERROR, attachError);
    const GLuint renderBufferId = nameOf(record);
    WEBGL_GL_CHECKED_AS("WEBGL_framebufferRenderbuffer((GLenum)arg0 , (GLenum)arg1 , (GLenum)arg2 , renderBufferId)",
                        WEBGL_framebufferRenderbuffer(target, attachment, renderbufferTarget, renderBufferId));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glFramebufferRenderbuffer)

static bool JSB_glFramebufferTexture2D(se::State& s) {
    GLenum target = 0;
    GLenum attachment = 0;
    GLenum textarget = 0;
    WebGLTexture* record = nullptr;
    GLint level = 0;
    WEBGL_ARGS(s, target, attachment, textarget, record, level);
    const GLenum attachError = webgl::checkFramebufferTexture2D(target, attachment, level);
    WEBGL_VALIDATE(attachError == GL_NO_ERROR, attachError);
    const GLuint textureId = nameOf(record);
    // The constant 0 is the level: the check above has refused every other value.
    WEBGL_GL_CHECKED_AS("glFramebufferTexture2D((GLenum)arg0 , (GLenum)arg1 , (GLenum)arg2 , textureId , (GLint)arg4 )",
                        glFramebufferTexture2D(target, attachment, textarget, textureId, 0));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glFramebufferTexture2D)

static bool JSB_glCheckFramebufferStatus(se::State& s) {
    GLenum target = 0;
    WEBGL_ARGS(s, target);
    // Set before the target is tested, so a refused call still gives the script the number 0 and
    // not undefined.
    s.rval().setUint32(0);
    WEBGL_VALIDATE(target == GL_FRAMEBUFFER, GL_INVALID_ENUM);
    s.rval().setUint32(glCheckFramebufferStatus(target));
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glCheckFramebufferStatus)

WEBGL_FORWARD(JSB_glRenderbufferStorage, WEBGL_renderbufferStorage,
              "WEBGL_renderbufferStorage((GLenum)arg0 , (GLenum)arg1 , (GLsizei)arg2 , (GLsizei)arg3)")

static bool JSB_glGetFramebufferAttachmentParameter(se::State& s) {
    GLenum target = 0;
    GLenum attachment = 0;
    GLenum pname = 0;
    WEBGL_ARGS(s, target, attachment, pname);
    GLint value = 0;
    WEBGL_VALIDATE(target == GL_FRAMEBUFFER, GL_INVALID_ENUM);
    // The four attachment parameters have consecutive values in GL, so two comparisons cover them.
    WEBGL_VALIDATE(pname >= GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE && pname <= GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE,
                   GL_INVALID_ENUM);
    WEBGL_GL_CHECKED_AS("glGetFramebufferAttachmentParameteriv(target, attachment, pname, &param)",
                        glGetFramebufferAttachmentParameteriv(target, attachment, pname, &value));
    // The object type, texture level and cube face are plain numbers. The object name needs more
    // work, because a script expects the object itself.
    if (pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        s.rval().setInt32(value);
        return true;
    }
    // Texture and renderbuffer names are counted separately, so number 5 can exist as both. The
    // attachment's type says in which map to look.
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    const WebGLObjectMap* map = type == GL_RENDERBUFFER ? &__webglRenderbufferMap
                                : type == GL_TEXTURE    ? &__webglTextureMap
                                                        : nullptr;
    if (map == nullptr) {
        // Three outcomes for a name: one that no record carries is returned as a number, one with
        // a living script object as that object, and one whose record has no script object as
        // null.
        s.rval().setNull();
    } else if (map->count(static_cast<GLuint>(value)) == 0) {
        s.rval().setInt32(value);
    } else if (se::Object* obj = webglScriptObjectFor(*map, static_cast<GLuint>(value))) {
        s.rval().setObject(obj);
    } else {
        s.rval().setNull();
    }
    return true;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetFramebufferAttachmentParameter)

static bool JSB_glGetRenderbufferParameter(se::State& s) {
    return integerParameter(s, WEBGL_HERE, glGetRenderbufferParameteriv,
                            "glGetRenderbufferParameteriv((GLenum)target, (GLenum)pname, &ret)");
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glGetRenderbufferParameter)

// ---- registration -----------------------------------------------------------------------------

namespace {

// Holds a name's place in the documented order until its own source defines it.
bool JSB_glNotRegistered(se::State& s) {
    (void)s;
    // Reached when a script calls a name whose placeholder was not replaced during registration.
    // The false makes the call fail visibly instead of doing nothing.
    std::fprintf(stderr, "WebGL function not registered\n");
    std::fflush(stderr);
    return false;
}
SE_FUNC_ENTRY_WITHOUT_THIS(JSB_glNotRegistered)

#define WEBGL_FN(name, native) {name, native##Registry}
#define WEBGL_OTHER(name) {name, JSB_glNotRegisteredRegistry}

struct FunctionEntry {
    // The property name under which scripts find the function on the context.
    const char* name;
    // The engine-level callback that the SE_FUNC_ENTRY macros generate for a binding, not the
    // binding itself.
    v8::FunctionCallback callback;
};

// The order of the rows is the order in which the names are defined. WEBGL_FN rows point to
// bindings in this source; WEBGL_OTHER rows hold a place for the register_webgl_ functions called
// during registration.
const FunctionEntry kFunctions[] = {
    WEBGL_OTHER("getSupportedExtensions"), WEBGL_OTHER("activeTexture"), WEBGL_OTHER("attachShader"),
    WEBGL_OTHER("bindAttribLocation"), WEBGL_FN("bindBuffer", JSB_glBindBuffer),
    WEBGL_FN("bindFramebuffer", JSB_glBindFramebuffer), WEBGL_FN("bindRenderbuffer", JSB_glBindRenderbuffer),
    WEBGL_OTHER("bindTexture"), WEBGL_FN("blendColor", JSB_glBlendColor), WEBGL_FN("blendEquation", JSB_glBlendEquation),
    WEBGL_FN("blendEquationSeparate", JSB_glBlendEquationSeparate), WEBGL_FN("blendFunc", JSB_glBlendFunc),
    WEBGL_FN("blendFuncSeparate", JSB_glBlendFuncSeparate), WEBGL_FN("bufferData", JSB_glBufferData),
    WEBGL_FN("bufferSubData", JSB_glBufferSubData), WEBGL_FN("checkFramebufferStatus", JSB_glCheckFramebufferStatus),
    WEBGL_FN("clear", JSB_glClear), WEBGL_FN("clearColor", JSB_glClearColor), WEBGL_FN("clearDepth", JSB_glClearDepthf),
    WEBGL_FN("clearStencil", JSB_glClearStencil), WEBGL_FN("colorMask", JSB_glColorMask), WEBGL_OTHER("compileShader"),
    WEBGL_OTHER("compressedTexImage2D"), WEBGL_OTHER("compressedTexSubImage2D"), WEBGL_OTHER("copyTexImage2D"),
    WEBGL_OTHER("copyTexSubImage2D"), WEBGL_FN("createProgram", JSB_glCreateProgram),
    WEBGL_FN("createShader", JSB_glCreateShader), WEBGL_FN("cullFace", JSB_glCullFace),
    WEBGL_FN("deleteBuffer", JSB_glDeleteBuffer), WEBGL_FN("deleteFramebuffer", JSB_glDeleteFramebuffer),
    WEBGL_FN("deleteProgram", JSB_glDeleteProgram), WEBGL_FN("deleteRenderbuffer", JSB_glDeleteRenderbuffer),
    WEBGL_FN("deleteShader", JSB_glDeleteShader), WEBGL_FN("deleteTexture", JSB_glDeleteTextures),
    WEBGL_FN("depthFunc", JSB_glDepthFunc), WEBGL_FN("depthMask", JSB_glDepthMask),
    WEBGL_FN("depthRange", JSB_glDepthRangef), WEBGL_OTHER("detachShader"), WEBGL_FN("disable", JSB_glDisable),
    WEBGL_FN("disableVertexAttribArray", JSB_glDisableVertexAttribArray), WEBGL_FN("drawArrays", JSB_glDrawArrays),
    WEBGL_FN("drawElements", JSB_glDrawElements), WEBGL_FN("enable", JSB_glEnable),
    WEBGL_FN("enableVertexAttribArray", JSB_glEnableVertexAttribArray), WEBGL_FN("finish", JSB_glFinish),
    WEBGL_FN("flush", JSB_glFlush), WEBGL_FN("framebufferRenderbuffer", JSB_glFramebufferRenderbuffer),
    WEBGL_FN("framebufferTexture2D", JSB_glFramebufferTexture2D), WEBGL_FN("frontFace", JSB_glFrontFace),
    WEBGL_FN("createBuffer", JSB_glCreateBuffer), WEBGL_FN("createFramebuffer", JSB_glCreateFramebuffer),
    WEBGL_FN("createRenderbuffer", JSB_glCreateRenderbuffer), WEBGL_FN("createTexture", JSB_glCreateTexture),
    WEBGL_OTHER("generateMipmap"), WEBGL_OTHER("getActiveAttrib"), WEBGL_OTHER("getActiveUniform"),
    WEBGL_OTHER("getAttachedShaders"), WEBGL_OTHER("getAttribLocation"), WEBGL_FN("getError", JSB_glGetError),
    WEBGL_OTHER("getProgramInfoLog"), WEBGL_OTHER("getProgramParameter"), WEBGL_OTHER("getShaderInfoLog"),
    WEBGL_OTHER("getShaderSource"), WEBGL_OTHER("getShaderParameter"), WEBGL_OTHER("getTexParameter"),
    WEBGL_FN("getFramebufferAttachmentParameter", JSB_glGetFramebufferAttachmentParameter),
    WEBGL_OTHER("getUniformLocation"), WEBGL_OTHER("getUniform"), WEBGL_FN("hint", JSB_glHint),
    WEBGL_FN("isBuffer", JSB_glIsBuffer), WEBGL_FN("isEnabled", JSB_glIsEnabled),
    WEBGL_FN("isFramebuffer", JSB_glIsFramebuffer), WEBGL_FN("isProgram", JSB_glIsProgram),
    WEBGL_FN("isRenderbuffer", JSB_glIsRenderbuffer), WEBGL_FN("isShader", JSB_glIsShader),
    WEBGL_FN("isTexture", JSB_glIsTexture), WEBGL_FN("lineWidth", JSB_glLineWidth), WEBGL_OTHER("linkProgram"),
    WEBGL_OTHER("pixelStorei"), WEBGL_FN("polygonOffset", JSB_glPolygonOffset), WEBGL_OTHER("readPixels"),
    WEBGL_FN("releaseShaderCompiler", JSB_glReleaseShaderCompiler),
    WEBGL_FN("renderbufferStorage", JSB_glRenderbufferStorage), WEBGL_FN("sampleCoverage", JSB_glSampleCoverage),
    WEBGL_FN("scissor", JSB_glScissor), WEBGL_OTHER("shaderSource"), WEBGL_FN("stencilFunc", JSB_glStencilFunc),
    WEBGL_FN("stencilFuncSeparate", JSB_glStencilFuncSeparate), WEBGL_FN("stencilMask", JSB_glStencilMask),
    WEBGL_FN("stencilMaskSeparate", JSB_glStencilMaskSeparate), WEBGL_FN("stencilOp", JSB_glStencilOp),
    WEBGL_FN("stencilOpSeparate", JSB_glStencilOpSeparate), WEBGL_OTHER("texImage2D"), WEBGL_OTHER("texParameterf"),
    WEBGL_OTHER("texParameteri"), WEBGL_OTHER("texSubImage2D"), WEBGL_OTHER("uniform1f"), WEBGL_OTHER("uniform1fv"),
    WEBGL_OTHER("uniform1i"), WEBGL_OTHER("uniform1iv"), WEBGL_OTHER("uniform2f"), WEBGL_OTHER("uniform2fv"),
    WEBGL_OTHER("uniform2i"), WEBGL_OTHER("uniform2iv"), WEBGL_OTHER("uniform3f"), WEBGL_OTHER("uniform3fv"),
    WEBGL_OTHER("uniform3i"), WEBGL_OTHER("uniform3iv"), WEBGL_OTHER("uniform4f"), WEBGL_OTHER("uniform4fv"),
    WEBGL_OTHER("uniform4i"), WEBGL_OTHER("uniform4iv"), WEBGL_OTHER("uniformMatrix2fv"),
    WEBGL_OTHER("uniformMatrix3fv"), WEBGL_OTHER("uniformMatrix4fv"), WEBGL_OTHER("useProgram"),
    WEBGL_OTHER("validateProgram"), WEBGL_FN("vertexAttrib1f", JSB_glVertexAttrib1f),
    WEBGL_FN("vertexAttrib1fv", JSB_glVertexAttrib1fv), WEBGL_FN("vertexAttrib2f", JSB_glVertexAttrib2f),
    WEBGL_FN("vertexAttrib2fv", JSB_glVertexAttrib2fv), WEBGL_FN("vertexAttrib3f", JSB_glVertexAttrib3f),
    WEBGL_FN("vertexAttrib3fv", JSB_glVertexAttrib3fv), WEBGL_FN("vertexAttrib4f", JSB_glVertexAttrib4f),
    WEBGL_FN("vertexAttrib4fv", JSB_glVertexAttrib4fv), WEBGL_FN("vertexAttribPointer", JSB_glVertexAttribPointer),
    WEBGL_FN("getVertexAttrib", JSB_glGetVertexAttrib), WEBGL_FN("getVertexAttribOffset", JSB_glGetVertexAttribOffset),
    WEBGL_FN("viewport", JSB_glViewport), WEBGL_OTHER("getParameter"), WEBGL_OTHER("getShaderPrecisionFormat"),
    WEBGL_FN("getBufferParameter", JSB_glGetBufferParameter),
    WEBGL_FN("getRenderbufferParameter", JSB_glGetRenderbufferParameter), WEBGL_OTHER("_flushCommands"),
};
// Stops the build when a row is lost or added by accident. A deliberate change to the table has to
// change this number too.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 135, "the context has 135 functions");

// Creates and installs one script class. The parent prototype is what makes a WebGLTexture an
// instance of WebGLObject for scripts; null gives a class without a parent.
se::Class* makeRecordClass(const char* name, se::Object* global, se::Object* parentProto, se::Class::FinalizeFunc fin) {
    se::Class* cls = se::Class::create(name, global, parentProto, nullptr);
    // The classes without a finalizer, WebGLObject and WebGLActiveInfo, are not given a native
    // record in this source. The finalizer has to be set before install.
    if (fin != nullptr) {
        cls->defineFinalizeFunction(fin);
    }
    cls->install();
    return cls;
}

// Before the VM's objects are finalized: GL only flags the current program for deletion (and the
// shaders attached to it), so it would outlive the VM and stay current in the next one.
void releaseContextForCleanup() {
    // The map holds script values, so it must be empty before the engine that owns those values
    // goes away.
    __shaders.clear();
    velamo::vlUseProgram(0);
    // Program names may be handed out again after a restart, and the lists of this run must not be
    // taken for theirs. Raising the version makes the stored draw proof lapse for the same reason.
    s_programAttributes.clear();
    ++s_attributeInputsVersion;
}

// The `__gl` the global registration made is empty, and no script has run since: it is replaced
// by an instance of the same class made with every function at once, which keeps them fast.
void replaceContextObject(se::Object* global, const WebGLContextFunctions& functions) {
    // The class is taken from the existing object, so the new context is of the same class as the
    // one it replaces.
    se::Object* context = functions.createContext(__glObj->_getClass());
    // On failure the old object stays in place and both __gl and __glObj remain valid, but it has
    // none of the functions.
    if (context == nullptr) {
        std::fprintf(stderr, "JSB_register_opengl: the WebGL context could not be made\n");
        std::fflush(stderr);
        return;
    }
    // The global property is moved to the new object before the old reference is given up, so __gl
    // refers to a live object throughout. __glObj takes over the reference that createContext
    // returned.
    global->setProperty("__gl", se::Value(context));
    __glObj->decRef();
    __glObj = context;
}

} // namespace

bool JSB_register_opengl(se::Object* global) {
    // Must come before anything binds another framebuffer, since whatever is bound now is taken
    // for the screen from here on. The neutral name of framebuffer records depends on it too.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &__defaultFbo);
    __jsb_WebGLObject_class = makeRecordClass("WebGLObject", global, nullptr, nullptr);
    // The base class has to exist first, because its prototype is the parent of the six record
    // classes below.
    se::Object* proto = __jsb_WebGLObject_class->getProto();
    __jsb_WebGLTexture_class = makeRecordClass("WebGLTexture", global, proto, JSB_glTextureFinalizeRegistry);
    __jsb_WebGLProgram_class = makeRecordClass("WebGLProgram", global, proto, JSB_glProgramFinalizeRegistry);
    __jsb_WebGLBuffer_class = makeRecordClass("WebGLBuffer", global, proto, JSB_glBufferFinalizeRegistry);
    __jsb_WebGLRenderbuffer_class =
        makeRecordClass("WebGLRenderbuffer", global, proto, JSB_glRenderbufferFinalizeRegistry);
    __jsb_WebGLFramebuffer_class =
        makeRecordClass("WebGLFramebuffer", global, proto, JSB_glFramebufferFinalizeRegistry);
    __jsb_WebGLShader_class = makeRecordClass("WebGLShader", global, proto, JSB_glShaderFinalizeRegistry);
    __jsb_WebGLActiveInfo_class = makeRecordClass("WebGLActiveInfo", global, nullptr, nullptr);

    // Collects the functions before any object exists, so the context can be created with the full
    // set in one step.
    WebGLContextFunctions functions;
    for (const FunctionEntry& entry : kFunctions) {
        functions.defineFunction(entry.name, entry.callback);
    }
    // These four calls supply the functions for the names held by placeholders. They have to run
    // after the table, which fixes the order, and before the context is made from the collection.
    register_webgl_textures(&functions);
    register_webgl_programs(&functions);
    register_webgl_queries(&functions);
    register_webgl_commands(&functions);
    // From here on __gl is the finished context, so a script should not have kept the earlier
    // object.
    replaceContextObject(global, functions);

    // The hook runs while the script engine still exists, which it needs in order to drop the
    // shader values and unbind the program.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(releaseContextForCleanup);
    return true;
}
