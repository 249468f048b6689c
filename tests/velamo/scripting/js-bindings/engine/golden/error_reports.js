// The error reports of the file-system script classes, each once.
var fu = jsb.FileUtils.getInstance();
fu.writeDataToFile("text", testing.writablePath + "x.bin");
fu.getWritablePath(1);
fu.renameFile("a");
fu.addSearchPath("a", true, 3);
fu.listFilesRecursively(testing.writablePath, {});
jsb.FileUtils.setDelegate(null);
jsb.PlistParser.getInstance().parse();
sys.localStorage.getItem();
sys.localStorage.key({});
