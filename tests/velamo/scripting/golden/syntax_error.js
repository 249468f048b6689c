// A source that does not compile: reported without stack frames at its own location.
var = ;
