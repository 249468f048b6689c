// jsb.FileUtils over the runner's temporary bundle and writable directory.
(function () {
    var fu = jsb.FileUtils.getInstance();
    var w = testing.writablePath;
    var b = testing.bundlePath;
    var dir = w + "c" + testing.cycle + "/";

    assert(fu === jsb.FileUtils.getInstance(), "getInstance gives the same object while it is held");
    assertEq(fu.getWritablePath(), w, "writable path is the runner's");
    assertEq(fu.getWritablePath(1), undefined, "an extra argument is refused, not ignored");
    assertEq(jsb.FileUtils.getInstance(1), undefined, "getInstance takes no argument");

    assert(fu.createDirectory(dir), "createDirectory");
    assert(fu.isDirectoryExist(dir), "isDirectoryExist");

    // Strings, numbers' text form, sizes and contents.
    assert(fu.writeStringToFile("héllo", dir + "a.txt"), "writeStringToFile");
    assertEq(fu.getStringFromFile(dir + "a.txt"), "héllo", "getStringFromFile");
    assertEq(fu.getFileSize(dir + "a.txt"), 6, "getFileSize counts bytes");
    assert(fu.writeStringToFile(0.5, dir + "n.txt"), "a number is written as text");
    assertEq(fu.getStringFromFile(dir + "n.txt"), "0.5", "number text");

    // Bytes.
    assert(fu.writeDataToFile(new Uint8Array([0, 1, 2, 255]), dir + "d.bin"), "writeDataToFile");
    var data = fu.getDataFromFile(dir + "d.bin");
    assert(data instanceof Uint8Array, "getDataFromFile gives a Uint8Array");
    assertEq(Array.prototype.join.call(data, ","), "0,1,2,255", "bytes round-trip");
    assertEq(fu.getDataFromFile(dir + "missing.bin"), null, "missing file gives null");
    fu.writeStringToFile("", dir + "empty.bin");
    assertEq(fu.getDataFromFile(dir + "empty.bin"), null, "empty file gives null");
    assertEq(fu.writeDataToFile("not bytes", dir + "s.bin"), undefined, "a string is no data");
    assert(!fu.isFileExist(dir + "s.bin"), "nothing written for refused data");

    // Renames: by full paths, and inside a directory.
    assert(fu.renameFile(dir + "a.txt", dir + "b.txt"), "renameFile with two paths");
    assert(!fu.isFileExist(dir + "a.txt") && fu.isFileExist(dir + "b.txt"), "renamed by paths");
    assert(fu.renameFile(dir, "b.txt", "c.txt"), "renameFile inside a directory");
    assert(fu.isFileExist(dir + "c.txt"), "renamed in directory");
    assertEq(fu.renameFile(dir + "c.txt"), undefined, "one argument refused");
    assertEq(fu.renameFile(dir, "c.txt", "d.txt", "e"), undefined, "four arguments refused");

    // Listing.
    fu.createDirectory(dir + "sub/");
    fu.writeStringToFile("x", dir + "sub/inner.txt");
    var all = ["stale", "entries", "here", "and", "more", "more", "more", "more", "more", "more"];
    assertEq(fu.listFilesRecursively(dir, all), undefined, "listFilesRecursively gives undefined");
    assert(all.indexOf(dir + "sub/inner.txt") >= 0, "recursive listing reaches sub/inner.txt");
    assert(all.indexOf("stale") < 0, "the array is rewritten, its length set");
    assertEq(fu.listFilesRecursively(dir, {}), undefined, "second argument must be an array");
    assert(fu.listFiles(dir).length >= 5, "listFiles");

    // Property lists written by the scripts come back.
    var map = {name: "n", count: 3, ok: true, list: [1, "two"], nested: {k: "v"}};
    assert(fu.writeToFile(map, dir + "m.plist"), "writeToFile");
    var back = fu.getValueMapFromFile(dir + "m.plist");
    assertEq(back.name, "n", "map string");
    assertEq(back.count, 3, "map number");
    assertEq(back.nested.k, "v", "map nesting");
    assertEq(back.list[1], "two", "map list");
    assert(fu.writeValueVectorToFile([1, "a", {b: 2}], dir + "v.plist"), "writeValueVectorToFile");
    var vec = fu.getValueVectorFromFile(dir + "v.plist");
    assertEq(vec.length, 3, "vector length");
    assertEq(vec[2].b, 2, "vector nesting");
    assertEq(fu.writeToFile("no map", dir + "x.plist"), undefined, "writeToFile needs an object");

    // getValueMapFromData: a size beyond the text is clamped, a string size refused.
    var text = fu.getStringFromFile(dir + "m.plist");
    assertEq(fu.getValueMapFromData(text, text.length).name, "n", "getValueMapFromData");
    assertEq(fu.getValueMapFromData(text, 1 << 30).name, "n", "a size past the text is clamped");
    assertEq(Object.keys(fu.getValueMapFromData(text, -5)).length, 0, "a negative size reads nothing");
    assertEq(fu.getValueMapFromData(text, "10"), undefined, "a string size is refused");

    // Search paths, resolution orders and resolution inside the bundle.
    fu.createDirectory(b + "res/");
    fu.writeStringToFile("in bundle", b + "res/only.txt");
    var saved = fu.getSearchPaths();
    fu.addSearchPath(b + "res/");
    assertEq(fu.getSearchPaths()[fu.getSearchPaths().length - 1], b + "res/", "addSearchPath appends");
    fu.addSearchPath(w, true);
    assertEq(fu.getSearchPaths()[0], w, "addSearchPath with true inserts at the front");
    assertEq(fu.fullPathForFilename("only.txt"), b + "res/only.txt", "resolved through a search path");
    assertEq(fu.getStringFromFile("only.txt"), "in bundle", "read through the search path");
    assertEq(fu.setSearchPaths("not an array"), undefined, "setSearchPaths refuses a string");
    assertEq(fu.getSearchPaths()[0], w, "search paths unchanged after the refusal");
    fu.setSearchPaths(saved);
    assertEq(fu.getSearchPaths().length, saved.length, "setSearchPaths restores");
    fu.addSearchResolutionsOrder("hd/", true);
    assertEq(fu.getSearchResolutionsOrder()[0], "hd/", "addSearchResolutionsOrder front");
    fu.setSearchResolutionsOrder([""]);
    assertEq(fu.getSearchResolutionsOrder().length, 1, "setSearchResolutionsOrder");
    fu.purgeCachedEntries();

    // Paths.
    assert(fu.isAbsolutePath("/x"), "isAbsolutePath");
    assert(!fu.isAbsolutePath("x"), "relative path");
    assertEq(fu.normalizePath("/a/b/../c/./d"), "/a/c/d", "normalizePath");
    assertEq(fu.normalizePath("/data/res/hero..png"), "/data/res/hero..png", "dots inside a name stay");
    assertEq(fu.getFileExtension("/x/y.PNG"), ".png", "getFileExtension");
    assertEq(fu.getFileDir("/x/y/z.txt"), "/x/y", "getFileDir");
    assertEq(fu.fullPathFromRelativeFile("b.png", "/x/y/a.plist"), "/x/y/b.png", "fullPathFromRelativeFile");
    assertEq(typeof fu.getSuitableFOpen("a"), "string", "getSuitableFOpen");
    assertEq(typeof fu.getDefaultResourceRootPath(), "string", "getDefaultResourceRootPath");
    assert(Array.isArray(fu.getOriginalSearchPaths()), "getOriginalSearchPaths");

    // Flags: 0.5 counts as false.
    fu.setPopupNotify(true);
    assert(fu.isPopupNotify(), "popup on");
    fu.setPopupNotify(0.5);
    assert(!fu.isPopupNotify(), "0.5 switches popup off");

    // Removal.
    assert(fu.removeFile(dir + "c.txt"), "removeFile");
    assert(!fu.isFileExist(dir + "c.txt"), "file removed");
    assert(fu.removeDirectory(dir), "removeDirectory");
    assert(!fu.isDirectoryExist(dir), "directory removed");

    // Objects without the bound instance, and objects of another class, are refused.
    assertEq(jsb.FileUtils.prototype.getWritablePath(), undefined, "prototype has no instance");
    assertEq(new jsb.FileUtils().getWritablePath(), undefined, "new binds nothing");
    assertEq(fu.getWritablePath.call({}), undefined, "plain object as this");
    var parser = jsb.PlistParser.getInstance();
    assertEq(fu.getWritablePath.call(parser), undefined, "another class's object as this");
    assertEq(jsb.FileUtils.setDelegate(parser), undefined, "setDelegate refuses another class");

    // setDelegate: the current instance stays; scripts cannot drop or replace it.
    jsb.FileUtils.setDelegate(fu);
    assertEq(fu.getWritablePath(), w, "instance still in place");
    jsb.FileUtils.setDelegate(null);
    assert(fu === jsb.FileUtils.getInstance(), "same instance after the refusal");
    assertEq(fu.getWritablePath(), w, "instance still working");
})();
