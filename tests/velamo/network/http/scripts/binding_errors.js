// Wrong calls are reported and change nothing; the script sees no exception.
var xhr = new XMLHttpRequest();
assertEq(xhr.open("GET"), undefined, "open with one argument");
assertEq(xhr.open(1, 2), false, "numbers become texts and the method is refused");
assertEq(xhr.open("Get", testing.nginx + "/hello.txt"), false, "mixed-case method");
assertEq(xhr.readyState, 0, "still UNSENT");
assertEq(xhr.open("get", testing.nginx + "/hello.txt"), true, "lower-case method");
assertEq(xhr.open("GET", testing.nginx + "/hello.txt"), false, "a second open");
assertEq(xhr.readyState, 1, "OPENED");

xhr.setRequestHeader("X-Only-Name");
assertEq(xhr.getResponseHeader(), undefined, "getResponseHeader without a name");
xhr.send(0);
xhr.send(true);
xhr.send(new DataView(new ArrayBuffer(4)));

xhr.timeout = 10;
assertEq(xhr.timeout, 2010, "a small time-out is set all the same");
xhr.timeout = -5;
assertEq(xhr.timeout, 0, "a negative time-out is none");
xhr.timeout = "100";
assertEq(xhr.timeout, 0, "a string is refused");

xhr.responseType = "JSON";
assertEq(xhr.responseType, "text", "refused response type");
assertEq(xhr.withCredentials, undefined, "withCredentials");

xhr.overrideMimeType(5);
assertEq(xhr.__mimeType, "text", "no override, no answer");
xhr.overrideMimeType("text/x-velamo");
assertEq(xhr.__mimeType, "text/x-velamo", "override");

assertEq(XMLHttpRequest.prototype.readyState, undefined, "the prototype has no native object");
XMLHttpRequest.prototype.send.call({});
var plain;
try {
    plain = XMLHttpRequest();
} catch (e) {
    plain = e;
}

testing.done();
