"use strict";
// Many loads at once across the three decoding threads: each calls back exactly once with its own image.
const index = fixtureIndex;
const names = Object.keys(index);
const total = 300;
const seen = new Array(total).fill(0);
let outstanding = total;
for (let i = 0; i < total; ++i) {
    const name = names[i % names.length];
    jsb.loadImage(fixturePath(name), function (info) {
        ++seen[i];
        if (info === undefined || info.width !== index[name][0] || info.height !== index[name][1] ||
            info.data.length !== info.width * info.height * 4) {
            testing.fail("load " + i + " of " + name);
        }
        if (--outstanding === 0) {
            for (let j = 0; j < total; ++j) if (seen[j] !== 1) testing.fail("load " + j + " called " + seen[j]);
            testing.done();
        }
    });
}
