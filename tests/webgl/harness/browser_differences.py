"""Where the runtime answers otherwise than a browser on purpose: (scene, label) → both answers.

Every entry is a documented choice of the binding; the comparison asserts both sides exactly, so
an entry that stops holding (on either side) fails as loudly as an unlisted difference.
"""

INVALID_ENUM, INVALID_VALUE, INVALID_OPERATION = 0x500, 0x501, 0x502


def _entry(ours, browser, why):
    return {"ours": ours, "browser": browser, "why": why}


BROWSER_DIFFERENCES = {
    # One pending code: a later refusal replaces an earlier one, and a read clears it.
    ("departures", "two refusals: first read"): _entry(
        INVALID_OPERATION, INVALID_ENUM, "one pending error code, the last refusal's"),
    ("departures", "two refusals: second read"): _entry(
        0, INVALID_OPERATION, "one pending error code, the last refusal's"),
    # GL's own errors are reported and consumed by the call that raised them.
    ("departures", "GL error of disable"): _entry(0, INVALID_ENUM, "disable has no capability list; GL's error is consumed"),
    ("departures", "GL error of a negative draw count"): _entry(
        0, INVALID_VALUE, "a negative count reaches GL, whose error is consumed"),
    ("unsafe_arguments", "sub-data past the end: code"): _entry(
        0, INVALID_VALUE, "the range reaches GL, whose error is consumed"),
    # Argument forms and conversions of the binding.
    ("departures", "ArrayBuffer as pixels"): _entry("ok", "threw TypeError", "an ArrayBuffer is accepted as pixels"),
    ("departures", "negative attribute index"): _entry(
        0, INVALID_VALUE, "the unsigned conversion turns -1 into index 0"),
    ("unsafe_arguments", "vec4 from three values: code"): _entry(
        0, INVALID_VALUE, "vector setters send count / size values, here 0"),
    ("unsafe_arguments", "attribute from an empty array: code"): _entry(
        0, INVALID_VALUE, "an empty array fails the conversion, which sets no code"),
    ("departures", "normalized 256"): _entry(False, True, "flags are the low byte of the number"),
    ("departures", "colour mask of 256"): _entry(
        [True, True, False, False], [True, True, False, True], "flags are the low byte of the number"),
    # Deleted objects keep a neutral name (0, or the screen's framebuffer) that later calls use.
    ("departures", "binding a deleted buffer"): _entry(0, INVALID_OPERATION, "a deleted buffer binds name 0"),
    ("departures", "using a deleted program"): _entry(0, INVALID_OPERATION, "a deleted program uses name 0"),
    ("departures", "isFramebuffer of a deleted framebuffer"): _entry(
        True, False, "a deleted framebuffer names the screen's framebuffer"),
    ("departures", "attached after deleteShader"): _entry(
        ["first", None], ["first", "second"], "a deleted shader leaves the table getAttachedShaders reads"),
    # Answers of the binding's own.
    ("departures", "after info log length"): _entry(
        0, INVALID_ENUM, "getProgramParameter answers null for the other pnames GL accepts"),
    ("departures", "extension names keep GL_"): _entry(True, False, "extension names keep GL's prefix"),
    ("departures", "precision low int"): _entry(
        {"rangeMin": 31, "rangeMax": 30, "precision": 0}, {"rangeMin": 15, "rangeMax": 14, "precision": 0},
        "fixed precision formats, not asked of GL"),
    ("departures", "alpha bits"): _entry(None, 8, "pnames outside the table answer null"),
    ("departures", "compressed formats"): _entry(
        {"typed": "Float32Array", "values": []}, {"typed": "Uint32Array", "values": []},
        "compressed formats answer an empty Float32Array"),
    ("departures", "screen framebuffer binding"): _entry(
        {"undefined": True}, None, "the screen's framebuffer has no record, so its binding answers nothing"),
    ("departures", "colorspace conversion"): _entry(False, 0x9244, "colorspace conversion is not supported"),
    ("departures", "flipped alpha"): _entry(
        "0000000a000000c8", "000000c80000000a", "ALPHA uploads are not flipped"),
    ("webgl_error_codes", "attach texture at depth-stencil point"): _entry(
        INVALID_ENUM, 0, "textures attach only at colour, depth or stencil"),
    ("unsafe_arguments", "size overflowing 32 bits: code"): _entry(
        INVALID_OPERATION, INVALID_VALUE, "the data size is checked before GL sees the dimensions"),
    # Not the binding's choice: Mesa's glGetIntegerv clamps an unsigned mask above INT_MAX to
    # INT_MAX, so the all-ones masks every context starts with read back as 0x7FFFFFFF.
    ("default_state", "STENCIL_VALUE_MASK"): _entry(0x7FFFFFFF, 0xFFFFFFFF, "Mesa clamps unsigned masks"),
    ("default_state", "STENCIL_WRITEMASK"): _entry(0x7FFFFFFF, 0xFFFFFFFF, "Mesa clamps unsigned masks"),
    ("default_state", "STENCIL_BACK_VALUE_MASK"): _entry(0x7FFFFFFF, 0xFFFFFFFF, "Mesa clamps unsigned masks"),
    ("default_state", "STENCIL_BACK_WRITEMASK"): _entry(0x7FFFFFFF, 0xFFFFFFFF, "Mesa clamps unsigned masks"),
    # WebGL allows a draw that reads past a buffer to fail or to read zeros; the browser reads
    # zeros, the binding refuses it.
    ("webgl_error_codes", "draw arrays beyond the buffer"): _entry(
        INVALID_OPERATION, 0, "out-of-range vertices are refused"),
    ("unsafe_arguments", "attribute pointing past the buffer: code"): _entry(
        INVALID_OPERATION, 0, "out-of-range vertices are refused"),
}
