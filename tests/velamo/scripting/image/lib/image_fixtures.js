// What the image cases share, run before each of them: the fixtures with reference pixels and the
// three ways a fixture reaches jsb.loadImage.

// name ("png/rgba8", "jpeg/grey") → [width, height] of the reference at expected/NAME.rgba.
const fixtureIndex = JSON.parse(String.fromCharCode.apply(null, testing.readBytes("expected/index.json")));

// The bundle path of the fixture `name`.
function fixturePath(name) {
    return "images/" + name + (name.startsWith("png/") ? ".png" : ".jpg");
}

function base64(bytes) {
    const abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let out = "";
    for (let i = 0; i < bytes.length; i += 3) {
        const n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
        out += abc[n >> 18] + abc[(n >> 12) & 63];
        out += i + 1 < bytes.length ? abc[(n >> 6) & 63] : "=";
        out += i + 2 < bytes.length ? abc[n & 63] : "=";
    }
    return out;
}

// The file at bundle path `path` as loadImage takes it: kind ("path", "file", "data") → source.
const imageSourceKinds = ["path", "file", "data"];
function imageSources(path) {
    return {
        path: path,
        file: "file://" + testing.fullPath(path),
        data: "data:image/whatever;base64," + base64(testing.readBytes(path)),
    };
}
